// The processing frames through FxProcessBuffer: what passes untouched, the
// output stage's wrap-around, the key buses, key listen and the mute, and
// the handling of empty buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/buffers.h"
#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

struct IdentityCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> params;
    int32_t keyListen;
};

const IdentityCase kIdentityCases[] = {
    // Bypassed with every stage on and nothing held: byte for byte, same length.
    {"bypass",
     {{qv::Bypass, 1},
      {qv::GateOn, 1},
      {qv::CompOn, 1},
      {qv::CompThreshold, 200},
      {qv::PkLimitOn, 1},
      {qv::PkLimit, 30},
      {qv::OutLevel, 380},
      {qv::NormalizeOn, 1}},
     0},
    // Listening to its own unfiltered key: the gate and compressor never run.
    {"key listen, self, eq off",
     {{qv::GateOn, 1}, {qv::GateThreshold, 300}, {qv::CompOn, 1}, {qv::CompThreshold, 200}},
     1},
    // Listening with the sections' on flags set but their corners at "Off".
    {"key listen, eq corners off", {{qv::KeyEqLoOn, 1}, {qv::KeyEqLo, 0}, {qv::KeyEqHiOn, 1}, {qv::KeyEqHi, 0}}, 1},
    // Every stage off and the output at 0 dB.
    {"all stages off", {}, 0},
};

template <typename S>
void CheckIdentity(int32_t format) {
    for (const auto& c : kIdentityCases) {
        SCOPED_TRACE(c.name);
        TestHost h;
        int32_t slot = h.Create(0, format);
        for (auto [n, v] : c.params) h.RemoteSet(slot, n, v);
        h.RemoteSet(slot, qv::kParamKeyListen, c.keyListen);
        h.Start(slot, format, 1);
        std::vector<S> in = TestSignal<S>(5000);
        for (const auto& sizes : {std::vector<uint32_t>{5000}, std::vector<uint32_t>{700, 301, 1}}) {
            EXPECT_EQ(SendStream(h, slot, in, sizes), in);
        }
    }
}

TEST(Frame, IdentityCases16) { CheckIdentity<int16_t>(2); }
TEST(Frame, IdentityCases24) { CheckIdentity<int32_t>(4); }

TEST(Frame, OutputLevelWrapsInsteadOfClipping) {
    // +20 dB (0xA00000): products beyond the sample range keep their low bits.
    struct Case {
        int32_t in, out;
    };
    const Case c16[] = {{20000, 3392}, {-20000, -3392}, {3000, 30000}, {1, 10}, {-1, -10}, {0, 0}};
    const Case c24[] = {{0x7FFFFF, 0x4FFFFF6}, {-0x7FFFFF, -0x4FFFFF6}, {300, 3000}, {-1, -10}};
    {
        TestHost h;
        int32_t slot = MakeAssignment(h, 2, {{qv::OutLevel, 400}});
        for (auto c : c16) {
            std::vector<int16_t> in{static_cast<int16_t>(c.in), static_cast<int16_t>(c.in)};
            std::vector<int16_t> out = SendBuffer(h, slot, in);
            EXPECT_EQ(out, (std::vector<int16_t>{static_cast<int16_t>(c.out), static_cast<int16_t>(c.out)})) << c.in;
        }
    }
    {
        TestHost h;
        int32_t slot = MakeAssignment(h, 4, {{qv::OutLevel, 400}});
        for (auto c : c24) {
            std::vector<int32_t> out = SendBuffer(h, slot, std::vector<int32_t>{c.in, c.in});
            EXPECT_EQ(out, (std::vector<int32_t>{c.out, c.out})) << c.in;
        }
    }
}

// Two senders on bus A processed before a listener keyed from A: the listener
// hears the bus, the senders are silenced, yet their keys reach the bus.
template <typename S>
void CheckBusSum(int32_t format, S a, S b, S expected) {
    TestHost h;
    int32_t x = MakeAssignment(h, format, {{qv::KeySend, 1}}, 0);
    int32_t y = MakeAssignment(h, format, {{qv::KeySend, 1}}, 1);
    int32_t z = h.Create(2, format);
    h.RemoteSet(z, qv::kParamKeySource, 1);
    h.RemoteSet(z, qv::kParamKeyListen, 1);
    h.Start(z, format, 1);
    ASSERT_EQ(qv::g_table.LeadAssignment, x);
    for (int cycle = 0; cycle < 3; ++cycle) {  // the lead clears the bus every cycle
        std::vector<S> outX = SendBuffer(h, x, std::vector<S>(8, a));
        std::vector<S> outY = SendBuffer(h, y, std::vector<S>(8, b));
        std::vector<S> outZ = SendBuffer(h, z, std::vector<S>(8, S(77)));
        EXPECT_EQ(outX, std::vector<S>(8, S(0)));
        EXPECT_EQ(outY, std::vector<S>(8, S(0)));
        EXPECT_EQ(outZ, std::vector<S>(8, expected));
    }
}

TEST(KeyPath, BusSums) {
    CheckBusSum<int16_t>(2, 30000, 10000, 32767);
    CheckBusSum<int16_t>(2, -30000, -10000, -32767);
    CheckBusSum<int16_t>(2, -32768, 0, -32767);  // -32768 never results from a send
    CheckBusSum<int16_t>(2, 1234, -234, 1000);
    CheckBusSum<int32_t>(4, 0x7FFFFF, 0x7FFFFF, 0xFFFFFE);
    CheckBusSum<int32_t>(4, 0x7FFFFFFF, 1, static_cast<int32_t>(0x80000000u));  // 32-bit sums wrap
}

TEST(KeyPath, ListenerProcessedBeforeTheSenderHearsNothingFromIt) {
    TestHost h;
    int32_t y = h.Create(0, 2);  // lower channel: processed first, leads the cycle
    int32_t x = h.Create(1, 2);
    h.RemoteSet(y, qv::kParamKeySource, 1);
    h.RemoteSet(x, qv::KeySend, 1);
    h.RemoteSet(y, qv::kParamKeyListen, 1);
    h.Start(y, 2, 1);
    h.Start(x, 2, 1);
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_EQ(SendBuffer(h, y, std::vector<int16_t>(8, 5)), std::vector<int16_t>(8, 0));
        EXPECT_EQ(SendBuffer(h, x, std::vector<int16_t>(8, 900)), std::vector<int16_t>(8, 0));  // muted sender
    }
    // Switching listening off restores the sender.
    h.RemoteSet(y, qv::kParamKeyListen, 0);
    EXPECT_EQ(SendBuffer(h, x, std::vector<int16_t>(8, 900)), std::vector<int16_t>(8, 900));
}

TEST(KeyPath, EmptyLeadBufferLeavesBusesAndFlagsAlone) {
    TestHost h;
    int32_t x = MakeAssignment(h, 2, {{qv::KeySend, 2}}, 0);
    SendBuffer(h, x, std::vector<int16_t>(8, 1111));  // clears both buses, then sends into B
    ASSERT_EQ(qv::g_busDirty[1], 1);
    ASSERT_EQ(qv::g_busDirty[0], 0);
    std::vector<uint8_t> busB(qv::g_keyBusB, qv::g_keyBusB + 64);
    std::vector<uint8_t> key(qv::g_keyBuffer, qv::g_keyBuffer + 64);
    EXPECT_TRUE(SendBuffer(h, x, std::vector<int16_t>{}).empty());
    EXPECT_EQ(qv::g_busDirty[1], 1);
    EXPECT_EQ(std::vector<uint8_t>(qv::g_keyBusB, qv::g_keyBusB + 64), busB);
    EXPECT_EQ(std::vector<uint8_t>(qv::g_keyBuffer, qv::g_keyBuffer + 64), key);
    // The next real buffer of the lead does clear the bus before sending again.
    SendBuffer(h, x, std::vector<int16_t>(8, 1111));
    EXPECT_EQ(reinterpret_cast<int16_t*>(qv::g_keyBusB)[0], 1111);
}

TEST(Frame, EmptyBufferPassesEveryStageUntouched) {
    for (int32_t format : {2, 4}) {
        TestHost h;
        int32_t slot = MakeAssignment(h, format,
                                      {{qv::GateOn, 1},
                                       {qv::CompOn, 1},
                                       {qv::CompThreshold, 200},
                                       {qv::PkLimitOn, 1},
                                       {qv::PkLimit, 50},
                                       {qv::OutLevel, 380},
                                       {qv::NormalizeOn, 1},
                                       {qv::KeySend, 1},
                                       {qv::KeyEqLoOn, 1},
                                       {qv::KeyEqHiOn, 1}});
        // Something held by the limiter, so an empty buffer could release it.
        if (format == 2)
            SendBuffer(h, slot, TestSignal<int16_t>(3000));
        else
            SendBuffer(h, slot, TestSignal<int32_t>(3000));
        ASSERT_NE(qv::g_slot[slot].Dsp.carryBytes, 0u);
        qv::DspState before = qv::g_slot[slot].Dsp;
        qv::MeterHistory history = qv::g_history;
        int32_t dirty[2] = {qv::g_busDirty[0], qv::g_busDirty[1]};
        if (format == 2)
            EXPECT_TRUE(SendBuffer(h, slot, std::vector<int16_t>{}).empty());
        else
            EXPECT_TRUE(SendBuffer(h, slot, std::vector<int32_t>{}).empty());
        EXPECT_EQ(std::memcmp(&before, &qv::g_slot[slot].Dsp, sizeof before), 0);
        EXPECT_EQ(std::memcmp(&history, &qv::g_history, sizeof history), 0);
        EXPECT_EQ(qv::g_busDirty[0], dirty[0]);
        EXPECT_EQ(qv::g_busDirty[1], dirty[1]);
    }
}

TEST(Frame, MutedAssignmentStillSendsItsKey) {
    TestHost h;
    int32_t x = MakeAssignment(h, 2, {{qv::KeySend, 2}, {qv::GateOn, 1}}, 0);
    int32_t z = h.Create(1, 2);
    h.RemoteSet(z, qv::kParamKeySource, 2);
    h.RemoteSet(z, qv::kParamKeyListen, 1);
    h.Start(z, 2, 1);
    ASSERT_EQ(qv::g_slot[x].Dsp.listenMute, 1);
    std::vector<int16_t> in = TestSignal<int16_t>(64);
    EXPECT_EQ(SendBuffer(h, x, in), std::vector<int16_t>(in.size(), 0));
    EXPECT_EQ(SendBuffer(h, z, std::vector<int16_t>(in.size(), 3)), in);  // the listener hears x's key
}

}  // namespace
