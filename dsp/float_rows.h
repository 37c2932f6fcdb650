// The plug-in formats' float edges on rows, written once over a vector set V
// (dsp/simd_sse2.h, dsp/simd_avx2.h): the host's float channels into the
// rows the stages walk, and the rows the stages let go back into floats with
// the output stages' gains, as WordOfFloat, OutputSample and FloatOfWord give
// them one sample at a time. V::kWordLanes words go at once; the rest of a
// row one by one.
#pragma once
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/output_gains.h"

namespace qv {

// The words of `frames` frames into the rows `to`, and into `also` as well
// unless it is null.
template <class V>
void FloatsToRowsWith(const float* left, const float* right, uint32_t frames, int32_t* const to[2],
                      int32_t* const also[2]) {
    uint32_t i = 0;
    for (; i + V::kWordLanes <= frames; i += V::kWordLanes) {
        const auto l = V::WordsOfFloats(left + i), r = V::WordsOfFloats(right + i);
        V::Store(to[0] + i, l);
        V::Store(to[1] + i, r);
        if (also) {
            V::Store(also[0] + i, l);
            V::Store(also[1] + i, r);
        }
    }
    for (; i < frames; ++i) {
        to[0][i] = WordOfFloat(left[i]);
        to[1][i] = WordOfFloat(right[i]);
        if (also) also[0][i] = to[0][i], also[1][i] = to[1][i];
    }
}

// The rows' words back into floats, each with the gains of the stages on.
// AllSmall: every gain below 2^31, for the vector sets with a shorter
// product for those.
template <class V, bool Level, bool Norm, bool AllSmall>
void RowsToFloatsOf(const int32_t* left, const int32_t* right, uint32_t frames, const OutputGains& g, float* outLeft,
                    float* outRight) {
    const auto level = V::Gain(g.level), normL = V::Gain(g.norm[0]), normR = V::Gain(g.norm[1]);
    uint32_t i = 0;
    for (; i + V::kWordLanes <= frames; i += V::kWordLanes) {
        V::StoreFloats(outLeft + i, V::template OutOf32<Level, Norm, AllSmall>(V::Load(left + i), level, normL));
        V::StoreFloats(outRight + i, V::template OutOf32<Level, Norm, AllSmall>(V::Load(right + i), level, normR));
    }
    for (; i < frames; ++i) {
        outLeft[i] = FloatOfWord(OutputSample(left[i], g, 0));
        outRight[i] = FloatOfWord(OutputSample(right[i], g, 1));
    }
}
template <class V>
void RowsToFloatsWith(const int32_t* left, const int32_t* right, uint32_t frames, const OutputGains& g, float* outLeft,
                      float* outRight) {
    ForOutputStages(g, [&]<bool Level, bool Norm>() {
        const bool allSmall =
            (!Level || g.level < 0x80000000u) && (!Norm || (g.norm[0] < 0x80000000u && g.norm[1] < 0x80000000u));
        if (V::kSmallProducts && allSmall)
            RowsToFloatsOf<V, Level, Norm, true>(left, right, frames, g, outLeft, outRight);
        else
            RowsToFloatsOf<V, Level, Norm, false>(left, right, frames, g, outLeft, outRight);
    });
}

}  // namespace qv
