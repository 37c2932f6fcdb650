// Scans over one channel's row, written once over a vector set V (Sse2 or
// Avx2): V tests a block of V::kBlock samples at once and gives a mask with
// bit k set when the test holds for sample k of the block. The scans find the
// block in which a run ends and the exact sample from the mask, so the result
// is the same as a walk sample by sample.
//
// Every function here is a template over V, so that each vector set gets
// its own copies (the AVX2 ones are compiled for that set alone).
#pragma once
#define QV_ROW_SCANS_H 1
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/half_waves.h"

namespace qv {

// Runs of a few samples are common (noise about zero): the first samples of
// a run are taken one by one before the blocks.
constexpr uint32_t kRunProbe = 4;

template <class V>
inline uint32_t LowestBit(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_ctz(mask));
}
template <class V>
inline uint32_t HighestBit(uint32_t mask) {
    return static_cast<uint32_t>(31 - __builtin_clz(mask));
}
// The block's bits.
template <class V>
constexpr uint32_t BlockBits() {
    return V::kBlock == 32 ? 0xFFFFFFFFu : (1u << V::kBlock) - 1;
}

// The end of the run of one polarity that starts at sample i: the first
// sample in [i, n) of the other polarity (positive: 0 or more), or n.
template <class V, bool Negative, typename S>
inline uint32_t RunEndOf(const S* x, uint32_t i, uint32_t n) {
    for (const uint32_t probe = n - i < kRunProbe ? n : i + kRunProbe; i < probe; ++i)
        if ((x[i] < 0) != Negative) return i;
    for (; i + V::kBlock <= n; i += V::kBlock)
        if (const uint32_t other = V::template OtherSignMask<Negative>(x + i)) return i + LowestBit<V>(other);
    while (i < n && (x[i] < 0) == Negative) ++i;
    return i;
}
template <class V, typename S>
inline uint32_t RunEnd(const S* x, uint32_t i, uint32_t n, bool negative) {
    return negative ? RunEndOf<V, true>(x, i, n) : RunEndOf<V, false>(x, i, n);
}

// The same, also raising peak to the largest magnitude over the run
// (Magnitude: the most negative 32-bit word counts as nothing).
template <class V, bool Negative, typename S>
inline uint32_t RunEndPeakOf(const S* x, uint32_t i, uint32_t n, int32_t& peak) {
    int32_t best = peak;
    for (const uint32_t probe = n - i < kRunProbe ? n : i + kRunProbe; i < probe; ++i) {
        if ((x[i] < 0) != Negative) {
            peak = best;
            return i;
        }
        const int32_t m = Magnitude(x[i]);
        if (m > best) best = m;
    }
    if (!V::template PeakBlocks<Negative>(x, i, n, best)) {
        for (; i < n && (x[i] < 0) == Negative; ++i) {
            const int32_t m = Magnitude(x[i]);
            if (m > best) best = m;
        }
    }
    peak = best;
    return i;
}
template <class V, typename S>
inline uint32_t RunEndPeak(const S* x, uint32_t i, uint32_t n, bool negative, int32_t& peak) {
    return negative ? RunEndPeakOf<V, true>(x, i, n, peak) : RunEndPeakOf<V, false>(x, i, n, peak);
}

// The first sample in [i, n) whose magnitude reaches the threshold, or n.
template <class V, typename S>
inline uint32_t NextAbove(const S* x, uint32_t i, uint32_t n, const typename V::template Above<S>& above) {
    for (; i + V::kBlock <= n; i += V::kBlock)
        if (const uint32_t m = above.Found(x + i)) return i + LowestBit<V>(m);
    while (i < n && Magnitude(x[i]) < above.t) ++i;
    return i;
}

// The start of the sign run that holds sample `last`, at `first` at the
// earliest: the last sample in (first, last] whose sign differs from the
// sample before it, or first. The walk goes back from last, so a run that
// began a few samples before costs a few samples.
template <class V, bool Negative, typename S>
inline uint32_t RunStartOf(const S* x, uint32_t first, uint32_t last) {
    uint32_t k = last;  // x[k..last] are known to have last's polarity
    for (const uint32_t probe = k - first < kRunProbe ? first : k - kRunProbe; k > probe; --k)
        if ((x[k - 1] < 0) != Negative) return k;
    for (; k - first >= V::kBlock; k -= V::kBlock)
        if (const uint32_t other = V::template OtherSignMask<Negative>(x + (k - V::kBlock)))
            return k - V::kBlock + HighestBit<V>(other) + 1;
    while (k > first && (x[k - 1] < 0) == Negative) --k;
    return k;
}

// The first sample in [i, n) whose magnitude reaches the threshold (`loud`,
// n when there is none), and the start of the sign run that holds it: the
// last sample at or before it whose sign differs from the sample before, or
// i. Without a loud sample, the start of the last sign run before n. Every
// run of one sign that starts before the returned frame ends by it, and
// nothing in it reaches the threshold. (i < n.)
template <class V, typename S>
inline uint32_t LoudRunStart(const S* x, uint32_t i, uint32_t n, const typename V::template Above<S>& above,
                             uint32_t& loud) {
    loud = NextAbove<V>(x, i, n, above);
    const uint32_t last = loud < n ? loud : n - 1;
    return x[last] < 0 ? RunStartOf<V, true>(x, i, last) : RunStartOf<V, false>(x, i, last);
}

// n samples of one channel's row, x[0] at timeline frame p0. Every
// half-wave that ends here with a peak of at least `floor` goes to `end`
// (floor is read again after each call, and never falls: smaller peaks could
// not enter what end keeps). Blocks within the open half-wave are taken
// whole; a block in which the sign changes goes sample by sample.
//
// Once floor is above 0, samples below it cannot make a half-wave's peak
// reach it, nor decide the position of a peak that does: a block of them
// only ends the open half-wave (offering its peak if that reached floor)
// when the sign changes in it, and leaves the half-wave open at its end with
// nothing that counts (peak 0).
template <class V, typename S>
inline void ScanHalfWavesWith(const S* x, uint32_t n, uint32_t p0, HalfWavePeaks& st, const uint32_t& floor,
                              HalfWaveEnd end) {
    if (n == 0) return;
    uint32_t peak = st.peak;
    uint32_t position = st.position;
    uint32_t negative;  // all ones while the open half-wave is negative
    if (st.polarity == 0) {
        // The first sample opens the first half-wave, and an all-zero
        // half-wave keeps this frame as its position.
        position = p0;
        negative = x[0] < 0 ? ~0u : 0u;
    } else {
        negative = st.polarity < 0 ? ~0u : 0u;
    }
    uint32_t i = 0;
    while (i < n) {
        if (i + V::kBlock <= n && floor != 0 && V::ReachMask(x + i, floor) == 0) {
            if (V::NegativeMask(x + i) != (negative & BlockBits<V>())) {
                if (peak >= floor) end(peak, position);
                peak = 0;
                negative = x[i + V::kBlock - 1] < 0 ? ~0u : 0u;
            }
            i += V::kBlock;
            continue;
        }
        if (i + V::kBlock <= n && V::NegativeMask(x + i) == (negative & BlockBits<V>())) {
            // The block continues the open half-wave: its extreme sample has
            // its largest height (the smallest sample of a negative run).
            const int32_t e = negative ? V::template BlockExtreme<true>(x + i) : V::template BlockExtreme<false>(x + i);
            const uint32_t height = negative ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
            if (height > peak) {
                peak = height;
                position = p0 + i + LowestBit<V>(V::EqualMask(x + i, e));
            }
            i += V::kBlock;
            continue;
        }
        for (const uint32_t stop = n - i < V::kBlock ? n : i + V::kBlock; i < stop; ++i) {
            const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(x[i]));
            const uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
            const uint32_t change = sign ^ negative;
            // The other polarity ends the open half-wave. The position stays
            // until the new half-wave finds a larger sample.
            if (change && peak >= floor) end(peak, position);
            peak &= ~change;
            negative = sign;
            const uint32_t height = (v ^ sign) - sign;  // -x for a negative sample, as unsigned
            const bool larger = height > peak;
            peak = larger ? height : peak;
            position = larger ? p0 + i : position;
        }
    }
    st.polarity = negative ? -1 : 1;
    st.peak = peak;
    st.position = position;
}

}  // namespace qv
