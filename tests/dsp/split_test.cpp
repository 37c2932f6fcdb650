// Results that do not depend on where the buffers begin and end, and the key
// filters' behaviour on a constant key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

const std::vector<std::pair<int32_t, int32_t>> kBoundaryFree = {
    {qv::KeyEqLoOn, 1},   {qv::KeyEqLo, 30},        {qv::KeyEqHiOn, 1},   {qv::KeyEqHi, 150},
    {qv::GateOn, 1},      {qv::GateThreshold, 280}, {qv::GateFloor, 200}, {qv::GateAttack, 3},
    {qv::GateRelease, 2}, {qv::OutLevel, 336},      {qv::NormalizeOn, 1}, {qv::Normalize, 90},
};

template <typename S>
void CheckSplits(int32_t format, int32_t keyListen) {
    const size_t frames = 23000;  // one buffer of it still fits the WorkBuffer in 24-bit
    std::vector<S> in = TestSignal<S>(frames, 5, 4000);
    std::vector<S> reference;
    std::mt19937 rng(17);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<uint32_t> sizes;
        if (trial == 0) {
            sizes = {static_cast<uint32_t>(frames)};
        } else {
            for (int i = 0; i < 300; ++i) sizes.push_back(1 + rng() % (trial == 1 ? 7 : 3000));
        }
        TestHost h(HostOptions{44100, 1u << 18});
        int32_t slot = h.Create(0, format);
        for (auto [n, v] : kBoundaryFree) h.RemoteSet(slot, n, v);
        h.RemoteSet(slot, qv::kParamKeyListen, keyListen);
        h.Start(slot, format, 1);
        std::vector<S> out = SendStream(h, slot, in, sizes);
        ASSERT_EQ(out.size(), in.size());
        if (trial == 0) {
            reference = out;
            EXPECT_NE(out, in);
        } else {
            size_t d = 0;
            while (d < out.size() && out[d] == reference[d]) ++d;
            EXPECT_EQ(d, out.size()) << "trial " << trial << ": first difference at sample " << d;
        }
    }
}

TEST(Splits, KeyFiltersGateOutputAndNormalizeIgnoreBufferBoundaries) {
    CheckSplits<int16_t>(2, 0);
    CheckSplits<int32_t>(4, 0);
}

TEST(Splits, FilteredKeyHeardThroughKeyListenIgnoresBufferBoundaries) {
    CheckSplits<int16_t>(2, 1);
    CheckSplits<int32_t>(4, 1);
}

// A constant key: the low-pass (Eq Hi) settles at its level, the high-pass
// (Eq Lo) decays to nothing. Heard through key listen.
TEST(KeyFilters, ConstantKeySettlesOrDecays) {
    struct Case {
        int32_t onParam, freqParam, freq;
        bool passes;
    };
    const Case cases[] = {{qv::KeyEqHiOn, qv::KeyEqHi, 100, true},
                          {qv::KeyEqHiOn, qv::KeyEqHi, 243, true},
                          {qv::KeyEqLoOn, qv::KeyEqLo, 13, false},
                          {qv::KeyEqLoOn, qv::KeyEqLo, 150, false}};
    for (int32_t format : {2, 4}) {
        for (auto c : cases) {
            SCOPED_TRACE(::testing::Message() << format << " " << c.freq);
            TestHost h;
            int32_t slot = h.Create(0, format);
            h.RemoteSet(slot, c.onParam, 1);
            h.RemoteSet(slot, c.freqParam, c.freq);
            h.RemoteSet(slot, qv::kParamKeyListen, 1);
            h.Start(slot, format, 1);
            const int64_t level = format == 2 ? 10000 : 10000 * 256;
            const int64_t tolerance = format == 2 ? 2 : 2 * 256;  // fixed-point rounding
            int64_t first, last, lastOther;
            if (format == 2) {
                std::vector<int16_t> out =
                    SendStream(h, slot, std::vector<int16_t>(2 * 8000, static_cast<int16_t>(level)), {1000});
                first = out[0], last = out[out.size() - 2], lastOther = out.back();
            } else {
                std::vector<int32_t> out =
                    SendStream(h, slot, std::vector<int32_t>(2 * 8000, static_cast<int32_t>(level)), {1000});
                first = out[0], last = out[out.size() - 2], lastOther = out.back();
            }
            EXPECT_EQ(last, lastOther);
            if (c.passes) {
                EXPECT_LE(std::llabs(last - level), tolerance);
                EXPECT_LT(first, level / 2);  // it had to settle
            } else {
                EXPECT_LE(std::llabs(last), tolerance);
                EXPECT_GT(first, level / 2);  // the step itself passes at first
            }
        }
    }
}

}  // namespace
