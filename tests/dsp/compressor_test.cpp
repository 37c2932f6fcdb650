// The half-wave compressor through the host, keyed from a host channel.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

constexpr int32_t kRatio2 = 1, kRatioInf = 20;

TEST(Compressor, TargetsFromTheKeyPeak) {
    // CompThreshold 296 (-6 dB) gives compThresh 16416 in 16-bit. The audio
    // is positive for ten frames, then negative: the key's loud run sets the
    // target of the first segment; the second segment's key run is quiet and
    // either ends within the buffer (target back to unity) or runs past its
    // end (the target stays).
    struct Case {
        int32_t ratio;
        int16_t peak;
        bool quietRunEndsInBuffer;
        uint32_t target;
    };
    const Case cases[] = {
        {kRatio2, 32767, false, 699988},     {kRatioInf, 32767, false, 525328},  {kRatio2, 16416, false, 0x100000},
        {kRatioInf, 16416, false, 0x100000}, {kRatioInf, 16417, false, 1048512}, {kRatio2, 16417, false, 0x100000},
        {kRatio2, 32767, true, 0x100000},    {kRatioInf, -32768, false, 525312},
    };
    for (auto c : cases) {
        TestHost h;
        int32_t slot = MakeAssignment(
            h, 2, {{qv::CompOn, 1}, {qv::CompThreshold, 296}, {qv::CompRatio, c.ratio}, {qv::kParamKeySource, 3}});
        ASSERT_EQ(qv::g_slot[slot].Coef.compThresh, 16416);
        const int16_t quiet = c.peak < 0 ? 5 : -5;
        std::vector<int16_t> key = Frames<int16_t>(
            40,
            [&](size_t i) -> int16_t {
                if (i < 10) return i == 4 ? c.peak : static_cast<int16_t>(c.peak < 0 ? -100 : 100);
                if (i < 20 || !c.quietRunEndsInBuffer) return quiet;
                return static_cast<int16_t>(-quiet);
            },
            [](size_t) { return 0; });
        std::vector<int16_t> audio = Frames<int16_t>(
            40, [&](size_t i) { return (i < 10) == (c.peak > 0) ? 1000 : -1000; }, [](size_t) { return 1000; });
        SendStream(h, slot, audio, {40}, &key);
        EXPECT_EQ(qv::g_slot[slot].Dsp.comp[0].target, c.target) << c.ratio << " " << c.peak;
        EXPECT_EQ(qv::g_slot[slot].Dsp.comp[1].target, 0x100000u);  // the right key is silent
    }
}

TEST(Compressor, GainFallsByTheAttackStepToTheTarget) {
    // Ratio 2 against a key peak of 32767: target 699988. The first frame of
    // the segment is scaled at unity, frame n at max(699988, unity - n s).
    const size_t frames = 1500;
    std::vector<int16_t> key = Frames<int16_t>(
        frames, [](size_t i) -> int16_t { return i < 10 ? (i == 3 ? 32767 : 200) : -5; }, [](size_t) { return 0; });
    std::vector<int16_t> audio(2 * frames, 20000);
    for (const auto& split : std::vector<std::vector<uint32_t>>{{frames}, {20, 500, 980}, {37, 1}}) {
        TestHost h;
        int32_t slot = MakeAssignment(h, 2,
                                      {{qv::CompOn, 1},
                                       {qv::CompThreshold, 296},
                                       {qv::CompRatio, kRatio2},
                                       {qv::CompAttack, 10},
                                       {qv::kParamKeySource, 3}});
        const int64_t s = qv::g_slot[slot].Coef.compAttackStep;
        ASSERT_GT(s, 1);
        std::vector<int16_t> out = SendStream(h, slot, audio, split, &key);
        ASSERT_EQ(out.size(), audio.size());
        for (size_t n = 0; n < frames; ++n) {
            int64_t gain = std::max<int64_t>(699988, 0x100000 - static_cast<int64_t>(n) * s);
            ASSERT_EQ(out[2 * n], static_cast<int16_t>((20000 * gain) >> 20)) << "frame " << n;
            ASSERT_EQ(out[2 * n + 1], 20000) << "frame " << n;
        }
        EXPECT_EQ(qv::g_slot[slot].Dsp.comp[0].gain, 699988u);
    }
}

TEST(Compressor, KeyOfOppositePolarityLeavesTheTargetsAtUnity) {
    // The key is negative wherever a positive half-wave of the audio starts
    // and positive wherever a negative one starts, so every segment's key
    // scan finds a peak of 0.
    const size_t frames = 400;
    std::vector<int16_t> audio = Frames<int16_t>(
        frames, [](size_t i) { return (i / 50) % 2 ? -20000 : 20000; },
        [](size_t i) { return (i / 50) % 2 ? -20000 : 20000; });
    std::vector<int16_t> key(audio.size());
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<int16_t>(audio[i] > 0 ? -32000 : 32000);
    TestHost h;
    int32_t slot = MakeAssignment(
        h, 2, {{qv::CompOn, 1}, {qv::CompThreshold, 296}, {qv::CompRatio, kRatioInf}, {qv::kParamKeySource, 3}});
    EXPECT_EQ(SendStream(h, slot, audio, {frames}, &key), audio);
    EXPECT_EQ(qv::g_slot[slot].Dsp.comp[0].target, 0x100000u);
    EXPECT_EQ(qv::g_slot[slot].Dsp.comp[1].target, 0x100000u);
}

}  // namespace
