// The integer arithmetic every stage shares: the per-width facts of the two
// sample formats and one helper per multiplication rule.
//
// Nothing here saturates. A product that leaves the sample range keeps only
// the bits its sample type can hold: 16-bit samples keep the low 16 bits,
// 32-bit words keep the low 32 bits, so 24-bit audio may grow past its full
// scale unclipped. That wrap-around is how the effect has always behaved.
#pragma once
#include <cstdint>

#include "state/dsp_state.h"
#include "state/sample_format.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QV_SSE2 1
#endif

namespace qv {

// Per-width facts: int16_t for 16-bit samples, int32_t for 24-bit values in
// 32-bit words.
template <typename S>
struct SampleTraits;

template <>
struct SampleTraits<int16_t> {
    static constexpr SampleFormat kFormat = SampleFormat::k16Bit;
    static constexpr uint32_t kFrameBytes = FrameBytesOf(kFormat);
    static constexpr int kEqInShift = 8;    // key-filter input x0 = sample * 256
    static constexpr int kEqOutShift = 13;  // key-filter output y0 = sample * 8192
    // One send added into a bus sample: summed at full width, held within
    // -32767..32767 (so -32768 never results).
    static int16_t BusSum(int16_t bus, int16_t key) {
        int32_t sum = int32_t{bus} + int32_t{key};
        if (sum > 32767) sum = 32767;
        if (sum < -32767) sum = -32767;
        return static_cast<int16_t>(sum);
    }
};

template <>
struct SampleTraits<int32_t> {
    static constexpr SampleFormat kFormat = SampleFormat::k24Bit;
    static constexpr uint32_t kFrameBytes = FrameBytesOf(kFormat);
    static constexpr int kEqInShift = 0;
    static constexpr int kEqOutShift = 5;  // y0 = sample * 32
    // 32-bit sends add as plain words and wrap around; nothing saturates.
    static int32_t BusSum(int32_t bus, int32_t key) {
        return static_cast<int32_t>(static_cast<uint32_t>(bus) + static_cast<uint32_t>(key));
    }
};

static_assert(SampleTraits<int16_t>::kFrameBytes == 2 * sizeof(int16_t));
static_assert(SampleTraits<int32_t>::kFrameBytes == 2 * sizeof(int32_t));

// Runs body.template operator()<S>() with the sample type S of `format`:
// the one place where a buffer's format picks the code for its width.
template <class Body>
inline void ForSampleType(SampleFormat format, Body&& body) {
    if (IsWide(format))
        body.template operator()<int32_t>();
    else
        body.template operator()<int16_t>();
}

// GainQ20 rule: signed 64-bit product of the sample and the gain, shifted
// right arithmetically by 20 (toward minus infinity), low 16 or 32 bits kept.
// Fits without loss for gains up to unity; above unity it may wrap.
template <typename S>
inline S ScaleQ20(S x, uint32_t gain) {
    return static_cast<S>((int64_t{x} * int64_t{gain}) >> 20);
}

// Q15 normalize rule: the same with a Q15 gain (0x8000 unity) and a shift of 15.
template <typename S>
inline S ScaleQ15(S x, uint32_t gain) {
    return static_cast<S>((int64_t{x} * int64_t{gain}) >> 15);
}

// The GainQ20 that takes a level to a lower one: num * 2^20 / den truncated,
// for num <= den and den > 0 (the limiter's ceiling over a run's peak, the
// compressor's threshold over its divisor), so the result lies within
// 0..unity. The dividend has up to 52 bits and the quotient at most 21.
// x86-64 divides the 64-bit dividend in one instruction; the 32-bit build
// would call the runtime's 64-by-64-bit division for it, once per loud run,
// so there one divl divides edx:eax by the 32-bit divisor. divl is exact
// whenever the quotient fits 32 bits, that is when the high word num >> 12 is
// below den, which num <= den with den > 0 guarantees (it faults otherwise).
inline uint32_t RatioQ20(uint32_t num, uint32_t den) {
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "0"(num << 20), "1"(num >> 12), "rm"(den) : "cc");
    return q;
#else
    return static_cast<uint32_t>((uint64_t{num} << 20) / den);
#endif
}

// Block forms of ScaleQ20 and ScaleQ15 over interleaved stereo frames. Each
// sample gets exactly the result of the one-sample rule: the 64-bit product
// of the sample, widened to 32 bits, and the unsigned gain is taken as the
// unsigned product of the sample's 32-bit pattern and the gain, less the gain
// times 2^32 where the sample is negative; of the product shifted right by
// Shift only bits Shift..Shift+31 are kept, which an arithmetic and a logical
// shift agree on.
namespace lanes {

#ifdef QV_SSE2
// Four 32-bit words times their own gains (lane k by lane k of g), each
// product shifted right by Shift, low 32 bits kept.
template <int Shift>
inline __m128i MulShift(__m128i v, __m128i g) {
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, g), Shift);
    const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), _mm_srli_epi64(g, 32)), 32 - Shift);
    const __m128i r = _mm_or_si128(_mm_and_si128(even, low), _mm_andnot_si128(low, odd));
    const __m128i borrow = _mm_and_si128(_mm_srai_epi32(v, 31), _mm_slli_epi32(g, 32 - Shift));
    return _mm_sub_epi32(r, borrow);
}
// 16-bit samples widened to 32-bit lanes and back (the low 16 bits kept).
inline __m128i WidenLow(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHigh(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }
inline __m128i Low16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
inline __m128i Narrow(__m128i a, __m128i b) { return _mm_packs_epi32(Low16(a), Low16(b)); }
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Eight 16-bit samples at once. A gain splits as hi * 2^15 + lo with lo in
// 0..32767, so x * gain >> 15 is x * hi + (x * lo >> 15) exactly, and the
// low 16 bits of that need only the low 16 bits of hi. The 16-bit lanes hold
// the pair of gains (left, right) over and over.
struct Gains16 {
    __m128i lo, hi;
    Gains16(uint32_t left, uint32_t right) {
        lo = _mm_set1_epi32(static_cast<int32_t>((left & 0x7FFF) | (right & 0x7FFF) << 16));
        hi = _mm_set1_epi32(static_cast<int32_t>(((left >> 15) & 0xFFFF) | ((right >> 15) & 0xFFFF) << 16));
    }
};
// x * gain >> 15, low 16 bits: any gain.
inline __m128i MulShift15(__m128i x, const Gains16& g) {
    const __m128i a =
        _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(x, g.lo), 1), _mm_srli_epi16(_mm_mullo_epi16(x, g.lo), 15));
    return _mm_add_epi16(_mm_mullo_epi16(x, g.hi), a);
}
// x * gain >> 20, low 16 bits: (x * hi + (x * lo >> 15)) >> 5 in 32 bits,
// which holds x * hi while hi stays below 2^15 (gains below 2^30).
inline bool Fits20(uint32_t gain) { return gain < (1u << 30); }
inline __m128i MulShift20(__m128i x, const Gains16& g) {
    const __m128i aLo = _mm_mullo_epi16(x, g.lo), aHi = _mm_mulhi_epi16(x, g.lo);
    const __m128i bLo = _mm_mullo_epi16(x, g.hi), bHi = _mm_mulhi_epi16(x, g.hi);
    const __m128i c0 = _mm_add_epi32(_mm_unpacklo_epi16(bLo, bHi), _mm_srai_epi32(_mm_unpacklo_epi16(aLo, aHi), 15));
    const __m128i c1 = _mm_add_epi32(_mm_unpackhi_epi16(bLo, bHi), _mm_srai_epi32(_mm_unpackhi_epi16(aLo, aHi), 15));
    // Bits 5..20 of c, sign-extended, so that the pack keeps them as they are.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(c0, 11), 16), _mm_srai_epi32(_mm_slli_epi32(c1, 11), 16));
}
#endif

template <int Shift, typename S>
inline S ScaleOne(S x, uint32_t gain) {
    return static_cast<S>((int64_t{x} * int64_t{gain}) >> Shift);
}

// Frames [0, frames) of x, the left samples by left, the right ones by right.
template <int Shift, typename S>
inline void ScaleFrames(S* x, uint32_t frames, uint32_t left, uint32_t right) {
    uint32_t i = 0;
#ifdef QV_SSE2
    const __m128i g = _mm_set_epi32(static_cast<int32_t>(right), static_cast<int32_t>(left),
                                    static_cast<int32_t>(right), static_cast<int32_t>(left));
    if constexpr (sizeof(S) == 2) {
        const Gains16 g16(left, right);
        if constexpr (Shift == 15) {
            for (; i + 4 <= frames; i += 4) Store(x + 2 * i, MulShift15(Load(x + 2 * i), g16));
        } else if (Fits20(left) && Fits20(right)) {
            for (; i + 4 <= frames; i += 4) Store(x + 2 * i, MulShift20(Load(x + 2 * i), g16));
        } else {
            for (; i + 4 <= frames; i += 4) {
                const __m128i v = Load(x + 2 * i);
                Store(x + 2 * i, Narrow(MulShift<Shift>(WidenLow(v), g), MulShift<Shift>(WidenHigh(v), g)));
            }
        }
    } else {
        for (; i + 2 <= frames; i += 2) Store(x + 2 * i, MulShift<Shift>(Load(x + 2 * i), g));
    }
#endif
    for (; i < frames; ++i) {
        x[2 * i] = ScaleOne<Shift>(x[2 * i], left);
        x[2 * i + 1] = ScaleOne<Shift>(x[2 * i + 1], right);
    }
}

}  // namespace lanes

// Whether every gain of a walk from gain by delta (taken as signed) over n
// samples, n >= 1, lies within 0..unity; such a walk never wraps.
inline bool WalkWithinUnity(uint32_t gain, uint32_t delta, uint32_t n) {
    const int64_t last = int64_t{gain} + int64_t{static_cast<int32_t>(delta)} * (n - 1);
    return gain <= kUnityQ20 && last >= 0 && last <= kUnityQ20;
}

// Q27 filter-coefficient product: a 32-bit filter value times a Q27
// coefficient as a signed 64-bit product, shifted right arithmetically by
// Shift (22 for the numerator term, 27 for the feedback terms); the low 32
// bits are kept.
template <int Shift>
inline int32_t FilterProductQ27(int32_t v, int32_t coef) {
    return static_cast<int32_t>((int64_t{v} * int64_t{coef}) >> Shift);
}

// Plain 32-bit two's-complement arithmetic for the filter's sums: they wrap.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The magnitude of a sample, widened to 32 bits first: a 16-bit -32768 reads
// 32768. The negation is 32-bit, so the most negative 32-bit word stays
// negative and never counts as loud against a threshold or a peak. (Find
// peaks ranks half-waves by height instead, dsp/half_waves.h, where that word
// is the highest of all.)
template <typename S>
inline int32_t Magnitude(S x) {
    int32_t v = x;
    return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
}

// The plug-in formats' float edges: a float sample as a 24-bit word, x * 2^23
// rounded to nearest (in the processor's rounding mode, to even as hosts
// leave it), clamped to -2^23 .. 2^23 - 1, NaN taken as 0; and a word back,
// w / 2^23, exactly. The vector sets' FloatsToWords and WordsToFloats give the
// same, many samples at a time.
inline int32_t WordOfFloat(float x) {
    float v = x * 8388608.0f;  // exact: a power of two
    if (!(v == v)) v = 0.0f;
    v = v < -8388608.0f ? -8388608.0f : v;
    v = v > 8388607.0f ? 8388607.0f : v;
    return _mm_cvtss_si32(_mm_set_ss(v));
}
inline float FloatOfWord(int32_t w) { return static_cast<float>(w) * (1.0f / 8388608.0f); }

}  // namespace qv
