// The key filter's pass over the key, written once over a vector set V
// (dsp/simd_sse2.h, dsp/simd_avx2.h), so that each set gets its own copy: the
// sections that are on run over the buffer in place, their histories taken
// from the DspState and put back.
#pragma once
#include <cstdint>

#include "dsp/key_filter.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

namespace qv {

template <class V, class K>
void FilterKeyFramesWith(const K key, uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, bool lo, bool hi) {
    KeyFilterState f(hist, c);
    if (lo && hi)
        V::template FilterKey<true, true>(key, frames, f);
    else if (lo)
        V::template FilterKey<true, false>(key, frames, f);
    else if (hi)
        V::template FilterKey<false, true>(key, frames, f);
    if (lo) f.Save(kEqLo, hist);
    if (hi) f.Save(kEqHi, hist);
}

// The KeyBuffer's interleaved frames, and the rows of a key.
template <class V, typename S>
void FilterKeyWith(S* key, uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, bool lo, bool hi) {
    FilterKeyFramesWith<V>(InterleavedFrames<S>{key}, frames, hist, c, lo, hi);
}
template <class V, typename S>
void FilterKeyRowsWith(S* const rows[2], uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, bool lo,
                       bool hi) {
    FilterKeyFramesWith<V>(RowFrames<S>{rows}, frames, hist, c, lo, hi);
}

}  // namespace qv
