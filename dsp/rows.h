// The buffer's channels as contiguous rows, and the scans and gain walks the
// gate, the compressor and the limiter run on them.
//
// The host's buffers interleave left and right. The three stages that follow
// one channel at a time work on a copy of each channel in a row of its own,
// split once per buffer and interleaved again at the end, so that their scans
// and gain ramps meet contiguous samples. The rows of all assignments share
// one block (processing is one assignment at a time), allocated at FxInit
// beside the key buffers.
//
// Every function gives exactly the result of the one-sample rules in
// fixed_point.h, sample by sample.
#pragma once
#include <cstdint>

#include "dsp/fixed_point.h"

namespace qv {

// Frames the limiter may hold back: the audio rows keep room for them in
// front of the buffer's first frame.
constexpr uint32_t kRowHeldFrames = 1000;
// Bytes of one row: the held frames and the longest buffer the WorkBuffer
// takes beside them, in either width (1000 + 48152 16-bit samples or
// 1000 + 23576 32-bit words).
constexpr uint32_t kRowBytes = 98304;
constexpr uint32_t kRowBlockBytes = 4 * kRowBytes;  // audio left, right; key left, right

// The block, allocated at FxInit and freed at Shutdown; null when the
// allocation failed (buffers then pass untouched, as without key buffers).
extern uint8_t* g_rowBlock;

template <typename S>
struct Rows {
    S* audio[2];      // sample i of channel ch at audio[ch][i]; kRowHeldFrames samples of room before
    S* key[2];        // the KeyBuffer's channels
};

template <typename S>
inline Rows<S> ScratchRows() {
    constexpr uint32_t kHeldBytes = kRowHeldFrames * sizeof(S);
    return Rows<S>{{reinterpret_cast<S*>(g_rowBlock + kHeldBytes), reinterpret_cast<S*>(g_rowBlock + kRowBytes + kHeldBytes)},
                   {reinterpret_cast<S*>(g_rowBlock + 2 * kRowBytes), reinterpret_cast<S*>(g_rowBlock + 3 * kRowBytes)}};
}

namespace rows {

#ifdef QV_SSE2
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
#endif

// ---- splitting and interleaving -------------------------------------------

// Frames [0, frames) of interleaved x into the rows left and right.
template <typename S>
inline void Split(const S* x, uint32_t frames, S* left, S* right) {
    uint32_t i = 0;
#ifdef QV_SSE2
    if constexpr (sizeof(S) == 2) {
        // Each 32-bit lane holds one frame: the left sample is its low half.
        for (; i + 8 <= frames; i += 8) {
            const __m128i a = Load(x + 2 * i), b = Load(x + 2 * i + 8);
            Store(left + i, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16)));
            Store(right + i, _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
        }
    } else {
        for (; i + 4 <= frames; i += 4) {
            const __m128 a = _mm_castsi128_ps(Load(x + 2 * i)), b = _mm_castsi128_ps(Load(x + 2 * i + 4));
            Store(left + i, _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
            Store(right + i, _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        }
    }
#endif
    for (; i < frames; ++i) {
        left[i] = x[2 * i];
        right[i] = x[2 * i + 1];
    }
}

// The rows left and right, frames [0, frames), interleaved into x.
template <typename S>
inline void Merge(const S* left, const S* right, uint32_t frames, S* x) {
    uint32_t i = 0;
#ifdef QV_SSE2
    constexpr uint32_t kStep = 16 / sizeof(S);
    for (; i + kStep <= frames; i += kStep) {
        const __m128i l = Load(left + i), r = Load(right + i);
        if constexpr (sizeof(S) == 2) {
            Store(x + 2 * i, _mm_unpacklo_epi16(l, r));
            Store(x + 2 * i + kStep, _mm_unpackhi_epi16(l, r));
        } else {
            Store(x + 2 * i, _mm_unpacklo_epi32(l, r));
            Store(x + 2 * i + kStep, _mm_unpackhi_epi32(l, r));
        }
    }
#endif
    for (; i < frames; ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
    }
}

// ---- scans ----------------------------------------------------------------
// Sixteen samples are tested at once; a mask has bit k set when the test
// holds for sample k of the sixteen. The scans find the block in which a
// run ends and the exact sample from the mask, so the result is the same as
// a walk sample by sample.

constexpr uint32_t kBlock = 16;

inline uint32_t Lowest(uint32_t mask) { return static_cast<uint32_t>(__builtin_ctz(mask)); }
inline uint32_t Highest(uint32_t mask) { return static_cast<uint32_t>(31 - __builtin_clz(mask)); }

#ifdef QV_SSE2
inline uint32_t MaskOf(__m128i a, __m128i b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
inline uint32_t MaskOf(__m128i a, __m128i b, __m128i c, __m128i d) {
    return MaskOf(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}
#endif

// Samples below 0.
inline uint32_t NegativeMask(const int16_t* p) {
#ifdef QV_SSE2
    return MaskOf(Load(p), Load(p + 8));
#else
    uint32_t m = 0;
    for (uint32_t k = 0; k < kBlock; ++k) m |= static_cast<uint32_t>(p[k] < 0) << k;
    return m;
#endif
}
inline uint32_t NegativeMask(const int32_t* p) {
#ifdef QV_SSE2
    return MaskOf(Load(p), Load(p + 4), Load(p + 8), Load(p + 12));
#else
    uint32_t m = 0;
    for (uint32_t k = 0; k < kBlock; ++k) m |= static_cast<uint32_t>(p[k] < 0) << k;
    return m;
#endif
}

// The end of the run of one polarity that starts at sample i: the first
// sample in [i, n) of the other polarity (positive: 0 or more), or n.
// Runs of a few samples are common (noise about zero): the first samples of
// a run are taken one by one before the blocks.
constexpr uint32_t kProbe = 4;

template <bool Negative, typename S>
inline uint32_t RunEndOf(const S* x, uint32_t i, uint32_t n) {
    for (const uint32_t probe = n - i < kProbe ? n : i + kProbe; i < probe; ++i)
        if ((x[i] < 0) != Negative) return i;
    for (; i + kBlock <= n; i += kBlock) {
        const uint32_t m = NegativeMask(x + i);
        const uint32_t other = Negative ? ~m & 0xFFFFu : m;
        if (other) return i + Lowest(other);
    }
    while (i < n && (x[i] < 0) == Negative) ++i;
    return i;
}
template <typename S>
inline uint32_t RunEnd(const S* x, uint32_t i, uint32_t n, bool negative) {
    return negative ? RunEndOf<true>(x, i, n) : RunEndOf<false>(x, i, n);
}

#ifdef QV_SSE2
// Lanes below `count` kept, the others 0 (sixteen lanes over two or four vectors).
inline __m128i KeepBelow16(__m128i v, uint32_t count, int first) {
    const __m128i idx = _mm_add_epi16(_mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0), _mm_set1_epi16(static_cast<int16_t>(first)));
    return _mm_and_si128(v, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(count)), idx));
}
inline __m128i KeepBelow32(__m128i v, uint32_t count, int first) {
    const __m128i idx = _mm_add_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(first));
    return _mm_and_si128(v, _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(count)), idx));
}
// Signed 32-bit lane maximum.
inline __m128i Max32(__m128i x, __m128i y) {
    return _mm_xor_si128(x, _mm_and_si128(_mm_cmpgt_epi32(y, x), _mm_xor_si128(x, y)));
}
#endif

// The same, also raising peak to the largest magnitude over the run
// (Magnitude: the most negative 32-bit word counts as nothing).
template <bool Negative>
inline uint32_t RunEndPeakOf(const int16_t* x, uint32_t i, uint32_t n, int32_t& peak) {
    int32_t best = peak;
    for (const uint32_t probe = n - i < kProbe ? n : i + kProbe; i < probe; ++i) {
        if ((x[i] < 0) != Negative) {
            peak = best;
            return i;
        }
        const int32_t m = Magnitude(x[i]);
        if (m > best) best = m;
    }
#ifdef QV_SSE2
    if (i + kBlock <= n) {
        // A positive run keeps its largest sample, a negative one its
        // smallest; lanes past the run's end read as 0.
        __m128i acc = _mm_setzero_si128();
        bool ended = false;
        for (; i + kBlock <= n; i += kBlock) {
            __m128i a = Load(x + i), b = Load(x + i + 8);
            const uint32_t m = MaskOf(a, b);
            const uint32_t other = Negative ? ~m & 0xFFFFu : m;
            if (other) {
                const uint32_t k = Lowest(other);
                a = KeepBelow16(a, k, 0);
                b = KeepBelow16(b, k, 8);
                i += k;
                ended = true;
            }
            acc = Negative ? _mm_min_epi16(acc, _mm_min_epi16(a, b)) : _mm_max_epi16(acc, _mm_max_epi16(a, b));
            if (ended) break;
        }
        acc = Negative ? _mm_min_epi16(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)))
                       : _mm_max_epi16(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        acc = Negative ? _mm_min_epi16(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)))
                       : _mm_max_epi16(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
        acc = Negative ? _mm_min_epi16(acc, _mm_shufflelo_epi16(acc, _MM_SHUFFLE(2, 3, 0, 1)))
                       : _mm_max_epi16(acc, _mm_shufflelo_epi16(acc, _MM_SHUFFLE(2, 3, 0, 1)));
        const int16_t e = static_cast<int16_t>(_mm_cvtsi128_si32(acc));
        const int32_t m = Negative ? Magnitude(e) : int32_t{e};
        if (m > best) best = m;
        if (ended) {
            peak = best;
            return i;
        }
    }
#endif
    for (; i < n && (x[i] < 0) == Negative; ++i) {
        const int32_t m = Magnitude(x[i]);
        if (m > best) best = m;
    }
    peak = best;
    return i;
}
template <bool Negative>
inline uint32_t RunEndPeakOf(const int32_t* x, uint32_t i, uint32_t n, int32_t& peak) {
    int32_t best = peak;
    for (const uint32_t probe = n - i < kProbe ? n : i + kProbe; i < probe; ++i) {
        if ((x[i] < 0) != Negative) {
            peak = best;
            return i;
        }
        const int32_t m = Magnitude(x[i]);
        if (m > best) best = m;
    }
#ifdef QV_SSE2
    if (i + kBlock <= n) {
        // Magnitudes are the 32-bit negation of a negative run's samples, so
        // the most negative word stays the smallest lane value and never
        // wins; lanes past the run's end read as 0.
        __m128i acc = _mm_setzero_si128();
        bool ended = false;
        for (; i + kBlock <= n; i += kBlock) {
            __m128i v[4] = {Load(x + i), Load(x + i + 4), Load(x + i + 8), Load(x + i + 12)};
            const uint32_t m = MaskOf(v[0], v[1], v[2], v[3]);
            const uint32_t other = Negative ? ~m & 0xFFFFu : m;
            for (auto& w : v)
                if constexpr (Negative) w = _mm_sub_epi32(_mm_setzero_si128(), w);
            if (other) {
                const uint32_t k = Lowest(other);
                for (int q = 0; q < 4; ++q) v[q] = KeepBelow32(v[q], k, 4 * q);
                i += k;
                ended = true;
            }
            acc = Max32(acc, Max32(Max32(v[0], v[1]), Max32(v[2], v[3])));
            if (ended) break;
        }
        acc = Max32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        acc = Max32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t m = _mm_cvtsi128_si32(acc);
        if (m > best) best = m;
        if (ended) {
            peak = best;
            return i;
        }
    }
#endif
    for (; i < n && (x[i] < 0) == Negative; ++i) {
        const int32_t m = Magnitude(x[i]);
        if (m > best) best = m;
    }
    peak = best;
    return i;
}
template <typename S>
inline uint32_t RunEndPeak(const S* x, uint32_t i, uint32_t n, bool negative, int32_t& peak) {
    return negative ? RunEndPeakOf<true>(x, i, n, peak) : RunEndPeakOf<false>(x, i, n, peak);
}

// The gate's key test: Magnitude(k) >= thresh (thresh at least 1).
template <typename S>
struct AboveTest;

template <>
struct AboveTest<int16_t> {
    // k >= t is k > t - 1; -k >= t is k < 1 - t. A threshold beyond 32768
    // is never reached by a 16-bit key.
    int32_t t;
#ifdef QV_SSE2
    __m128i hiEdge, loEdge, never;
    explicit AboveTest(int32_t thresh)
        : t(thresh),
          hiEdge(_mm_set1_epi16(static_cast<int16_t>(thresh > 32767 ? 32767 : thresh - 1))),
          loEdge(_mm_set1_epi16(static_cast<int16_t>(thresh > 32768 ? -32768 : 1 - thresh))),
          never(_mm_set1_epi16(static_cast<int16_t>(thresh > 32767 ? 0 : -1))) {}
    __m128i One(__m128i v) const {
        return _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(v, hiEdge), never), _mm_cmplt_epi16(v, loEdge));
    }
    uint32_t Mask(const int16_t* p) const { return MaskOf(One(Load(p)), One(Load(p + 8))); }
#else
    explicit AboveTest(int32_t thresh) : t(thresh) {}
    uint32_t Mask(const int16_t* p) const {
        uint32_t m = 0;
        for (uint32_t k = 0; k < kBlock; ++k) m |= static_cast<uint32_t>(Magnitude(p[k]) >= t) << k;
        return m;
    }
#endif
};

template <>
struct AboveTest<int32_t> {
    // k >= t is k > t - 1; -k >= t is k < 1 - t, except for the most
    // negative word, whose 32-bit negation stays negative.
    int32_t t;
#ifdef QV_SSE2
    __m128i hiEdge, loEdge, most;
    explicit AboveTest(int32_t thresh)
        : t(thresh), hiEdge(_mm_set1_epi32(thresh - 1)), loEdge(_mm_set1_epi32(1 - thresh)),
          most(_mm_set1_epi32(INT32_MIN)) {}
    __m128i One(__m128i v) const {
        const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi32(v, most), _mm_cmplt_epi32(v, loEdge));
        return _mm_or_si128(_mm_cmpgt_epi32(v, hiEdge), low);
    }
    uint32_t Mask(const int32_t* p) const {
        return MaskOf(One(Load(p)), One(Load(p + 4)), One(Load(p + 8)), One(Load(p + 12)));
    }
#else
    explicit AboveTest(int32_t thresh) : t(thresh) {}
    uint32_t Mask(const int32_t* p) const {
        uint32_t m = 0;
        for (uint32_t k = 0; k < kBlock; ++k) m |= static_cast<uint32_t>(Magnitude(p[k]) >= t) << k;
        return m;
    }
#endif
};

// The first sample in [i, n) whose key is above the threshold, or n.
template <typename S>
inline uint32_t NextAbove(const S* key, uint32_t i, uint32_t n, const AboveTest<S>& above) {
    for (; i + kBlock <= n; i += kBlock) {
        const uint32_t m = above.Mask(key + i);
        if (m) return i + Lowest(m);
    }
    while (i < n && Magnitude(key[i]) < above.t) ++i;
    return i;
}

// The first sample in [i, n) whose magnitude reaches the threshold (`loud`,
// n when there is none), and the start of the sign run that holds it: the
// last sample at or before it whose sign differs from the sample before, or
// i. Without a loud sample, the start of the last sign run before n. Every
// run of one sign that starts before the returned frame ends by it, and
// nothing in it reaches the threshold.
template <typename S>
inline uint32_t LoudRunStart(const S* x, uint32_t i, uint32_t n, const AboveTest<S>& above, uint32_t& loud) {
    uint32_t start = i;
    uint32_t before = x[i] < 0 ? 1u : 0u;  // sign bit of the sample before the block
    uint32_t k = i;
    for (; k + kBlock <= n; k += kBlock) {
        const uint32_t neg = NegativeMask(x + k);
        // Bit j: sample k + j differs in sign from the one before it.
        const uint32_t changes = (neg ^ ((neg << 1) | before)) & 0xFFFFu;
        before = neg >> 15;
        const uint32_t m = above.Mask(x + k);
        if (m) {
            const uint32_t at = Lowest(m);
            const uint32_t upTo = changes & ((2u << at) - 1);
            if (upTo) start = k + Highest(upTo);
            loud = k + at;
            return start;
        }
        if (changes) start = k + Highest(changes);
    }
    for (; k < n; ++k) {
        const uint32_t neg = x[k] < 0 ? 1u : 0u;
        if (neg != before) start = k;
        before = neg;
        if (Magnitude(x[k]) >= above.t) {
            loud = k;
            return start;
        }
    }
    loud = n;
    return start;
}

// ---- gains ----------------------------------------------------------------

#ifdef QV_SSE2
// Eight 16-bit samples times gains of at most unity (GainQ20), each product
// shifted right by 20. A gain g is gh * 2^16 + gl with gl in 0..65535: then
// x * g >> 20 is (x * gh + (x * gl >> 16)) >> 4 exactly, and the result fits
// 16 bits. x * gl >> 16 is the unsigned high half less gl for a negative x;
// x * gh + h comes from one multiply-add of the pairs (x, h) and (gh, 1).
// gl holds the eight gains' low halves; ghA and ghB the pairs (gh, 1) of
// samples 0-3 and 4-7.
inline __m128i MulQ20Unity(__m128i x, __m128i gl, __m128i ghA, __m128i ghB) {
    const __m128i h = _mm_sub_epi16(_mm_mulhi_epu16(x, gl), _mm_and_si128(_mm_srai_epi16(x, 15), gl));
    const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(x, h), ghA);
    const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(x, h), ghB);
    return _mm_packs_epi32(_mm_srai_epi32(a, 4), _mm_srai_epi32(b, 4));
}
// The pairs (gh, 1) of four 32-bit gains.
inline __m128i HighAndOne(__m128i g) { return _mm_or_si128(_mm_srli_epi32(g, 16), _mm_set1_epi32(0x10000)); }
#endif

// Whether every gain of a walk from gain by delta over n samples (n >= 1)
// lies within 0..unity; the walk then never wraps.
inline bool WithinUnity(uint32_t gain, uint32_t delta, uint32_t n) {
    const int64_t last = int64_t{gain} + int64_t{static_cast<int32_t>(delta)} * (n - 1);
    return gain <= kGainUnityQ20 && last >= 0 && last <= kGainUnityQ20;
}

// n samples of a row times one gain (GainQ20 rule).
template <typename S>
inline void Scale(S* x, uint32_t n, uint32_t gain) {
    uint32_t i = 0;
#ifdef QV_SSE2
    if constexpr (sizeof(S) == 2) {
        if (gain <= kGainUnityQ20) {
            const __m128i gl = _mm_set1_epi16(static_cast<int16_t>(gain & 0xFFFF));
            const __m128i gh = HighAndOne(_mm_set1_epi32(static_cast<int32_t>(gain)));
            for (; i + 8 <= n; i += 8) Store(x + i, MulQ20Unity(Load(x + i), gl, gh, gh));
        }
    } else {
        const __m128i g = _mm_set1_epi32(static_cast<int32_t>(gain));
        for (; i + 4 <= n; i += 4) Store(x + i, lanes::MulShift<20>(Load(x + i), g));
    }
#endif
    for (; i < n; ++i) x[i] = ScaleQ20(x[i], gain);
}

// n samples of a row times a gain that moves by delta (wrapping in 32 bits)
// after each sample; returns the gain after the last step.
template <typename S>
inline uint32_t Ramp(S* x, uint32_t n, uint32_t gain, uint32_t delta) {
    uint32_t i = 0;
#ifdef QV_SSE2
    if constexpr (sizeof(S) == 2) {
        if (n >= 8 && WithinUnity(gain, delta, n)) {
            const __m128i d8 = _mm_set1_epi32(static_cast<int32_t>(8 * delta));
            __m128i gA = _mm_set_epi32(static_cast<int32_t>(gain + 3 * delta), static_cast<int32_t>(gain + 2 * delta),
                               static_cast<int32_t>(gain + delta), static_cast<int32_t>(gain));
            __m128i gB = _mm_add_epi32(gA, _mm_set1_epi32(static_cast<int32_t>(4 * delta)));
            __m128i gl = _mm_set_epi16(static_cast<int16_t>(gain + 7 * delta), static_cast<int16_t>(gain + 6 * delta),
                                       static_cast<int16_t>(gain + 5 * delta), static_cast<int16_t>(gain + 4 * delta),
                                       static_cast<int16_t>(gain + 3 * delta), static_cast<int16_t>(gain + 2 * delta),
                                       static_cast<int16_t>(gain + delta), static_cast<int16_t>(gain));
            const __m128i dl = _mm_set1_epi16(static_cast<int16_t>(8 * delta));
            for (; i + 8 <= n; i += 8) {
                Store(x + i, MulQ20Unity(Load(x + i), gl, HighAndOne(gA), HighAndOne(gB)));
                gA = _mm_add_epi32(gA, d8);
                gB = _mm_add_epi32(gB, d8);
                gl = _mm_add_epi16(gl, dl);
            }
            gain += i * delta;
        }
    } else {
        if (n >= 4) {
            __m128i g = _mm_set_epi32(static_cast<int32_t>(gain + 3 * delta), static_cast<int32_t>(gain + 2 * delta),
                                      static_cast<int32_t>(gain + delta), static_cast<int32_t>(gain));
            const __m128i d4 = _mm_set1_epi32(static_cast<int32_t>(4 * delta));
            for (; i + 4 <= n; i += 4) {
                Store(x + i, lanes::MulShift<20>(Load(x + i), g));
                g = _mm_add_epi32(g, d4);
            }
            gain += i * delta;
        }
    }
#endif
    for (; i < n; ++i, gain += delta) x[i] = ScaleQ20(x[i], gain);
    return gain;
}

}  // namespace rows

}  // namespace qv
