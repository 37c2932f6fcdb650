// The gain walks and frame scalings of both vector sets against the
// one-sample rules, over gains and steps the stages never reach as well
// (above unity, wrapping, the top bit set), so that every route through
// them is taken: the stages' own equivalence runs meet only gains within
// 0..unity on rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "dsp/fixed_point.h"
#include "dsp/isa.h"
#include "dsp/output_gains.h"
#include "dsp/vector_kernels.h"

namespace {

const uint32_t kGains[] = {0,          1,          0x7FFF,     0x8000,     0xFFFFF,    0x100000,  0x100001,
                           0x3FFFFFFF, 0x40000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
const uint32_t kSteps[] = {0, 1, 0xFFFFFFFF, 7, 0u - 7u, 0x10000, 0u - 0x10000u, 0x100000, 0x80000000, 0x12345};

template <typename S>
std::vector<S> Samples(std::mt19937& rng, size_t n) {
    const int64_t extremes[] = {0, 1, -1, 32767, -32768, 0x7FFFFF, -0x800000, INT32_MAX, INT32_MIN};
    std::vector<S> v(n);
    for (auto& x : v)
        x = rng() % 4 == 0 ? static_cast<S>(extremes[rng() % (sizeof(S) == 2 ? 5 : 9)]) : static_cast<S>(rng());
    return v;
}

struct Kernels {
    const char* name;
    void (*scale16)(int16_t*, uint32_t, uint32_t);
    void (*scale32)(int32_t*, uint32_t, uint32_t);
    uint32_t (*ramp16)(int16_t*, uint32_t, uint32_t, uint32_t);
    uint32_t (*ramp32)(int32_t*, uint32_t, uint32_t, uint32_t);
    void (*frames20_16)(int16_t*, uint32_t, uint32_t, uint32_t);
    void (*frames20_32)(int32_t*, uint32_t, uint32_t, uint32_t);
    void (*frames15_16)(int16_t*, uint32_t, uint32_t, uint32_t);
    void (*frames15_32)(int32_t*, uint32_t, uint32_t, uint32_t);
    void (*twice16)(int16_t*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*twice32)(int32_t*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*mergeOut16)(const int16_t*, const int16_t*, uint32_t, int16_t*, const qv::OutputGains&);
    void (*mergeOut32)(const int32_t*, const int32_t*, uint32_t, int32_t*, const qv::OutputGains&);
};

const Kernels kSse2 = {"SSE2",
                       qv::sse2::ScaleRow<int16_t>,
                       qv::sse2::ScaleRow<int32_t>,
                       qv::sse2::RampRow<int16_t>,
                       qv::sse2::RampRow<int32_t>,
                       qv::sse2::ScaleFramesQ20<int16_t>,
                       qv::sse2::ScaleFramesQ20<int32_t>,
                       qv::sse2::ScaleFramesQ15<int16_t>,
                       qv::sse2::ScaleFramesQ15<int32_t>,
                       qv::sse2::ScaleFramesTwice<int16_t>,
                       qv::sse2::ScaleFramesTwice<int32_t>,
                       qv::sse2::MergeFramesOut<int16_t>,
                       qv::sse2::MergeFramesOut<int32_t>};
#if QV_AVX2_PATH
const Kernels kAvx2 = {"AVX2",
                       qv::avx2::ScaleRow<int16_t>,
                       qv::avx2::ScaleRow<int32_t>,
                       qv::avx2::RampRow<int16_t>,
                       qv::avx2::RampRow<int32_t>,
                       qv::avx2::ScaleFramesQ20<int16_t>,
                       qv::avx2::ScaleFramesQ20<int32_t>,
                       qv::avx2::ScaleFramesQ15<int16_t>,
                       qv::avx2::ScaleFramesQ15<int32_t>,
                       qv::avx2::ScaleFramesTwice<int16_t>,
                       qv::avx2::ScaleFramesTwice<int32_t>,
                       qv::avx2::MergeFramesOut<int16_t>,
                       qv::avx2::MergeFramesOut<int32_t>};
#endif

template <typename S>
void CheckWidth(const Kernels& k, void (*scale)(S*, uint32_t, uint32_t),
                uint32_t (*ramp)(S*, uint32_t, uint32_t, uint32_t), void (*f20)(S*, uint32_t, uint32_t, uint32_t),
                void (*f15)(S*, uint32_t, uint32_t, uint32_t),
                void (*twice)(S*, uint32_t, uint32_t, uint32_t, uint32_t),
                void (*mergeOut)(const S*, const S*, uint32_t, S*, const qv::OutputGains&)) {
    std::mt19937 rng(sizeof(S));
    for (uint32_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 64u, 100u}) {
        for (uint32_t gain : kGains) {
            const std::vector<S> in = Samples<S>(rng, 2 * n + 1);
            SCOPED_TRACE(std::string(k.name) + " width " + std::to_string(8 * sizeof(S)) + " n " + std::to_string(n) +
                         " gain " + std::to_string(gain));
            // One gain over a row.
            std::vector<S> x = in;
            scale(x.data(), n, gain);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(x[i], qv::ScaleQ20(in[i], gain)) << i;
            EXPECT_EQ(x[n], in[n]);  // nothing past the row
            // A walk by every step.
            for (uint32_t step : kSteps) {
                x = in;
                EXPECT_EQ(ramp(x.data(), n, gain, step), gain + n * step) << step;
                uint32_t g = gain;
                for (uint32_t i = 0; i < n; ++i, g += step) ASSERT_EQ(x[i], qv::ScaleQ20(in[i], g)) << step << " " << i;
                EXPECT_EQ(x[n], in[n]);
            }
            // Frames: left and right gains, the output level and the normalizer.
            const uint32_t other = kGains[rng() % (sizeof kGains / sizeof kGains[0])];
            x = in;
            f20(x.data(), n, gain, other);
            for (uint32_t i = 0; i < 2 * n; ++i) ASSERT_EQ(x[i], qv::ScaleQ20(in[i], i % 2 ? other : gain)) << i;
            x = in;
            f15(x.data(), n, gain, other);
            for (uint32_t i = 0; i < 2 * n; ++i) ASSERT_EQ(x[i], qv::ScaleQ15(in[i], i % 2 ? other : gain)) << i;
            const uint32_t level = kGains[rng() % (sizeof kGains / sizeof kGains[0])];
            x = in;
            twice(x.data(), n, level, gain, other);
            for (uint32_t i = 0; i < 2 * n; ++i)
                ASSERT_EQ(x[i], qv::ScaleQ15(qv::ScaleQ20(in[i], level), i % 2 ? other : gain)) << i;
            EXPECT_EQ(x[2 * n], in[2 * n]);
            // Two rows interleaved with either stage, both or neither.
            for (int stages = 0; stages < 4; ++stages) {
                const qv::OutputGains g{(stages & 1) != 0, (stages & 2) != 0, level, {gain, other}};
                x = in;
                mergeOut(in.data(), in.data() + n, n, x.data(), g);
                for (uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(x[2 * i], qv::OutputSample(in[i], g, 0)) << stages << " " << i;
                    ASSERT_EQ(x[2 * i + 1], qv::OutputSample(in[n + i], g, 1)) << stages << " " << i;
                }
                EXPECT_EQ(x[2 * n], in[2 * n]);
            }
        }
    }
}

void Check(const Kernels& k) {
    CheckWidth<int16_t>(k, k.scale16, k.ramp16, k.frames20_16, k.frames15_16, k.twice16, k.mergeOut16);
    CheckWidth<int32_t>(k, k.scale32, k.ramp32, k.frames20_32, k.frames15_32, k.twice32, k.mergeOut32);
}

TEST(VectorKernels, Sse2AgreesWithTheOneSampleRules) { Check(kSse2); }

TEST(VectorKernels, Avx2AgreesWithTheOneSampleRules) {
#if QV_AVX2_PATH
    if (!qv::MachineHasAvx2()) GTEST_SKIP() << "this machine has no AVX2";
    Check(kAvx2);
#else
    GTEST_SKIP() << "this build has no AVX2 copies";
#endif
}

}  // namespace

// The plug-in formats' float edges: every set's FloatsToWords gives the
// one-sample rule on awkward floats, at every length (vector body and tail),
// and WordsToFloats brings every word back exactly.
TEST(VectorKernels, FloatEdgesAgreeWithTheOneSampleRule) {
    struct Set {
        const char* name;
        void (*toWords)(const float*, const float*, uint32_t, int32_t*);
        void (*toFloats)(const int32_t*, uint32_t, float*, float*);
        void (*toRows)(const float*, const float*, uint32_t, int32_t* const[2], int32_t* const[2]);
        void (*rowsToFloats)(const int32_t*, const int32_t*, uint32_t, const qv::OutputGains&, float*, float*);
        bool available;
    };
    const Set sets[] = {
        {"SSE2", qv::sse2::FloatsToWords, qv::sse2::WordsToFloats, qv::sse2::FloatsToRows, qv::sse2::RowsToFloats,
         true},
#if QV_AVX2_PATH
        {"AVX2", qv::avx2::FloatsToWords, qv::avx2::WordsToFloats, qv::avx2::FloatsToRows, qv::avx2::RowsToFloats,
         qv::MachineHasAvx2()},
#endif
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] = {0.0f,
                         -0.0f,
                         nan,
                         -nan,
                         inf,
                         -inf,
                         1.0f,
                         -1.0f,
                         0.9999999f,
                         -0.9999999f,
                         2.5e-7f,
                         -2.5e-7f,
                         1.5f / 8388608.0f,
                         2.5f / 8388608.0f,
                         -2.5f / 8388608.0f,
                         std::numeric_limits<float>::denorm_min(),
                         1e30f,
                         -1e30f,
                         0.25f};
    std::mt19937 rng(9);
    for (const Set& set : sets) {
        if (!set.available) continue;
        SCOPED_TRACE(set.name);
        for (uint32_t frames : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 17u, 64u, 1023u}) {
            std::vector<float> l(frames), r(frames);
            for (uint32_t i = 0; i < frames; ++i) {
                l[i] = rng() % 3 == 0 ? odd[rng() % std::size(odd)] : static_cast<float>(rng()) / 2147483648.0f - 1.0f;
                r[i] = rng() % 3 == 0 ? odd[rng() % std::size(odd)] : static_cast<float>(rng()) / 2147483648.0f - 1.0f;
            }
            std::vector<int32_t> words(2 * frames + 2, 0x5A5A5A5A);
            set.toWords(l.data(), r.data(), frames, words.data());
            for (uint32_t i = 0; i < frames; ++i) {
                ASSERT_EQ(words[2 * i], qv::WordOfFloat(l[i])) << "left " << i << " of " << frames;
                ASSERT_EQ(words[2 * i + 1], qv::WordOfFloat(r[i])) << "right " << i << " of " << frames;
            }
            EXPECT_EQ(words[2 * frames], 0x5A5A5A5A) << "written past the end";
            std::vector<float> bl(frames + 1, 7.0f), br(frames + 1, 7.0f);
            set.toFloats(words.data(), frames, bl.data(), br.data());
            for (uint32_t i = 0; i < frames; ++i) {
                ASSERT_EQ(bl[i], qv::FloatOfWord(words[2 * i]));
                ASSERT_EQ(qv::WordOfFloat(br[i]), words[2 * i + 1]);
            }
            EXPECT_EQ(bl[frames], 7.0f) << "written past the end";
            // The same words into rows, once and twice over.
            std::vector<int32_t> rows[4];
            for (auto& row : rows) row.assign(frames + 1, 0x5A5A5A5A);
            int32_t* const to[2] = {rows[0].data(), rows[1].data()};
            int32_t* const also[2] = {rows[2].data(), rows[3].data()};
            set.toRows(l.data(), r.data(), frames, to, also);
            for (uint32_t i = 0; i < frames; ++i)
                for (int k = 0; k < 4; ++k) ASSERT_EQ(rows[k][i], words[2 * i + k % 2]) << k << " " << i;
            for (const auto& row : rows) EXPECT_EQ(row[frames], 0x5A5A5A5A) << "written past the end";
            set.toRows(l.data(), r.data(), frames, to, nullptr);
            // Rows back into floats with either output stage, both or neither,
            // at gains the stages reach and beyond (the top bit set).
            for (const uint32_t level : {0x100000u, 0x14A000u, 0xA00000u, 0x80000001u})
                for (int stages = 0; stages < 4; ++stages) {
                    const qv::OutputGains g{(stages & 1) != 0, (stages & 2) != 0, level, {0x7A00u, level}};
                    std::fill(bl.begin(), bl.end(), 7.0f), std::fill(br.begin(), br.end(), 7.0f);
                    set.rowsToFloats(to[0], to[1], frames, g, bl.data(), br.data());
                    for (uint32_t i = 0; i < frames; ++i) {
                        ASSERT_EQ(bl[i], qv::FloatOfWord(qv::OutputSample(to[0][i], g, 0))) << stages << " " << i;
                        ASSERT_EQ(br[i], qv::FloatOfWord(qv::OutputSample(to[1][i], g, 1))) << stages << " " << i;
                    }
                    EXPECT_EQ(bl[frames], 7.0f) << "written past the end";
                }
        }
    }
    EXPECT_EQ(qv::WordOfFloat(nan), 0);
    EXPECT_EQ(qv::WordOfFloat(2.5f / 8388608.0f), 2);  // ties to even
}
