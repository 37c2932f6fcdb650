// Derived values at the rates and full scales the host uses, through the
// exports: parameters set by the host (110), then a pass start (FullRefresh).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/buffers.h"
#include "host/table.h"
#include "params/tables.h"
#include "tests/support/test_host.h"

using namespace qvtest;
using qv::g_slot;

namespace {

struct Setting {
    int32_t param, value;
};

// A fresh assignment with the given values, refreshed by a pass start.
const qv::CoefSet& Derived(TestHost& h, int32_t format, std::initializer_list<Setting> settings) {
    int32_t s = h.Create(0, format);
    for (auto [p, v] : settings) h.RemoteSet(s, p, v);
    h.Start(s, format);
    return g_slot[s].Coef;
}

}  // namespace

TEST(DbGainTable, FixedRowsAndTheRestWithinOnePercent) {
    const std::pair<int, int32_t> fixed[] = {
        {320, 1048576}, {240, 104858}, {160, 10486},  {80, 1049},    {400, 10485760}, {1, 108},
        {0, 0},         {316, 934281}, {312, 832569}, {308, 742392}, {304, 661652},   {300, 589300},
        {296, 525337},  {284, 372245}, {272, 263193}, {248, 132121}, {224, 66165},    {200, 33135},
    };
    for (auto [row, value] : fixed) EXPECT_EQ(qv::DbGainTable[row], value) << "row " << row;
    for (int i = 1; i <= 400; ++i) {
        double exact = 1048576.0 * std::pow(10.0, (i - 320) / 80.0);
        EXPECT_LT(std::abs(qv::DbGainTable[i] - exact) / exact, 0.01) << "row " << i;
        EXPECT_GT(qv::DbGainTable[i], qv::DbGainTable[i - 1]) << "row " << i;
    }
}

TEST(Derive, DefaultsAt44100And16Bit) {
    TestHost h;
    const qv::CoefSet& c = Derived(h, 2, {});
    EXPECT_EQ(c.gateAttackStep, 0x40000u);
    EXPECT_EQ(c.gateReleaseStep, 49u);  // 0x100000 / 21168, the 480 ms ramp
    EXPECT_EQ(c.gateThresh, 32767);
    EXPECT_EQ(c.gateHoldFrames, 882);
    EXPECT_EQ(c.compMinGain, 0x100000u);
    EXPECT_EQ(c.compAttackStep, 8u);
    EXPECT_EQ(c.compReleaseStep, 1u);
    EXPECT_EQ(c.limitLevel, 32767u);
    EXPECT_EQ(c.normalizeLevel, 32111u);
    EXPECT_EQ(c.normGainLeft, 32111u);
    EXPECT_EQ(c.normGainRight, 32111u);
    EXPECT_EQ(c.outGainActive, 0);
    EXPECT_EQ(c.compRatioFactor, 768);
}

TEST(Derive, WorkedValues) {
    struct Case {
        const char* name;
        int32_t format;
        std::initializer_list<Setting> settings;
        qv::SharedU32 qv::CoefSet::*field;
        uint32_t expected;
    };
    using C = qv::CoefSet;
    const Case cases[] = {
        {"gate attack .010 from -20 dB", 2, {{qv::GateFloor, 240}, {qv::GateAttack, 10}}, &C::gateAttackStep, 2139},
        {"comp -20 dB 4:1 min gain", 2, {{qv::CompThreshold, 240}, {qv::CompAttack, 10}}, &C::compMinGain, 340788},
        {"comp -20 dB 4:1 attack .010", 2, {{qv::CompThreshold, 240}, {qv::CompAttack, 10}}, &C::compAttackStep, 1604},
        {"comp -20 dB 4:1 release .500", 2, {{qv::CompThreshold, 240}, {qv::CompAttack, 10}}, &C::compReleaseStep, 30},
        {"24-bit limit level", 4, {}, &C::limitLevel, 8388607},
        {"24-bit normalize gain", 4, {}, &C::normGainLeft, 32112},
        {"limit 50% normalize 98%", 2, {{qv::PkLimit, 50}, {qv::NormalizeOn, 1}}, &C::normGainRight, 64225},
        {"limiter on at 0%", 2, {{qv::PkLimit, 0}, {qv::PkLimitOn, 1}}, &C::normGainLeft, 0},
        {"floor 0 dB: attack step 0", 2, {{qv::GateFloor, 320}, {qv::GateAttack, 10}}, &C::gateAttackStep, 0},
        {"floor 0 dB: release step 0", 2, {{qv::GateFloor, 320}}, &C::gateReleaseStep, 0},
        {"floor 0 dB: zero attack fixed", 2, {{qv::GateFloor, 320}}, &C::gateAttackStep, 0x40000},
        {"floor 0 dB: zero release fixed",
         2,
         {{qv::GateFloor, 320}, {qv::GateRelease, 0}},
         &C::gateReleaseStep,
         0x10000},
        {"threshold 0 dB: attack step 1", 2, {{qv::CompAttack, 10}}, &C::compAttackStep, 1},
        {"threshold 0 dB: zero attack 8", 2, {}, &C::compAttackStep, 8},
    };
    for (const auto& k : cases) {
        TestHost h;
        const qv::CoefSet& c = Derived(h, k.format, k.settings);
        EXPECT_EQ(c.*k.field, k.expected) << k.name;
    }
}

TEST(Derive, ThresholdsInSampleUnits) {
    TestHost h;
    EXPECT_EQ(Derived(h, 2, {{qv::CompThreshold, 240}}).compThresh, 3276);
    EXPECT_EQ(Derived(h, 2, {{qv::CompThreshold, 296}}).compThresh, 16416);
    // "-inf" comes out 0 and is raised to 1.
    EXPECT_EQ(Derived(h, 2, {{qv::GateThreshold, 0}}).gateThresh, 1);
    EXPECT_EQ(Derived(h, 2, {{qv::GateThreshold, 1}}).gateThresh, 3);  // 108 * 32767 >> 20
    EXPECT_EQ(Derived(h, 2, {{qv::CompThreshold, 0}}).compThresh, 1);
    EXPECT_EQ(Derived(h, 4, {{qv::GateFloor, 240}}).gateFloorLevel, (104858ll * 0x7FFFFF) >> 20);
}

TEST(Derive, InfiniteRatioBringsThePeakToTheThreshold) {
    TestHost h;
    for (int32_t thresh : {1, 200, 240, 296, 319}) {
        const qv::CoefSet& c = Derived(h, 2, {{qv::CompRatio, 20}, {qv::CompThreshold, thresh}});
        EXPECT_EQ(c.compMinGain, static_cast<uint32_t>(qv::DbGainTable[thresh])) << thresh;
        EXPECT_EQ(c.compRatioFactor, 1024);
    }
}

TEST(Derive, HalfRateClampsEqCornersAt10925Hz) {
    HostOptions o;
    o.sampleRate = 22050;
    TestHost h(o);
    EXPECT_EQ(Derived(h, 2, {}).gateReleaseStep, 0x100000u / 10584u);
    auto coefs = [&](int32_t index) {
        const qv::CoefSet& c = Derived(h, 2, {{qv::KeyEqHi, index}, {qv::KeyEqLo, index}});
        return std::vector<int32_t>{c.eqHiAlpha, c.eqHiBeta, c.eqHiGamma, c.eqLoAlpha, c.eqLoBeta, c.eqLoGamma};
    };
    // Index 202 is 10.9 kHz, 203 is 11.0 kHz: everything from 203 up is computed at 10925 Hz.
    auto clamped = coefs(203);
    EXPECT_NE(coefs(202), clamped);
    for (int32_t i : {204, 220, 243}) EXPECT_EQ(coefs(i), clamped) << i;
}

TEST(Derive, HalfRateBothFullScales) {
    HostOptions o;
    o.sampleRate = 22050;
    struct Case {
        int32_t format;
        uint32_t compThresh, attack, release, gateAttack, gateRelease;
    };
    // Threshold -20 dB, ratio 4, attack .010, release .500; gate floor -20 dB, attack .010.
    for (const Case& k : {Case{2, 3276, 3217, 61, 4289, 89}, Case{4, 838863, 3217, 61, 4289, 89}}) {
        TestHost h(o);
        const qv::CoefSet& c = Derived(
            h, k.format, {{qv::CompThreshold, 240}, {qv::CompAttack, 10}, {qv::GateFloor, 240}, {qv::GateAttack, 10}});
        EXPECT_EQ(static_cast<uint32_t>(c.compThresh), k.compThresh) << k.format;
        EXPECT_EQ(c.compAttackStep, k.attack) << k.format;
        EXPECT_EQ(c.compReleaseStep, k.release) << k.format;
        EXPECT_EQ(c.gateAttackStep, k.gateAttack) << k.format;
        EXPECT_EQ(c.gateReleaseStep, k.gateRelease) << k.format;  // (0x100000 - 104858) / 10584
    }
}

TEST(Derive, EqDesignAndUntouchedSectionAtIndexZero) {
    TestHost h;
    const qv::CoefSet& c = Derived(h, 2, {{qv::KeyEqHi, 193}, {qv::KeyEqLo, 13}});
    // The low-pass passes DC at unity: 8 alpha = 1 + 2 beta - 2 gamma (in Q27, within truncation).
    int64_t dcHi = 8ll * c.eqHiAlpha - (134217728ll + 2ll * c.eqHiBeta - 2ll * c.eqHiGamma);
    EXPECT_LE(std::abs(dcHi), 16);
    // The high-pass has unity gain at the half rate: 8 alpha = 1 + 2 beta + 2 gamma.
    int64_t nyLo = 8ll * c.eqLoAlpha - (134217728ll + 2ll * c.eqLoBeta + 2ll * c.eqLoGamma);
    EXPECT_LE(std::abs(nyLo), 16);
    int32_t slot = qv::g_table.CurrentAssignment;
    qv::CoefSet before = g_slot[slot].Coef;
    h.RemoteSet(slot, qv::KeyEqHi, 0);
    h.RemoteSet(slot, qv::KeyEqLo, 0);
    EXPECT_EQ(g_slot[slot].Coef.eqHiAlpha, before.eqHiAlpha);
    EXPECT_EQ(g_slot[slot].Coef.eqHiGamma, before.eqHiGamma);
    EXPECT_EQ(g_slot[slot].Coef.eqLoBeta, before.eqLoBeta);
}

TEST(Derive, FullRefreshResetsProcessingState) {
    TestHost h;
    int32_t s = h.Create(0, 2);
    h.RemoteSet(s, qv::GateReverse, 1);
    qv::DspState& d = g_slot[s].Dsp;
    d.carryBytes = 400;
    d.scanStartLeft = 12;
    d.keyEq[1][0][2] = 99;
    d.comp[1].gain = 5;
    d.gate[0].ramping = 1;
    h.Start(s, 2);
    EXPECT_EQ(d.carryBytes, 0u);
    EXPECT_EQ(d.scanStartLeft, 0u);
    EXPECT_EQ(d.keyEq[1][0][2], 0);
    EXPECT_EQ(d.comp[1].gain, 0x100000u);
    EXPECT_EQ(d.comp[1].target, 0x100000u);
    EXPECT_EQ(d.gate[0].ramping, 0);
    EXPECT_EQ(d.gate[0].gain, 0x100000u);  // a reverse gate starts open
    EXPECT_EQ(d.gate[1].holdCount, 882);
    EXPECT_EQ(d.meterGainLeft, 0x100000u);
    EXPECT_EQ(qv::g_busDirty[0], 1);
    EXPECT_EQ(qv::g_busDirty[1], 1);
    h.RemoteSet(s, qv::GateReverse, 0);
    h.Start(s, 2);
    EXPECT_EQ(d.gate[1].gain, 0u);  // a normal gate starts at its floor, "-inf"
}

TEST(Derive, ReleaseStepInForceOnlyRises) {
    TestHost h;
    int32_t s = h.Create(0, 2);
    h.RemoteSet(s, qv::CompThreshold, 240);
    h.Start(s, 2);
    qv::DspState& d = g_slot[s].Dsp;
    EXPECT_EQ(d.releaseStepNow, 30u);
    h.RemoteSet(s, qv::CompRelease, 0);  // .020: a steeper release takes over at once
    uint32_t steep = g_slot[s].Coef.compReleaseStep;
    EXPECT_GT(steep, 30u);
    EXPECT_EQ(d.releaseStepNow, steep);
    h.RemoteSet(s, qv::CompRelease, 73);  // 4.0: a gentler one waits
    EXPECT_LT(g_slot[s].Coef.compReleaseStep, steep);
    EXPECT_EQ(d.releaseStepNow, steep);
}

TEST(Derive, OutputActiveOnlyAwayFromZeroDb) {
    TestHost h;
    int32_t s = h.Create(0, 2);
    h.RemoteSet(s, qv::OutLevel, 320);
    EXPECT_EQ(g_slot[s].Coef.outGainActive, 0);
    h.RemoteSet(s, qv::OutLevel, 321);
    EXPECT_EQ(g_slot[s].Coef.outGainActive, 1);
    EXPECT_EQ(g_slot[s].Coef.outGain, qv::DbGainTable[321]);
}
