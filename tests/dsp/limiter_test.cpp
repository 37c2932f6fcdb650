// The real-time peak limiter, its hold-back and release, and the normalizer.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

// The half-wave rule over a whole stream, one channel at a time: every run
// of one polarity that has ended and whose peak reaches the ceiling is scaled
// by ceiling * 2^20 / peak; the last, unfinished run is left as it is.
template <typename S>
std::vector<S> HalfWaveModel(std::vector<S> v, int64_t ceiling) {
    const size_t frames = v.size() / 2;
    for (size_t ch = 0; ch < 2; ++ch) {
        size_t start = 0;
        while (start < frames) {
            const bool neg = v[2 * start + ch] < 0;
            size_t end = start;
            int64_t peak = 0;
            for (; end < frames && (v[2 * end + ch] < 0) == neg; ++end)
                peak = std::max<int64_t>(peak, std::abs(int64_t{v[2 * end + ch]}));
            if (end == frames) break;
            if (peak != 0 && peak >= ceiling) {
                int64_t g = (ceiling << 20) / peak;
                for (size_t i = start; i < end; ++i) v[2 * i + ch] = static_cast<S>((int64_t{v[2 * i + ch]} * g) >> 20);
            }
            start = end;
        }
    }
    return v;
}

template <typename S>
std::vector<uint32_t> RandomSizes(uint32_t seed, uint32_t maxFrames) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> sizes;
    for (int i = 0; i < 200; ++i) sizes.push_back(1 + rng() % maxFrames);
    return sizes;
}

TEST(Limiter, ScalesAWholeHalfWaveOntoTheCeiling) {
    struct Case {
        int32_t pkLimit;
        int16_t peak, limitedPeak;
        uint32_t factor;
    };
    const Case cases[] = {{100, -32768, -32767, 1048544},
                          {100, 32767, 32767, 0x100000},
                          {50, 32767, 16382, 524271},
                          {50, 16383, 16383, 0x100000},
                          {50, 16382, 16382, 0x100000}};
    for (auto c : cases) {
        TestHost h;
        int32_t slot = MakeAssignment(h, 2, {{qv::PkLimitOn, 1}, {qv::PkLimit, c.pkLimit}});
        const int16_t sign = c.peak < 0 ? -1 : 1;
        // Ten frames of the half-wave, then the other polarity to end it.
        std::vector<int16_t> in = Frames<int16_t>(
            20, [&](size_t i) { return i < 10 ? (i == 4 ? c.peak : sign * 8000) : -sign * 100; },
            [&](size_t i) { return i < 10 ? sign * 8000 : -sign * 100; });
        std::vector<int16_t> out = SendBuffer(h, slot, in);
        ASSERT_EQ(out.size(), 20u);  // the unfinished runs stay held
        EXPECT_EQ(out[8], c.limitedPeak);
        EXPECT_EQ(out[0], static_cast<int16_t>((int64_t{sign * 8000} * c.factor) >> 20));
        // The meter shows the smallest factor applied.
        EXPECT_EQ(qv::g_slot[slot].Dsp.meterGainLeft, std::min(c.factor, 0x100000u));
    }
}

template <typename S>
void CheckStreamAgainstModel(int32_t format, uint32_t seed) {
    const size_t frames = 30000;
    std::vector<S> in = TestSignal<S>(frames, seed, 2500);
    TestHost h;
    int32_t slot = MakeAssignment(h, format, {{qv::PkLimitOn, 1}, {qv::PkLimit, 60}});
    const int64_t ceiling = qv::g_slot[slot].Coef.limitLevel;
    std::vector<uint32_t> sizes = RandomSizes<S>(seed, 3000);
    std::vector<S> out = SendStream(h, slot, in, sizes);
    const size_t held = qv::g_slot[slot].Dsp.carryBytes / sizeof(S);
    ASSERT_GT(held, 0u);
    ASSERT_EQ(out.size() + held, in.size());  // frames returned = frames received - held
    std::vector<S> model = HalfWaveModel(in, ceiling);
    model.resize(out.size());
    EXPECT_EQ(out, model);
}

TEST(Limiter, HoldBackOverManyBuffersMatchesTheHalfWaveRule) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        CheckStreamAgainstModel<int16_t>(2, seed);
        CheckStreamAgainstModel<int32_t>(4, seed);
    }
}

TEST(Limiter, FirstBufferOfASineReturnsFewerFrames) {
    TestHost h;
    int32_t slot = MakeAssignment(h, 2, {{qv::PkLimitOn, 1}});
    std::vector<int16_t> in = TestSignal<int16_t>(1024);
    std::vector<int16_t> out = SendBuffer(h, slot, in);
    EXPECT_LT(out.size(), in.size());
    EXPECT_EQ(out.size() + qv::g_slot[slot].Dsp.carryBytes / 2, in.size());
}

TEST(Limiter, ConstantInputIsNeverScaledAndHoldsAThousandFrames) {
    TestHost h;
    int32_t slot = MakeAssignment(h, 2, {{qv::PkLimitOn, 1}, {qv::PkLimit, 10}});
    std::vector<int16_t> in(2 * 1500, 30000);
    EXPECT_EQ(SendBuffer(h, slot, in), std::vector<int16_t>(2 * 500, 30000));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SendBuffer(h, slot, in), in);
    EXPECT_EQ(qv::g_slot[slot].Dsp.carryBytes, 4000u);
}

TEST(Limiter, SwitchingOffOrBypassingReleasesTheHeldFramesFirst) {
    for (int32_t param : {qv::PkLimitOn, qv::Bypass}) {
        SCOPED_TRACE(param);
        TestHost h;
        int32_t slot = MakeAssignment(h, 2, {{qv::PkLimitOn, 1}, {qv::PkLimit, 50}});
        std::vector<int16_t> in = TestSignal<int16_t>(4000, 9);
        std::vector<int16_t> first(in.begin(), in.begin() + 2 * 3000), second(in.begin() + 2 * 3000, in.end());
        std::vector<int16_t> out = SendStream(h, slot, first, {1000});
        const uint32_t carry = qv::g_slot[slot].Dsp.carryBytes;
        ASSERT_GT(carry, 0u);
        h.RemoteSet(slot, param, param == qv::Bypass ? 1 : 0);
        std::vector<int16_t> released = SendBuffer(h, slot, second);
        EXPECT_EQ(released.size() * 2, second.size() * 2 + carry);
        EXPECT_EQ(qv::g_slot[slot].Dsp.carryBytes, 0u);
        out.insert(out.end(), released.begin(), released.end());
        // Every run that ended before the switch is limited, including those
        // of one channel that lie among the held frames; each channel's
        // unfinished run and the new buffer come out as they came in.
        std::vector<int16_t> expected = HalfWaveModel(first, qv::g_slot[slot].Coef.limitLevel);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(out, expected);
        // Nothing more is held: the next buffer passes at its own length.
        EXPECT_EQ(SendBuffer(h, slot, second).size(), second.size());
    }
}

TEST(Limiter, CeilingOfZeroSilencesEveryFinishedRun) {
    // RemoteSet applies no coupling rule, so the limiter can run at 0 %.
    TestHost h;
    int32_t slot = MakeAssignment(h, 2, {{qv::PkLimitOn, 1}, {qv::PkLimit, 0}});
    ASSERT_EQ(qv::g_slot[slot].Coef.limitLevel, 0u);
    std::vector<int16_t> in = TestSignal<int16_t>(3000);
    std::vector<int16_t> out = SendStream(h, slot, in, {700});
    ASSERT_GT(out.size(), 2000u);
    EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0));
    // The meter gains fell to 0 and climb back by 100000 per reading since.
    for (uint32_t g : {qv::g_slot[slot].Dsp.meterGainLeft, qv::g_slot[slot].Dsp.meterGainRight}) {
        EXPECT_EQ(g % 100000u, 0u);
        EXPECT_LT(g, 0x100000u);
    }
}

TEST(Normalize, LiftsTheCeilingToTheTarget) {
    struct Case {
        int32_t pkLimit;
        uint32_t gain;
        int16_t peak, out;
    };
    const Case cases[] = {
        {100, 32111, 32767, 32110}, {50, 64225, 16383, 32110}, {50, 64225, 32767, 32108}, {50, 64225, -16383, -32111}};
    for (auto c : cases) {
        TestHost h;
        int32_t slot = MakeAssignment(h, 2, {{qv::PkLimitOn, 1}, {qv::PkLimit, c.pkLimit}, {qv::NormalizeOn, 1}});
        EXPECT_EQ(qv::g_slot[slot].Coef.normGainLeft, c.gain);
        EXPECT_EQ(qv::g_slot[slot].Coef.normGainRight, c.gain);
        const int16_t other = c.peak < 0 ? 100 : -100;
        std::vector<int16_t> in = Frames<int16_t>(
            20, [&](size_t i) { return i < 10 ? (i == 5 ? c.peak : -other) : other; },
            [&](size_t i) { return i < 10 ? (i == 5 ? c.peak : -other) : other; });
        std::vector<int16_t> out = SendStream(h, slot, in, {7, 13});
        ASSERT_GE(out.size(), 20u);
        EXPECT_EQ(out[10], c.out);
        EXPECT_EQ(out[11], c.out);
    }
}

}  // namespace
