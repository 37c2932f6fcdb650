// The AVX2 vector set: the same functions as Sse2 (dsp/simd_sse2.h) on
// 256-bit registers, with the signed 32-bit products AVX2 has. Included only
// by dsp/avx2.cpp, after it switches the compiler to AVX2 for what follows.
//
// Every function gives exactly the result of the one-sample rules in
// fixed_point.h, sample by sample.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/key_filter.h"
#include "dsp/output_gains.h"

namespace qv {

struct Avx2 {
    static __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

    // ---- splitting and interleaving ----

    template <typename S>
    static void Split(const S* x, uint32_t frames, S* left, S* right) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            for (; i + 16 <= frames; i += 16) {
                const __m256i a = Load(x + 2 * i), b = Load(x + 2 * i + 16);
                // The packs work within 128-bit halves: frames 0-3, 8-11, 4-7, 12-15.
                const __m256i l = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                                     _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
                const __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
                Store(left + i, _mm256_permute4x64_epi64(l, _MM_SHUFFLE(3, 1, 2, 0)));
                Store(right + i, _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0)));
            }
        } else {
            for (; i + 8 <= frames; i += 8) {
                const __m256 a = _mm256_castsi256_ps(Load(x + 2 * i)), b = _mm256_castsi256_ps(Load(x + 2 * i + 8));
                const __m256i l = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
                const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
                Store(left + i, _mm256_permute4x64_epi64(l, _MM_SHUFFLE(3, 1, 2, 0)));
                Store(right + i, _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0)));
            }
        }
        for (; i < frames; ++i) {
            left[i] = x[2 * i];
            right[i] = x[2 * i + 1];
        }
    }

    template <typename S>
    static void Merge(const S* left, const S* right, uint32_t frames, S* x) {
        constexpr uint32_t kStep = 32 / sizeof(S);
        uint32_t i = 0;
        for (; i + kStep <= frames; i += kStep) {
            const __m256i l = _mm256_permute4x64_epi64(Load(left + i), _MM_SHUFFLE(3, 1, 2, 0));
            const __m256i r = _mm256_permute4x64_epi64(Load(right + i), _MM_SHUFFLE(3, 1, 2, 0));
            if constexpr (sizeof(S) == 2) {
                Store(x + 2 * i, _mm256_unpacklo_epi16(l, r));
                Store(x + 2 * i + kStep, _mm256_unpackhi_epi16(l, r));
            } else {
                Store(x + 2 * i, _mm256_unpacklo_epi32(l, r));
                Store(x + 2 * i + kStep, _mm256_unpackhi_epi32(l, r));
            }
        }
        for (; i < frames; ++i) {
            x[2 * i] = left[i];
            x[2 * i + 1] = right[i];
        }
    }

    // Merge, each sample taking the output stages' gains on the way
    // (dsp/output_gains.h).
    template <typename S>
    static void MergeOut(const S* left, const S* right, uint32_t frames, S* x, const OutputGains& g) {
        ForOutputStages(g, [&]<bool Level, bool Norm>() {
            if constexpr (Level || Norm)
                MergeOutWith<Level, Norm>(left, right, frames, x, g);
            else
                Merge(left, right, frames, x);
        });
    }
    template <bool Level, bool Norm, typename S>
    static void MergeOutWith(const S* left, const S* right, uint32_t frames, S* x, const OutputGains& g) {
        constexpr uint32_t kStep = 32 / sizeof(S);
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            // Levels from 2^30 on take the frame by frame rule.
            if (!Level || lanes::Fits20(g.level)) {
                const Gains16 level(g.level, g.level), normL(g.norm[0], g.norm[0]), normR(g.norm[1], g.norm[1]);
                for (; i + kStep <= frames; i += kStep) {
                    const __m256i l = OutOf16<Level, Norm>(Load(left + i), level, normL);
                    const __m256i r = OutOf16<Level, Norm>(Load(right + i), level, normR);
                    StorePairs16(x + 2 * i, l, r);
                }
            }
        } else {
            const __m256i level = _mm256_set1_epi32(static_cast<int32_t>(g.level));
            const __m256i normL = _mm256_set1_epi32(static_cast<int32_t>(g.norm[0]));
            const __m256i normR = _mm256_set1_epi32(static_cast<int32_t>(g.norm[1]));
            if ((!Level || Small(g.level)) && (!Norm || (Small(g.norm[0]) && Small(g.norm[1])))) {
                for (; i + kStep <= frames; i += kStep) {
                    const __m256i l = OutOf32<Level, Norm, true>(Load(left + i), level, normL);
                    const __m256i r = OutOf32<Level, Norm, true>(Load(right + i), level, normR);
                    StorePairs32(x + 2 * i, l, r);
                }
            } else {
                for (; i + kStep <= frames; i += kStep) {
                    const __m256i l = OutOf32<Level, Norm, false>(Load(left + i), level, normL);
                    const __m256i r = OutOf32<Level, Norm, false>(Load(right + i), level, normR);
                    StorePairs32(x + 2 * i, l, r);
                }
            }
        }
        for (; i < frames; ++i) {
            x[2 * i] = OutputSample(left[i], g, 0);
            x[2 * i + 1] = OutputSample(right[i], g, 1);
        }
    }

    // ---- the plug-in formats' float edges (fixed_point.h WordOfFloat) ----

    // Eight floats as 24-bit words.
    static __m256i WordsOf(__m256 v) {
        v = _mm256_mul_ps(v, _mm256_set1_ps(8388608.0f));
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));  // NaN: 0
        return _mm256_cvtps_epi32(
            _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-8388608.0f)), _mm256_set1_ps(8388607.0f)));
    }
    static void FloatsToWords(const float* left, const float* right, uint32_t frames, int32_t* x) {
        uint32_t i = 0;
        for (; i + 8 <= frames; i += 8) {
            const __m256i l = WordsOf(_mm256_loadu_ps(left + i)), r = WordsOf(_mm256_loadu_ps(right + i));
            // The unpacks work within 128-bit halves: frames 0-1, 4-5 and 2-3, 6-7.
            const __m256i a = _mm256_unpacklo_epi32(l, r), b = _mm256_unpackhi_epi32(l, r);
            Store(x + 2 * i, _mm256_permute2x128_si256(a, b, 0x20));
            Store(x + 2 * i + 8, _mm256_permute2x128_si256(a, b, 0x31));
        }
        for (; i < frames; ++i) {
            x[2 * i] = WordOfFloat(left[i]);
            x[2 * i + 1] = WordOfFloat(right[i]);
        }
    }
    static void WordsToFloats(const int32_t* x, uint32_t frames, float* left, float* right) {
        const __m256 unit = _mm256_set1_ps(1.0f / 8388608.0f);
        uint32_t i = 0;
        for (; i + 8 <= frames; i += 8) {
            const __m256 a = _mm256_castsi256_ps(Load(x + 2 * i)), b = _mm256_castsi256_ps(Load(x + 2 * i + 8));
            const __m256i l = _mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
            const __m256i r = _mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0));
            _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_cvtepi32_ps(l), unit));
            _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_cvtepi32_ps(r), unit));
        }
        for (; i < frames; ++i) {
            left[i] = FloatOfWord(x[2 * i]);
            right[i] = FloatOfWord(x[2 * i + 1]);
        }
    }

    // The members dsp/float_rows.h writes its loops with: eight words at
    // once, made from floats or turned into them, and a gain in every lane;
    // gains below 2^31 have the shorter product (MulShiftSmall).
    static constexpr uint32_t kWordLanes = 8;
    static constexpr bool kSmallProducts = true;
    static __m256i WordsOfFloats(const float* p) { return WordsOf(_mm256_loadu_ps(p)); }
    static void StoreFloats(float* p, __m256i words) {
        _mm256_storeu_ps(p, _mm256_mul_ps(_mm256_cvtepi32_ps(words), _mm256_set1_ps(1.0f / 8388608.0f)));
    }
    static __m256i Gain(uint32_t g) { return _mm256_set1_epi32(static_cast<int32_t>(g)); }

    // ---- masks over a block ----

    static constexpr uint32_t kBlock = 32;

    // Thirty-two 0 / all-ones 16-bit or 32-bit lanes to a mask in order.
    static uint32_t MaskOf(__m256i a, __m256i b) {
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0))));
    }
    static uint32_t MaskOf(__m256i a, __m256i b, __m256i c, __m256i d) {
        const __m256i p = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))));
    }

    static uint32_t NegativeMask(const int16_t* p) { return MaskOf(Load(p), Load(p + 16)); }
    static uint32_t NegativeMask(const int32_t* p) { return MaskOf(Load(p), Load(p + 8), Load(p + 16), Load(p + 24)); }

    // Whether a sample of a 32-bit block has the polarity other than
    // Negative's: the sign bits of all of them together, without the mask's
    // packing.
    template <bool Negative>
    static bool OtherSignIn(__m256i a, __m256i b, __m256i c, __m256i d) {
        const __m256i v = Negative ? _mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d))
                                   : _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        const int signs = _mm256_movemask_ps(_mm256_castsi256_ps(v));
        return Negative ? signs != 0xFF : signs != 0;
    }
    // The samples of the block with the polarity other than Negative's: a
    // 16-bit block's mask takes one pack, a 32-bit block's is taken only
    // once the test above finds one.
    template <bool Negative>
    static uint32_t OtherSignMask(const int16_t* p) {
        const uint32_t m = NegativeMask(p);
        return Negative ? ~m : m;
    }
    template <bool Negative>
    static uint32_t OtherSignMask(const int32_t* p) {
        if (!OtherSignIn<Negative>(Load(p), Load(p + 8), Load(p + 16), Load(p + 24))) return 0;
        const uint32_t m = NegativeMask(p);
        return Negative ? ~m : m;
    }

    template <typename S>
    struct Above;

    static uint32_t ReachMask(const int16_t* p, uint32_t u);
    static uint32_t ReachMask(const int32_t* p, uint32_t u) {
        // abs keeps 0x80000000, the largest height; the sign flips
        // make the signed comparison an unsigned one.
        const __m256i flip = _mm256_set1_epi32(INT32_MIN);
        const __m256i edge = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int32_t>(u - 1)), flip);
        const __m256i a = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_abs_epi32(Load(p)), flip), edge);
        const __m256i b = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_abs_epi32(Load(p + 8)), flip), edge);
        const __m256i c = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_abs_epi32(Load(p + 16)), flip), edge);
        const __m256i d = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_abs_epi32(Load(p + 24)), flip), edge);
        return MaskOf(a, b, c, d);
    }

    // ---- the largest magnitude over a run ----

    template <bool Negative>
    static bool PeakBlocks(const int16_t* x, uint32_t& i, uint32_t n, int32_t& best) {
        if (i + kBlock > n) return false;
        __m256i acc = _mm256_setzero_si256();
        bool ended = false;
        for (; i + kBlock <= n; i += kBlock) {
            __m256i a = Load(x + i), b = Load(x + i + 16);
            const uint32_t m = MaskOf(a, b);
            const uint32_t other = Negative ? ~m : m;
            if (other) {
                const uint32_t k = static_cast<uint32_t>(__builtin_ctz(other));
                a = KeepBelow16(a, k, 0);
                b = KeepBelow16(b, k, 16);
                i += k;
                ended = true;
            }
            acc = Negative ? _mm256_min_epi16(acc, _mm256_min_epi16(a, b))
                           : _mm256_max_epi16(acc, _mm256_max_epi16(a, b));
            if (ended) break;
        }
        __m128i v = _mm256_castsi256_si128(acc), h = _mm256_extracti128_si256(acc, 1);
        const int16_t e = Extreme16<Negative>(Negative ? _mm_min_epi16(v, h) : _mm_max_epi16(v, h));
        const int32_t m = Negative ? Magnitude(e) : int32_t{e};
        if (m > best) best = m;
        return ended;
    }
    template <bool Negative>
    static bool PeakBlocks(const int32_t* x, uint32_t& i, uint32_t n, int32_t& best) {
        if (i + kBlock > n) return false;
        // Magnitudes are the 32-bit negation of a negative run's samples, so
        // the most negative word stays the smallest lane value and never
        // wins; lanes past the run's end read as 0. Blocks within the run
        // take no mask; the block where it ends is taken again below.
        __m256i acc = _mm256_setzero_si256();
        for (; i + kBlock <= n; i += kBlock) {
            const __m256i a = Load(x + i), b = Load(x + i + 8), c = Load(x + i + 16), d = Load(x + i + 24);
            if (OtherSignIn<Negative>(a, b, c, d)) break;
            acc = _mm256_max_epi32(
                acc, _mm256_max_epi32(_mm256_max_epi32(MagnitudesOf<Negative>(a), MagnitudesOf<Negative>(b)),
                                      _mm256_max_epi32(MagnitudesOf<Negative>(c), MagnitudesOf<Negative>(d))));
        }
        const bool ended = i + kBlock <= n;
        if (ended) {
            const __m256i a = Load(x + i), b = Load(x + i + 8), c = Load(x + i + 16), d = Load(x + i + 24);
            const uint32_t m = MaskOf(a, b, c, d);
            const uint32_t k = static_cast<uint32_t>(__builtin_ctz(Negative ? ~m : m));
            const __m256i ab = _mm256_max_epi32(KeepBelow32(MagnitudesOf<Negative>(a), k, 0),
                                                KeepBelow32(MagnitudesOf<Negative>(b), k, 8));
            const __m256i cd = _mm256_max_epi32(KeepBelow32(MagnitudesOf<Negative>(c), k, 16),
                                                KeepBelow32(MagnitudesOf<Negative>(d), k, 24));
            acc = _mm256_max_epi32(acc, _mm256_max_epi32(ab, cd));
            i += k;
        }
        __m128i r = _mm_max_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        r = _mm_max_epi32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2)));
        r = _mm_max_epi32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t m = _mm_cvtsi128_si32(r);
        if (m > best) best = m;
        return ended;
    }
    // The magnitudes of one polarity's words (Magnitude): a negative run's
    // negated in 32 bits.
    template <bool Negative>
    static __m256i MagnitudesOf(__m256i v) {
        return Negative ? _mm256_sub_epi32(_mm256_setzero_si256(), v) : v;
    }

    template <bool Negative>
    static int32_t BlockExtreme(const int16_t* p) {
        const __m256i a = Load(p), b = Load(p + 16);
        const __m256i w = Negative ? _mm256_min_epi16(a, b) : _mm256_max_epi16(a, b);
        const __m128i lo = _mm256_castsi256_si128(w), hi = _mm256_extracti128_si256(w, 1);
        return Extreme16<Negative>(Negative ? _mm_min_epi16(lo, hi) : _mm_max_epi16(lo, hi));
    }
    template <bool Negative>
    static int32_t BlockExtreme(const int32_t* p) {
        const __m256i a = Load(p), b = Load(p + 8), c = Load(p + 16), d = Load(p + 24);
        const __m256i w = Negative ? _mm256_min_epi32(_mm256_min_epi32(a, b), _mm256_min_epi32(c, d))
                                   : _mm256_max_epi32(_mm256_max_epi32(a, b), _mm256_max_epi32(c, d));
        const __m128i lo = _mm256_castsi256_si128(w), hi = _mm256_extracti128_si256(w, 1);
        __m128i v = Negative ? _mm_min_epi32(lo, hi) : _mm_max_epi32(lo, hi);
        const __m128i h = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        v = Negative ? _mm_min_epi32(v, h) : _mm_max_epi32(v, h);
        const __m128i q = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = Negative ? _mm_min_epi32(v, q) : _mm_max_epi32(v, q);
        return _mm_cvtsi128_si32(v);
    }
    static uint32_t EqualMask(const int16_t* p, int32_t e) {
        const __m256i v = _mm256_set1_epi16(static_cast<int16_t>(e));
        return MaskOf(_mm256_cmpeq_epi16(Load(p), v), _mm256_cmpeq_epi16(Load(p + 16), v));
    }
    static uint32_t EqualMask(const int32_t* p, int32_t e) {
        const __m256i v = _mm256_set1_epi32(e);
        return MaskOf(_mm256_cmpeq_epi32(Load(p), v), _mm256_cmpeq_epi32(Load(p + 8), v),
                      _mm256_cmpeq_epi32(Load(p + 16), v), _mm256_cmpeq_epi32(Load(p + 24), v));
    }

    // ---- gains ----

    template <typename S>
    static void Scale(S* x, uint32_t n, uint32_t gain) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            if (gain <= kUnityQ20) {
                const __m256i gl = _mm256_set1_epi16(static_cast<int16_t>(gain & 0xFFFF));
                const __m256i gh = HighAndOne(_mm256_set1_epi32(static_cast<int32_t>(gain)));
                for (; i + 16 <= n; i += 16) Store(x + i, MulQ20Unity(Load(x + i), gl, gh, gh));
            }
        } else {
            const __m256i g = _mm256_set1_epi32(static_cast<int32_t>(gain));
            if (Small(gain))
                for (; i + 8 <= n; i += 8) Store(x + i, MulShiftSmall<20>(Load(x + i), g));
            else
                for (; i + 8 <= n; i += 8) Store(x + i, MulShift<20>(Load(x + i), g));
        }
        for (; i < n; ++i) x[i] = ScaleQ20(x[i], gain);
    }

    template <typename S>
    static uint32_t Ramp(S* x, uint32_t n, uint32_t gain, uint32_t delta) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            if (n >= 16 && WalkWithinUnity(gain, delta, n)) {
                // The multiply-add halves hold samples 0-3 and 8-11 (gA) and
                // 4-7 and 12-15 (gB).
                auto at = [&](uint32_t k) { return static_cast<int32_t>(gain + k * delta); };
                __m256i gA = _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(8), at(9), at(10), at(11));
                __m256i gB = _mm256_setr_epi32(at(4), at(5), at(6), at(7), at(12), at(13), at(14), at(15));
                __m256i gl = _mm256_setr_epi16(
                    static_cast<int16_t>(at(0)), static_cast<int16_t>(at(1)), static_cast<int16_t>(at(2)),
                    static_cast<int16_t>(at(3)), static_cast<int16_t>(at(4)), static_cast<int16_t>(at(5)),
                    static_cast<int16_t>(at(6)), static_cast<int16_t>(at(7)), static_cast<int16_t>(at(8)),
                    static_cast<int16_t>(at(9)), static_cast<int16_t>(at(10)), static_cast<int16_t>(at(11)),
                    static_cast<int16_t>(at(12)), static_cast<int16_t>(at(13)), static_cast<int16_t>(at(14)),
                    static_cast<int16_t>(at(15)));
                const __m256i d16 = _mm256_set1_epi32(static_cast<int32_t>(16 * delta));
                const __m256i dl = _mm256_set1_epi16(static_cast<int16_t>(16 * delta));
                for (; i + 16 <= n; i += 16) {
                    Store(x + i, MulQ20Unity(Load(x + i), gl, HighAndOne(gA), HighAndOne(gB)));
                    gA = _mm256_add_epi32(gA, d16);
                    gB = _mm256_add_epi32(gB, d16);
                    gl = _mm256_add_epi16(gl, dl);
                }
                gain += i * delta;
            }
        } else if (n >= 8) {
            __m256i g = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(gain)),
                                         _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                            _mm256_set1_epi32(static_cast<int32_t>(delta))));
            const __m256i d8 = _mm256_set1_epi32(static_cast<int32_t>(8 * delta));
            if (WalkWithinUnity(gain, delta, n)) {
                for (; i + 8 <= n; i += 8) {
                    Store(x + i, MulShiftSmall<20>(Load(x + i), g));
                    g = _mm256_add_epi32(g, d8);
                }
            } else {
                for (; i + 8 <= n; i += 8) {
                    Store(x + i, MulShift<20>(Load(x + i), g));
                    g = _mm256_add_epi32(g, d8);
                }
            }
            gain += i * delta;
        }
        for (; i < n; ++i, gain += delta) x[i] = ScaleQ20(x[i], gain);
        return gain;
    }

    template <int Shift, typename S>
    static void ScaleFrames(S* x, uint32_t frames, uint32_t left, uint32_t right) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            const Gains16 g(left, right);
            if (Shift == 15 || (lanes::Fits20(left) && lanes::Fits20(right))) {
                for (; i + 8 <= frames; i += 8) Store(x + 2 * i, MulShiftPairs<Shift>(Load(x + 2 * i), g));
            }
        } else {
            const __m256i g = Pairs(left, right);
            if (Small(left) && Small(right))
                for (; i + 4 <= frames; i += 4) Store(x + 2 * i, MulShiftSmall<Shift>(Load(x + 2 * i), g));
            else
                for (; i + 4 <= frames; i += 4) Store(x + 2 * i, MulShift<Shift>(Load(x + 2 * i), g));
        }
        lanes::ScaleFrames<Shift>(x + 2 * i, frames - i, left, right);
    }

    template <typename S>
    static void ScaleFramesTwice(S* x, uint32_t frames, uint32_t level, uint32_t left, uint32_t right) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            if (lanes::Fits20(level)) {
                const Gains16 l16(level, level), n16(left, right);
                for (; i + 8 <= frames; i += 8)
                    Store(x + 2 * i, MulShiftPairs<15>(MulShiftPairs<20>(Load(x + 2 * i), l16), n16));
            }
        } else {
            const __m256i l = _mm256_set1_epi32(static_cast<int32_t>(level)), g = Pairs(left, right);
            if (Small(level) && Small(left) && Small(right))
                for (; i + 4 <= frames; i += 4)
                    Store(x + 2 * i, MulShiftSmall<15>(MulShiftSmall<20>(Load(x + 2 * i), l), g));
            else
                for (; i + 4 <= frames; i += 4) Store(x + 2 * i, MulShift<15>(MulShift<20>(Load(x + 2 * i), l), g));
        }
        for (; i < frames; ++i) {
            x[2 * i] = ScaleQ15(ScaleQ20(x[2 * i], level), left);
            x[2 * i + 1] = ScaleQ15(ScaleQ20(x[2 * i + 1], level), right);
        }
    }

    // ---- the key filter ----

    // Each section keeps both channels in the two 64-bit lanes of a register
    // (the high halves of the lanes unused): the signed 32-by-32-bit products
    // with 64-bit results come from one instruction per term. With both
    // sections on, one 256-bit register holds all four recursions, Eq Hi two
    // frames behind Eq Lo: Eq Hi takes what Eq Lo gave two frames before, so
    // that passing it on never waits on the frame just computed. The first
    // two frames' Eq Lo steps and the last two frames' Eq Hi steps go sample
    // by sample.
    template <bool Lo, bool Hi, class K>
    static void FilterKey(const K key, uint32_t frames, KeyFilterState& f) {
        if constexpr (Lo && Hi) {
            if (frames < 3) return FilterKeyFrames<true, true>(key, 0, frames, f);
            FilterKeyFrames<true, false>(key, 0, 2, f);
            FilterBothSkewed(key, frames, f);
            FilterKeyFrames<false, true>(key, frames - 2, frames, f);
        } else {
            FilterOne<Lo>(key, frames, f);
        }
    }

    // Frames 2..frames-1 through Eq Lo and frames 0..frames-3 through Eq Hi;
    // Eq Lo's output of the last two frames is left in the KeyBuffer for
    // their Eq Hi steps.
    template <class K>
    static void FilterBothSkewed(const K key, uint32_t frames, KeyFilterState& f) {
        using S = typename K::Sample;
        using T = SampleTraits<S>;
        __m256i x1 = FourLanes(f.x1), x2 = FourLanes(f.x2), y1 = FourLanes(f.y1), y2 = FourLanes(f.y2);
        const __m256i alpha = _mm256_set_epi64x(f.alpha[kEqHi], f.alpha[kEqHi], f.alpha[kEqLo], f.alpha[kEqLo]);
        const __m256i beta = _mm256_set_epi64x(f.beta[kEqHi], f.beta[kEqHi], f.beta[kEqLo], f.beta[kEqLo]);
        const __m256i gamma = _mm256_set_epi64x(f.gamma[kEqHi], f.gamma[kEqHi], f.gamma[kEqLo], f.gamma[kEqLo]);
        // All ones in Eq Lo's lanes, whose numerator subtracts 2 x1.
        const __m256i lowCut = _mm256_set_epi64x(0, 0, -1, -1);
        // Eq Lo's output two frames and one frame back.
        __m128i older = LoadFrame(key, 0), old = LoadFrame(key, 1);
        for (uint32_t i = 2; i < frames; ++i) {
            const __m128i in = LoadFrame(key, i);
            const __m256i x0 =
                _mm256_slli_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(in), older, 1), T::kEqInShift);
            const __m256i twoX1 = _mm256_add_epi32(x1, x1);
            const __m256i d =
                _mm256_add_epi32(_mm256_add_epi32(x0, x2), _mm256_sub_epi32(_mm256_xor_si256(twoX1, lowCut), lowCut));
            __m256i a = _mm256_srli_epi64(_mm256_mul_epi32(d, alpha), 22);
            a = _mm256_sub_epi32(a, _mm256_srli_epi64(_mm256_mul_epi32(y2, beta), 27));
            a = _mm256_add_epi32(a, _mm256_srli_epi64(_mm256_mul_epi32(y1, gamma), 27));
            const __m256i y0 = _mm256_slli_epi32(a, 1);
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = y0;
            const __m256i out = Output<S>(y0);
            StoreFrame(key, i - 2, _mm256_extracti128_si256(out, 1));
            older = old;
            old = _mm256_castsi256_si128(out);
        }
        StoreFrame(key, frames - 2, older);
        StoreFrame(key, frames - 1, old);
        FromFourLanes(f.x1, x1);
        FromFourLanes(f.x2, x2);
        FromFourLanes(f.y1, y1);
        FromFourLanes(f.y2, y2);
    }
    // Lanes: Eq Lo left, right; Eq Hi left, right.
    static __m256i FourLanes(const int32_t (&v)[2][2]) {
        return _mm256_set_epi64x(v[kEqHi][1], v[kEqHi][0], v[kEqLo][1], v[kEqLo][0]);
    }
    static void FromFourLanes(int32_t (&v)[2][2], __m256i q) {
        v[kEqLo][0] = _mm256_extract_epi32(q, 0), v[kEqLo][1] = _mm256_extract_epi32(q, 2);
        v[kEqHi][0] = _mm256_extract_epi32(q, 4), v[kEqHi][1] = _mm256_extract_epi32(q, 6);
    }
    // The output samples of y0, their low 16 or 32 bits sign-extended.
    template <typename S>
    static __m256i Output(__m256i y0) {
        const __m256i out = _mm256_srai_epi32(y0, SampleTraits<S>::kEqOutShift);
        return sizeof(S) == 2 ? _mm256_srai_epi32(_mm256_slli_epi32(out, 16), 16) : out;
    }
    // Frame i of the key as two 32-bit values in the low halves of two
    // 64-bit lanes, and back: in the KeyBuffer the frame's two samples
    // together, in rows one from each.
    template <typename S>
    static __m128i LoadFrame(const InterleavedFrames<S>& k, uint32_t i) {
        return LoadFrame(k.key + 2 * i);
    }
    template <typename S>
    static void StoreFrame(const InterleavedFrames<S>& k, uint32_t i, __m128i v) {
        StoreFrame(k.key + 2 * i, v);
    }
    template <typename S>
    static __m128i LoadFrame(const RowFrames<S>& k, uint32_t i) {
        return _mm_set_epi64x(k.Right(i), k.Left(i));
    }
    template <typename S>
    static void StoreFrame(const RowFrames<S>& k, uint32_t i, __m128i v) {
        k.Left(i) = static_cast<S>(_mm_cvtsi128_si32(v));
        k.Right(i) = static_cast<S>(_mm_extract_epi32(v, 2));
    }
    static __m128i LoadFrame(const int16_t* p) {
        int32_t pair;
        __builtin_memcpy(&pair, p, 4);
        return _mm_cvtepi16_epi64(_mm_cvtsi32_si128(pair));
    }
    static __m128i LoadFrame(const int32_t* p) {
        return _mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static void StoreFrame(int16_t* p, __m128i v) {
        const int32_t word = _mm_cvtsi128_si32(
            _mm_shufflelo_epi16(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0)));
        __builtin_memcpy(p, &word, 4);
    }
    static void StoreFrame(int32_t* p, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)));
    }

    // One section on, both channels in one register.
    template <bool Lo, class K>
    static void FilterOne(const K key, uint32_t frames, KeyFilterState& f) {
        using S = typename K::Sample;
        using T = SampleTraits<S>;
        struct Section {
            __m128i x1, x2, y1, y2, alpha, beta, gamma;
        };
        auto load = [&](int s) {
            return Section{_mm_set_epi64x(f.x1[s][1], f.x1[s][0]),
                           _mm_set_epi64x(f.x2[s][1], f.x2[s][0]),
                           _mm_set_epi64x(f.y1[s][1], f.y1[s][0]),
                           _mm_set_epi64x(f.y2[s][1], f.y2[s][0]),
                           _mm_set1_epi64x(f.alpha[s]),
                           _mm_set1_epi64x(f.beta[s]),
                           _mm_set1_epi64x(f.gamma[s])};
        };
        auto save = [&](int s, const Section& q) {
            f.x1[s][0] = _mm_cvtsi128_si32(q.x1), f.x1[s][1] = _mm_extract_epi32(q.x1, 2);
            f.x2[s][0] = _mm_cvtsi128_si32(q.x2), f.x2[s][1] = _mm_extract_epi32(q.x2, 2);
            f.y1[s][0] = _mm_cvtsi128_si32(q.y1), f.y1[s][1] = _mm_extract_epi32(q.y1, 2);
            f.y2[s][0] = _mm_cvtsi128_si32(q.y2), f.y2[s][1] = _mm_extract_epi32(q.y2, 2);
        };
        // One step of a section; x0 and the histories hold 32-bit values in
        // the low halves of their 64-bit lanes (the high halves are unused).
        auto step = [](Section& q, __m128i x0, bool lowCut) {
            const __m128i twoX1 = _mm_add_epi32(q.x1, q.x1);
            const __m128i d = _mm_add_epi32(lowCut ? _mm_sub_epi32(x0, twoX1) : _mm_add_epi32(x0, twoX1), q.x2);
            __m128i a = _mm_srli_epi64(_mm_mul_epi32(d, q.alpha), 22);
            a = _mm_sub_epi32(a, _mm_srli_epi64(_mm_mul_epi32(q.y2, q.beta), 27));
            a = _mm_add_epi32(a, _mm_srli_epi64(_mm_mul_epi32(q.y1, q.gamma), 27));
            const __m128i y0 = _mm_slli_epi32(a, 1);
            q.x2 = q.x1;
            q.x1 = x0;
            q.y2 = q.y1;
            q.y1 = y0;
            // The output sample, its low 16 or 32 bits, sign-extended.
            const __m128i out = _mm_srai_epi32(y0, T::kEqOutShift);
            return sizeof(S) == 2 ? _mm_srai_epi32(_mm_slli_epi32(out, 16), 16) : out;
        };
        constexpr int kSection = Lo ? kEqLo : kEqHi;
        Section q = load(kSection);
        for (uint32_t i = 0; i < frames; ++i)
            StoreFrame(key, i, step(q, _mm_slli_epi32(LoadFrame(key, i), T::kEqInShift), Lo));
        save(kSection, q);
    }

    // ---- helpers ----

    // The largest (or, for a negative run, smallest) of eight 16-bit lanes.
    // The smallest of eight unsigned lanes comes from one instruction, so the
    // samples are turned into keys whose unsigned order is the one sought.
    template <bool Negative>
    static int16_t Extreme16(__m128i v) {
        const int flip = Negative ? 0x8000 : 0x7FFF;
        const __m128i key = _mm_xor_si128(v, _mm_set1_epi16(static_cast<int16_t>(flip)));
        return static_cast<int16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(key)) ^ flip);
    }

    static __m256i KeepBelow16(__m256i v, uint32_t count, int first) {
        const __m256i idx = _mm256_add_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm256_set1_epi16(static_cast<int16_t>(first)));
        return _mm256_and_si256(v, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(count)), idx));
    }
    static __m256i KeepBelow32(__m256i v, uint32_t count, int first) {
        const __m256i idx = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(first));
        return _mm256_and_si256(v, _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count)), idx));
    }

    // Sixteen 16-bit samples times gains of at most unity; see Sse2::MulQ20Unity.
    // The multiply-adds work within 128-bit halves: ghA holds the pairs
    // (gh, 1) of samples 0-3 and 8-11, ghB those of 4-7 and 12-15.
    static __m256i MulQ20Unity(__m256i x, __m256i gl, __m256i ghA, __m256i ghB) {
        const __m256i h = _mm256_sub_epi16(_mm256_mulhi_epu16(x, gl), _mm256_and_si256(_mm256_srai_epi16(x, 15), gl));
        const __m256i a = _mm256_madd_epi16(_mm256_unpacklo_epi16(x, h), ghA);
        const __m256i b = _mm256_madd_epi16(_mm256_unpackhi_epi16(x, h), ghB);
        return _mm256_packs_epi32(_mm256_srai_epi32(a, 4), _mm256_srai_epi32(b, 4));
    }
    static __m256i HighAndOne(__m256i g) {
        return _mm256_or_si256(_mm256_srli_epi32(g, 16), _mm256_set1_epi32(0x10000));
    }

    // The same for gains below 2^31: then the signed product is the product,
    // with no borrow to take back for a negative word.
    template <int Shift>
    static __m256i MulShiftSmall(__m256i v, __m256i g) {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(v, g), Shift);
        const __m256i odd =
            _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(v, 32), _mm256_srli_epi64(g, 32)), 32 - Shift);
        return _mm256_blend_epi32(even, odd, 0xAA);
    }
    static bool Small(uint32_t gain) { return gain < 0x80000000u; }

    // Eight 32-bit words times their own gains, each product shifted right
    // by Shift, low 32 bits kept; see lanes::MulShift.
    template <int Shift>
    static __m256i MulShift(__m256i v, __m256i g) {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, g), Shift);
        const __m256i odd =
            _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), _mm256_srli_epi64(g, 32)), 32 - Shift);
        const __m256i borrow = _mm256_and_si256(_mm256_srai_epi32(v, 31), _mm256_slli_epi32(g, 32 - Shift));
        return _mm256_sub_epi32(_mm256_blend_epi32(even, odd, 0xAA), borrow);
    }
    // The gains (left, right) over and over.
    static __m256i Pairs(uint32_t left, uint32_t right) {
        return _mm256_set_epi32(static_cast<int32_t>(right), static_cast<int32_t>(left), static_cast<int32_t>(right),
                                static_cast<int32_t>(left), static_cast<int32_t>(right), static_cast<int32_t>(left),
                                static_cast<int32_t>(right), static_cast<int32_t>(left));
    }
    // Sixteen 16-bit samples times the gains (left, right) over and over; see
    // lanes::Gains16, lanes::MulShift15 and lanes::MulShift20.
    struct Gains16 {
        __m256i lo, hi;
        Gains16(uint32_t left, uint32_t right) {
            lo = _mm256_set1_epi32(static_cast<int32_t>((left & 0x7FFF) | (right & 0x7FFF) << 16));
            hi = _mm256_set1_epi32(static_cast<int32_t>(((left >> 15) & 0xFFFF) | ((right >> 15) & 0xFFFF) << 16));
        }
    };
    template <int Shift>
    static __m256i MulShiftPairs(__m256i x, const Gains16& g) {
        if constexpr (Shift == 15) {
            const __m256i a = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(x, g.lo), 1),
                                              _mm256_srli_epi16(_mm256_mullo_epi16(x, g.lo), 15));
            return _mm256_add_epi16(_mm256_mullo_epi16(x, g.hi), a);
        } else {
            const __m256i aLo = _mm256_mullo_epi16(x, g.lo), aHi = _mm256_mulhi_epi16(x, g.lo);
            const __m256i bLo = _mm256_mullo_epi16(x, g.hi), bHi = _mm256_mulhi_epi16(x, g.hi);
            const __m256i c0 = _mm256_add_epi32(_mm256_unpacklo_epi16(bLo, bHi),
                                                _mm256_srai_epi32(_mm256_unpacklo_epi16(aLo, aHi), 15));
            const __m256i c1 = _mm256_add_epi32(_mm256_unpackhi_epi16(bLo, bHi),
                                                _mm256_srai_epi32(_mm256_unpackhi_epi16(aLo, aHi), 15));
            return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(c0, 11), 16),
                                      _mm256_srai_epi32(_mm256_slli_epi32(c1, 11), 16));
        }
    }

    // A row's samples with the output stages' gains (MergeOut).
    template <bool Level, bool Norm>
    static __m256i OutOf16(__m256i v, const Gains16& level, const Gains16& norm) {
        if constexpr (Level) v = MulShiftPairs<20>(v, level);
        if constexpr (Norm) v = MulShiftPairs<15>(v, norm);
        return v;
    }
    template <bool Level, bool Norm, bool AllSmall>
    static __m256i OutOf32(__m256i v, __m256i level, __m256i norm) {
        if constexpr (Level) v = AllSmall ? MulShiftSmall<20>(v, level) : MulShift<20>(v, level);
        if constexpr (Norm) v = AllSmall ? MulShiftSmall<15>(v, norm) : MulShift<15>(v, norm);
        return v;
    }
    // Rows of 16 or 8 samples, left and right, as frames at x (Merge's order).
    static void StorePairs16(int16_t* x, __m256i l, __m256i r) {
        l = _mm256_permute4x64_epi64(l, _MM_SHUFFLE(3, 1, 2, 0));
        r = _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0));
        Store(x, _mm256_unpacklo_epi16(l, r));
        Store(x + 16, _mm256_unpackhi_epi16(l, r));
    }
    static void StorePairs32(int32_t* x, __m256i l, __m256i r) {
        l = _mm256_permute4x64_epi64(l, _MM_SHUFFLE(3, 1, 2, 0));
        r = _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0));
        Store(x, _mm256_unpacklo_epi32(l, r));
        Store(x + 8, _mm256_unpackhi_epi32(l, r));
    }
};

template <>
struct Avx2::Above<int16_t> {
    int32_t t;
    __m256i hiEdge, loEdge, never;
    explicit Above(int32_t thresh)
        : t(thresh),
          hiEdge(_mm256_set1_epi16(static_cast<int16_t>(thresh > 32767 ? 32767 : thresh - 1))),
          loEdge(_mm256_set1_epi16(static_cast<int16_t>(thresh > 32768 ? -32768 : 1 - thresh))),
          never(_mm256_set1_epi16(static_cast<int16_t>(thresh > 32767 ? 0 : -1))) {}
    __m256i One(__m256i v) const {
        return _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi16(v, hiEdge), never), _mm256_cmpgt_epi16(loEdge, v));
    }
    uint32_t Mask(const int16_t* p) const { return MaskOf(One(Load(p)), One(Load(p + 16))); }
    // The mask where a sample reaches the threshold, else 0.
    uint32_t Found(const int16_t* p) const { return Mask(p); }
};

template <>
struct Avx2::Above<int32_t> {
    // abs keeps the most negative word negative, as Magnitude does.
    int32_t t;
    __m256i edge;
    explicit Above(int32_t thresh) : t(thresh), edge(_mm256_set1_epi32(thresh - 1)) {}
    __m256i One(__m256i v) const { return _mm256_cmpgt_epi32(_mm256_abs_epi32(v), edge); }
    uint32_t Mask(const int32_t* p) const {
        return MaskOf(One(Load(p)), One(Load(p + 8)), One(Load(p + 16)), One(Load(p + 24)));
    }
    // The mask where a sample reaches the threshold, else 0; the mask's
    // packing only after a test of the block's magnitudes together.
    uint32_t Found(const int32_t* p) const {
        const __m256i v = _mm256_or_si256(_mm256_or_si256(One(Load(p)), One(Load(p + 8))),
                                          _mm256_or_si256(One(Load(p + 16)), One(Load(p + 24))));
        return _mm256_movemask_ps(_mm256_castsi256_ps(v)) != 0 ? Mask(p) : 0;
    }
};

// A 16-bit sample's height is its magnitude, at most 32768.
inline uint32_t Avx2::ReachMask(const int16_t* p, uint32_t u) {
    return Above<int16_t>(u > 32769 ? 32769 : static_cast<int32_t>(u)).Mask(p);
}

}  // namespace qv
