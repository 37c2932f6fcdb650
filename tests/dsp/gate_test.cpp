// The gate through the host, keyed from a host channel whose stretch the
// test writes into the KeyBuffer before each buffer (as the host does).
#include <gtest/gtest.h>

#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

const std::vector<std::vector<uint32_t>> kSplits = {{100000}, {301, 2, 1, 700}, {1}};

constexpr int32_t kKeyFromHostChannel = 3;

template <typename S>
S Unit() {
    return static_cast<S>(sizeof(S) == 2 ? 1 : 256);  // the same level in either format
}

// Normal mode at a floor of "-inf" with a zero attack: a closed gate opens
// over four frames once the key rises, only on the channel whose key rose.
template <typename S>
void CheckOpening(int32_t format) {
    const size_t n = 300, frames = 1200;
    std::vector<S> audio(2 * frames, S(1000));
    std::vector<S> key = Frames<S>(
        frames, [&](size_t i) { return i >= n ? 5000 * Unit<S>() : 0; }, [](size_t) { return 0; });
    std::vector<S> expected(2 * frames, S(0));
    const int32_t ramp[] = {0, 0, 250, 500, 750};
    for (size_t i = n; i < frames; ++i) expected[2 * i] = S(i - n < 5 ? ramp[i - n] : 1000);
    for (const auto& split : kSplits) {
        TestHost h;
        int32_t slot = MakeAssignment(h, format,
                                      {{qv::GateOn, 1},
                                       {qv::GateThreshold, 240},
                                       {qv::GateFloor, 0},
                                       {qv::GateAttack, 0},
                                       {qv::kParamKeySource, kKeyFromHostChannel}});
        EXPECT_EQ(SendStream(h, slot, audio, split, &key), expected) << split.size();
    }
}

TEST(Gate, OpensOverFourFramesOnTheKeyedChannelOnly) {
    CheckOpening<int16_t>(2);
    CheckOpening<int32_t>(4);
}

// Open at unity, key quiet for good from frame 100: the 882nd quiet frame is
// still at unity and makes the first release step (0x10000 for ".020").
TEST(Gate, HoldsFor882FramesThenReleases) {
    const size_t frames = 1100;
    std::vector<int16_t> audio(2 * frames, 1000);
    std::vector<int16_t> key = Frames<int16_t>(
        frames, [](size_t i) { return i < 100 ? -4000 : 0; }, [](size_t i) { return i < 100 ? 4000 : 0; });
    std::vector<int16_t> expected(2 * frames, 1000);
    const int16_t ramp[] = {0, 0, 250, 500, 750};
    for (size_t i = 0; i < 5; ++i) expected[2 * i] = expected[2 * i + 1] = ramp[i];
    for (size_t k = 1; k <= 16; ++k)  // from frame 982 on, one release step per frame down to silence
        expected[2 * (981 + k)] = expected[2 * (981 + k) + 1] = static_cast<int16_t>((1000 * (16 - k)) / 16);
    for (size_t i = 998; i < frames; ++i) expected[2 * i] = expected[2 * i + 1] = 0;
    for (const auto& split : kSplits) {
        TestHost h;
        int32_t slot = MakeAssignment(h, 2,
                                      {{qv::GateOn, 1},
                                       {qv::GateThreshold, 240},
                                       {qv::GateRelease, 0},
                                       {qv::kParamKeySource, kKeyFromHostChannel}});
        std::vector<int16_t> out = SendStream(h, slot, audio, split, &key);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(out[2 * 981], 1000);
        EXPECT_EQ(out[2 * 982], 937);
    }
}

TEST(Gate, ReverseModeDucksAndRecovers) {
    // Floor -20 dB (104858), zero attack: unity falls by 0x40000 per frame to
    // the floor; 882 frames after the key drops it rises by 0x10000 per frame.
    const size_t frames = 1300;
    std::vector<int16_t> audio(2 * frames, 1000);
    std::vector<int16_t> key = Frames<int16_t>(
        frames, [](size_t i) { return i < 200 ? 4000 : 0; }, [](size_t) { return 0; });
    for (const auto& split : kSplits) {
        TestHost h;
        int32_t slot = MakeAssignment(h, 2,
                                      {{qv::GateOn, 1},
                                       {qv::GateReverse, 1},
                                       {qv::GateThreshold, 240},
                                       {qv::GateFloor, 240},
                                       {qv::GateRelease, 0},
                                       {qv::kParamKeySource, kKeyFromHostChannel}});
        std::vector<int16_t> out = SendStream(h, slot, audio, split, &key);
        std::vector<int16_t> left;
        for (size_t i = 0; i < frames; ++i) left.push_back(out[2 * i]);
        EXPECT_EQ(std::vector<int16_t>(left.begin(), left.begin() + 7),
                  (std::vector<int16_t>{1000, 1000, 750, 500, 250, 100, 100}));
        EXPECT_EQ(left[1080], 100);
        EXPECT_EQ(left[1081], 100);  // the 882nd quiet frame steps after it is scaled
        EXPECT_EQ(left[1082], 162);
        EXPECT_EQ(left[1083], 225);
        EXPECT_EQ(left[1200], 1000);
        for (size_t i = 0; i < frames; ++i) ASSERT_EQ(out[2 * i + 1], 1000) << i;  // right key quiet: never ducked
    }
}

TEST(Gate, ThresholdIsInclusiveOnBothPolarities) {
    // gateThresh at -20 dB is 3276 in 16-bit.
    struct Case {
        int16_t key;
        bool opens;
    };
    const Case cases[] = {{3276, true}, {-3276, true}, {3275, false}, {-3275, false}, {-32768, true}, {0, false}};
    for (auto c : cases) {
        TestHost h;
        int32_t slot = MakeAssignment(
            h, 2, {{qv::GateOn, 1}, {qv::GateThreshold, 240}, {qv::kParamKeySource, kKeyFromHostChannel}});
        ASSERT_EQ(qv::g_slot[slot].Coef.gateThresh, 3276);
        std::vector<int16_t> key = Frames<int16_t>(
            8, [&](size_t i) { return i == 0 ? c.key : 0; }, [](size_t) { return 0; });
        std::vector<int16_t> out = SendStream(h, slot, std::vector<int16_t>(16, 1000), {8}, &key);
        EXPECT_EQ(out[2 * 2], c.opens ? 250 : 0) << c.key;
    }
}

}  // namespace
