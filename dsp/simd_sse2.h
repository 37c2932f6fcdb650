// The vector set every build assumes: SSE2 (the plug-in's DLL may assume no
// more). The stages' scans and gain walks are written once over a vector set
// (dsp/row_scans.h and the stage passes); this is one, simd_avx2.h the other.
//
// Every function gives exactly the result of the one-sample rules in
// fixed_point.h, sample by sample.
#pragma once
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/key_filter.h"
#include "dsp/output_gains.h"

#ifndef QV_SSE2
#error "The processing needs SSE2, which every processor the host runs on has."
#endif

namespace qv {

struct Sse2 {
    static __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

    // ---- splitting and interleaving ----

    // Frames [0, frames) of interleaved x into the rows left and right.
    template <typename S>
    static void Split(const S* x, uint32_t frames, S* left, S* right) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            // Each 32-bit lane holds one frame: the left sample is its low half.
            for (; i + 8 <= frames; i += 8) {
                const __m128i a = Load(x + 2 * i), b = Load(x + 2 * i + 8);
                Store(left + i, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                                _mm_srai_epi32(_mm_slli_epi32(b, 16), 16)));
                Store(right + i, _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
            }
        } else {
            for (; i + 4 <= frames; i += 4) {
                const __m128 a = _mm_castsi128_ps(Load(x + 2 * i)), b = _mm_castsi128_ps(Load(x + 2 * i + 4));
                Store(left + i, _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
                Store(right + i, _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
            }
        }
        for (; i < frames; ++i) {
            left[i] = x[2 * i];
            right[i] = x[2 * i + 1];
        }
    }

    // The rows left and right, frames [0, frames), interleaved into x.
    template <typename S>
    static void Merge(const S* left, const S* right, uint32_t frames, S* x) {
        constexpr uint32_t kStep = 16 / sizeof(S);
        uint32_t i = 0;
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
        constexpr uint32_t kStep = 16 / sizeof(S);
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            // Levels from 2^30 on take the frame by frame rule.
            if (!Level || lanes::Fits20(g.level)) {
                const lanes::Gains16 level(g.level, g.level), normL(g.norm[0], g.norm[0]), normR(g.norm[1], g.norm[1]);
                for (; i + kStep <= frames; i += kStep) {
                    const __m128i l = OutOf16<Level, Norm>(Load(left + i), level, normL);
                    const __m128i r = OutOf16<Level, Norm>(Load(right + i), level, normR);
                    Store(x + 2 * i, _mm_unpacklo_epi16(l, r));
                    Store(x + 2 * i + kStep, _mm_unpackhi_epi16(l, r));
                }
            }
        } else {
            const __m128i level = _mm_set1_epi32(static_cast<int32_t>(g.level));
            const __m128i normL = _mm_set1_epi32(static_cast<int32_t>(g.norm[0]));
            const __m128i normR = _mm_set1_epi32(static_cast<int32_t>(g.norm[1]));
            for (; i + kStep <= frames; i += kStep) {
                const __m128i l = OutOf32<Level, Norm>(Load(left + i), level, normL);
                const __m128i r = OutOf32<Level, Norm>(Load(right + i), level, normR);
                Store(x + 2 * i, _mm_unpacklo_epi32(l, r));
                Store(x + 2 * i + kStep, _mm_unpackhi_epi32(l, r));
            }
        }
        for (; i < frames; ++i) {
            x[2 * i] = OutputSample(left[i], g, 0);
            x[2 * i + 1] = OutputSample(right[i], g, 1);
        }
    }

    // ---- the plug-in formats' float edges (fixed_point.h WordOfFloat) ----

    // The left and right floats of `frames` frames into interleaved words.
    // Four floats as 24-bit words.
    static __m128i WordsOf(__m128 v) {
        v = _mm_mul_ps(v, _mm_set1_ps(8388608.0f));
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN: 0
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-8388608.0f)), _mm_set1_ps(8388607.0f)));
    }
    static void FloatsToWords(const float* left, const float* right, uint32_t frames, int32_t* x) {
        uint32_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            const __m128i l = WordsOf(_mm_loadu_ps(left + i)), r = WordsOf(_mm_loadu_ps(right + i));
            Store(x + 2 * i, _mm_unpacklo_epi32(l, r));
            Store(x + 2 * i + 4, _mm_unpackhi_epi32(l, r));
        }
        for (; i < frames; ++i) {
            x[2 * i] = WordOfFloat(left[i]);
            x[2 * i + 1] = WordOfFloat(right[i]);
        }
    }
    // Interleaved words of `frames` frames back into left and right floats.
    static void WordsToFloats(const int32_t* x, uint32_t frames, float* left, float* right) {
        const __m128 unit = _mm_set1_ps(1.0f / 8388608.0f);
        uint32_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            const __m128 a = _mm_castsi128_ps(Load(x + 2 * i)), b = _mm_castsi128_ps(Load(x + 2 * i + 4));
            const __m128i l = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i r = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(l), unit));
            _mm_storeu_ps(right + i, _mm_mul_ps(_mm_cvtepi32_ps(r), unit));
        }
        for (; i < frames; ++i) {
            left[i] = FloatOfWord(x[2 * i]);
            right[i] = FloatOfWord(x[2 * i + 1]);
        }
    }

    // The members dsp/float_rows.h writes its loops with: four words at
    // once, made from floats or turned into them, and a gain in every lane;
    // every gain takes the one product SSE2 has (lanes::MulShift).
    static constexpr uint32_t kWordLanes = 4;
    static constexpr bool kSmallProducts = false;
    static __m128i WordsOfFloats(const float* p) { return WordsOf(_mm_loadu_ps(p)); }
    static void StoreFloats(float* p, __m128i words) {
        _mm_storeu_ps(p, _mm_mul_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(1.0f / 8388608.0f)));
    }
    static __m128i Gain(uint32_t g) { return _mm_set1_epi32(static_cast<int32_t>(g)); }

    // ---- masks over a block ----
    // kBlock samples are tested at once; a mask has bit k set when the test
    // holds for sample k of the block.

    static constexpr uint32_t kBlock = 16;

    static uint32_t MaskOf(__m128i a, __m128i b) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    }
    static uint32_t MaskOf(__m128i a, __m128i b, __m128i c, __m128i d) {
        return MaskOf(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }

    // Samples below 0.
    static uint32_t NegativeMask(const int16_t* p) { return MaskOf(Load(p), Load(p + 8)); }
    static uint32_t NegativeMask(const int32_t* p) { return MaskOf(Load(p), Load(p + 4), Load(p + 8), Load(p + 12)); }

    // Whether a sample of a 32-bit block has the polarity other than
    // Negative's: the sign bits of all of them together, without the mask's
    // packing.
    template <bool Negative>
    static bool OtherSignIn(__m128i a, __m128i b, __m128i c, __m128i d) {
        const __m128i v = Negative ? _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))
                                   : _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        const int signs = _mm_movemask_ps(_mm_castsi128_ps(v));
        return Negative ? signs != 0xF : signs != 0;
    }
    // The samples of the block with the polarity other than Negative's: a
    // 16-bit block's mask takes one pack, a 32-bit block's is taken only
    // once the test above finds one.
    template <bool Negative>
    static uint32_t OtherSignMask(const int16_t* p) {
        const uint32_t m = NegativeMask(p);
        return Negative ? ~m & 0xFFFFu : m;
    }
    template <bool Negative>
    static uint32_t OtherSignMask(const int32_t* p) {
        if (!OtherSignIn<Negative>(Load(p), Load(p + 4), Load(p + 8), Load(p + 12))) return 0;
        const uint32_t m = NegativeMask(p);
        return Negative ? ~m & 0xFFFFu : m;
    }

    // Samples whose magnitude (Magnitude) reaches a threshold of at least 1.
    template <typename S>
    struct Above;

    // Samples whose height (dsp/half_waves.h: a 32-bit 0x80000000 is
    // 0x80000000) reaches u, at least 1.
    static uint32_t ReachMask(const int16_t* p, uint32_t u);
    static uint32_t ReachMask(const int32_t* p, uint32_t u) {
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        const __m128i edge = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(u - 1)), flip);
        auto one = [&](__m128i v) {
            const __m128i sign = _mm_srai_epi32(v, 31);
            return _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(_mm_xor_si128(v, sign), sign), flip), edge);
        };
        return MaskOf(one(Load(p)), one(Load(p + 4)), one(Load(p + 8)), one(Load(p + 12)));
    }

    // ---- the largest magnitude over a run ----

    // Whole blocks from i on while the run of one polarity lasts, raising
    // best to the largest magnitude met. Returns true with i at the run's end
    // when the run ends within a block; false with i at the first frame of
    // the part shorter than a block.
    template <bool Negative>
    static bool PeakBlocks(const int16_t* x, uint32_t& i, uint32_t n, int32_t& best) {
        if (i + kBlock > n) return false;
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
        const int16_t e = Extreme16<Negative>(acc);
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
        __m128i acc = _mm_setzero_si128();
        for (; i + kBlock <= n; i += kBlock) {
            const __m128i a = Load(x + i), b = Load(x + i + 4), c = Load(x + i + 8), d = Load(x + i + 12);
            if (OtherSignIn<Negative>(a, b, c, d)) break;
            acc = Max32(acc, Max32(Max32(MagnitudesOf<Negative>(a), MagnitudesOf<Negative>(b)),
                                   Max32(MagnitudesOf<Negative>(c), MagnitudesOf<Negative>(d))));
        }
        const bool ended = i + kBlock <= n;
        if (ended) {
            const __m128i a = Load(x + i), b = Load(x + i + 4), c = Load(x + i + 8), d = Load(x + i + 12);
            const uint32_t m = MaskOf(a, b, c, d);
            const uint32_t k = Lowest(Negative ? ~m & 0xFFFFu : m);
            const __m128i ab =
                Max32(KeepBelow32(MagnitudesOf<Negative>(a), k, 0), KeepBelow32(MagnitudesOf<Negative>(b), k, 4));
            const __m128i cd =
                Max32(KeepBelow32(MagnitudesOf<Negative>(c), k, 8), KeepBelow32(MagnitudesOf<Negative>(d), k, 12));
            acc = Max32(acc, Max32(ab, cd));
            i += k;
        }
        acc = Max32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        acc = Max32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t m = _mm_cvtsi128_si32(acc);
        if (m > best) best = m;
        return ended;
    }
    // The magnitudes of one polarity's words (Magnitude): a negative run's
    // negated in 32 bits.
    template <bool Negative>
    static __m128i MagnitudesOf(__m128i v) {
        return Negative ? _mm_sub_epi32(_mm_setzero_si128(), v) : v;
    }

    // The extreme sample of a block of one polarity: the largest of a
    // positive block, the smallest of a negative one.
    template <bool Negative>
    static int32_t BlockExtreme(const int16_t* p) {
        const __m128i a = Load(p), b = Load(p + 8);
        return Extreme16<Negative>(Negative ? _mm_min_epi16(a, b) : _mm_max_epi16(a, b));
    }
    template <bool Negative>
    static int32_t BlockExtreme(const int32_t* p) {
        auto pick = [](__m128i x, __m128i y) { return Negative ? Min32(x, y) : Max32(x, y); };
        __m128i v = pick(pick(Load(p), Load(p + 4)), pick(Load(p + 8), Load(p + 12)));
        v = pick(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = pick(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(v);
    }
    // Samples equal to e.
    static uint32_t EqualMask(const int16_t* p, int32_t e) {
        const __m128i v = _mm_set1_epi16(static_cast<int16_t>(e));
        return MaskOf(_mm_cmpeq_epi16(Load(p), v), _mm_cmpeq_epi16(Load(p + 8), v));
    }
    static uint32_t EqualMask(const int32_t* p, int32_t e) {
        const __m128i v = _mm_set1_epi32(e);
        return MaskOf(_mm_cmpeq_epi32(Load(p), v), _mm_cmpeq_epi32(Load(p + 4), v), _mm_cmpeq_epi32(Load(p + 8), v),
                      _mm_cmpeq_epi32(Load(p + 12), v));
    }

    // ---- gains ----

    // n samples of a row times one gain (GainQ20 rule).
    template <typename S>
    static void Scale(S* x, uint32_t n, uint32_t gain) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            if (gain <= kUnityQ20) {
                const __m128i gl = _mm_set1_epi16(static_cast<int16_t>(gain & 0xFFFF));
                const __m128i gh = HighAndOne(_mm_set1_epi32(static_cast<int32_t>(gain)));
                for (; i + 8 <= n; i += 8) Store(x + i, MulQ20Unity(Load(x + i), gl, gh, gh));
            }
        } else {
            const __m128i g = _mm_set1_epi32(static_cast<int32_t>(gain));
            for (; i + 4 <= n; i += 4) Store(x + i, lanes::MulShift<20>(Load(x + i), g));
        }
        for (; i < n; ++i) x[i] = ScaleQ20(x[i], gain);
    }

    // n samples of a row times a gain that moves by delta (wrapping in 32
    // bits) after each sample; returns the gain after the last step.
    template <typename S>
    static uint32_t Ramp(S* x, uint32_t n, uint32_t gain, uint32_t delta) {
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            if (n >= 8 && WalkWithinUnity(gain, delta, n)) {
                auto at = [&](uint32_t k) { return static_cast<int32_t>(gain + k * delta); };
                __m128i gA = _mm_set_epi32(at(3), at(2), at(1), at(0));
                __m128i gB = _mm_set_epi32(at(7), at(6), at(5), at(4));
                __m128i gl =
                    _mm_set_epi16(static_cast<int16_t>(at(7)), static_cast<int16_t>(at(6)), static_cast<int16_t>(at(5)),
                                  static_cast<int16_t>(at(4)), static_cast<int16_t>(at(3)), static_cast<int16_t>(at(2)),
                                  static_cast<int16_t>(at(1)), static_cast<int16_t>(at(0)));
                const __m128i d8 = _mm_set1_epi32(static_cast<int32_t>(8 * delta));
                const __m128i dl = _mm_set1_epi16(static_cast<int16_t>(8 * delta));
                for (; i + 8 <= n; i += 8) {
                    Store(x + i, MulQ20Unity(Load(x + i), gl, HighAndOne(gA), HighAndOne(gB)));
                    gA = _mm_add_epi32(gA, d8);
                    gB = _mm_add_epi32(gB, d8);
                    gl = _mm_add_epi16(gl, dl);
                }
                gain += i * delta;
            }
        } else if (n >= 4) {
            __m128i g = _mm_set_epi32(static_cast<int32_t>(gain + 3 * delta), static_cast<int32_t>(gain + 2 * delta),
                                      static_cast<int32_t>(gain + delta), static_cast<int32_t>(gain));
            const __m128i d4 = _mm_set1_epi32(static_cast<int32_t>(4 * delta));
            for (; i + 4 <= n; i += 4) {
                Store(x + i, lanes::MulShift<20>(Load(x + i), g));
                g = _mm_add_epi32(g, d4);
            }
            gain += i * delta;
        }
        for (; i < n; ++i, gain += delta) x[i] = ScaleQ20(x[i], gain);
        return gain;
    }

    // Interleaved frames [0, frames) of x, the left samples times left and the
    // right ones times right, each product shifted right by Shift (20: the
    // GainQ20 rule, 15: the normalizer's Q15 rule).
    template <int Shift, typename S>
    static void ScaleFrames(S* x, uint32_t frames, uint32_t left, uint32_t right) {
        lanes::ScaleFrames<Shift>(x, frames, left, right);
    }

    // Both: every sample takes the GainQ20 product with level, keeps its low
    // 16 or 32 bits, and then takes the Q15 product with its channel's gain.
    template <typename S>
    static void ScaleFramesTwice(S* x, uint32_t frames, uint32_t level, uint32_t left, uint32_t right) {
        using namespace lanes;
        uint32_t i = 0;
        if constexpr (sizeof(S) == 2) {
            const Gains16 level16(level, level), norm16(left, right);
            if (Fits20(level)) {
                for (; i + 4 <= frames; i += 4)
                    Store(x + 2 * i, MulShift15(MulShift20(Load(x + 2 * i), level16), norm16));
            } else {
                const __m128i out = _mm_set1_epi32(static_cast<int32_t>(level));
                for (; i + 4 <= frames; i += 4) {
                    const __m128i v = Load(x + 2 * i);
                    const __m128i a = Low16(MulShift<20>(WidenLow(v), out));
                    const __m128i b = Low16(MulShift<20>(WidenHigh(v), out));
                    Store(x + 2 * i, MulShift15(_mm_packs_epi32(a, b), norm16));
                }
            }
        } else {
            const __m128i out = _mm_set1_epi32(static_cast<int32_t>(level));
            const __m128i norm = _mm_set_epi32(static_cast<int32_t>(right), static_cast<int32_t>(left),
                                               static_cast<int32_t>(right), static_cast<int32_t>(left));
            for (; i + 2 <= frames; i += 2) Store(x + 2 * i, MulShift<15>(MulShift<20>(Load(x + 2 * i), out), norm));
        }
        for (; i < frames; ++i) {
            x[2 * i] = ScaleQ15(ScaleQ20(x[2 * i], level), left);
            x[2 * i + 1] = ScaleQ15(ScaleQ20(x[2 * i + 1], level), right);
        }
    }

    // ---- the key filter ----

    // With SSE2 the sections run sample by sample: without a signed 32-bit
    // product with a 64-bit result, vector lanes cost more than they save.
    template <bool Lo, bool Hi, class K>
    static void FilterKey(const K key, uint32_t frames, KeyFilterState& f) {
        FilterKeyFrames<Lo, Hi>(key, 0, frames, f);
    }

    // ---- helpers ----

    static uint32_t Lowest(uint32_t mask) { return static_cast<uint32_t>(__builtin_ctz(mask)); }

    // Lanes below `count` kept, the others 0 (sixteen lanes over two or four vectors).
    static __m128i KeepBelow16(__m128i v, uint32_t count, int first) {
        const __m128i idx =
            _mm_add_epi16(_mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0), _mm_set1_epi16(static_cast<int16_t>(first)));
        return _mm_and_si128(v, _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(count)), idx));
    }
    static __m128i KeepBelow32(__m128i v, uint32_t count, int first) {
        const __m128i idx = _mm_add_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(first));
        return _mm_and_si128(v, _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(count)), idx));
    }
    // The largest (or, for a negative run, smallest) of eight 16-bit lanes.
    template <bool Negative>
    static int16_t Extreme16(__m128i v) {
        auto pick = [](__m128i a, __m128i b) { return Negative ? _mm_min_epi16(a, b) : _mm_max_epi16(a, b); };
        v = pick(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = pick(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        v = pick(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<int16_t>(_mm_cvtsi128_si32(v));
    }
    // Signed 32-bit lane maximum and minimum.
    static __m128i Max32(__m128i x, __m128i y) {
        return _mm_xor_si128(x, _mm_and_si128(_mm_cmpgt_epi32(y, x), _mm_xor_si128(x, y)));
    }
    static __m128i Min32(__m128i x, __m128i y) {
        return _mm_xor_si128(x, _mm_and_si128(_mm_cmpgt_epi32(x, y), _mm_xor_si128(x, y)));
    }

    // Eight 16-bit samples times gains of at most unity (GainQ20), each
    // product shifted right by 20. A gain g is gh * 2^16 + gl with gl in
    // 0..65535: then x * g >> 20 is (x * gh + (x * gl >> 16)) >> 4 exactly,
    // and the result fits 16 bits. x * gl >> 16 is the unsigned high half
    // less gl for a negative x; x * gh + h comes from one multiply-add of the
    // pairs (x, h) and (gh, 1). gl holds the eight gains' low halves; ghA and
    // ghB the pairs (gh, 1) of samples 0-3 and 4-7.
    static __m128i MulQ20Unity(__m128i x, __m128i gl, __m128i ghA, __m128i ghB) {
        const __m128i h = _mm_sub_epi16(_mm_mulhi_epu16(x, gl), _mm_and_si128(_mm_srai_epi16(x, 15), gl));
        const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(x, h), ghA);
        const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(x, h), ghB);
        return _mm_packs_epi32(_mm_srai_epi32(a, 4), _mm_srai_epi32(b, 4));
    }
    // A row's samples with the output stages' gains (MergeOut).
    template <bool Level, bool Norm>
    static __m128i OutOf16(__m128i v, const lanes::Gains16& level, const lanes::Gains16& norm) {
        if constexpr (Level) v = lanes::MulShift20(v, level);
        if constexpr (Norm) v = lanes::MulShift15(v, norm);
        return v;
    }
    template <bool Level, bool Norm, bool AllSmall = false>
    static __m128i OutOf32(__m128i v, __m128i level, __m128i norm) {
        if constexpr (Level) v = lanes::MulShift<20>(v, level);
        if constexpr (Norm) v = lanes::MulShift<15>(v, norm);
        return v;
    }

    // The pairs (gh, 1) of four 32-bit gains of at most unity.
    static __m128i HighAndOne(__m128i g) { return _mm_or_si128(_mm_srli_epi32(g, 16), _mm_set1_epi32(0x10000)); }
};

template <>
struct Sse2::Above<int16_t> {
    // k >= t is k > t - 1; -k >= t is k < 1 - t. A threshold beyond 32768
    // is never reached by a 16-bit key.
    int32_t t;
    __m128i hiEdge, loEdge, never;
    explicit Above(int32_t thresh)
        : t(thresh),
          hiEdge(_mm_set1_epi16(static_cast<int16_t>(thresh > 32767 ? 32767 : thresh - 1))),
          loEdge(_mm_set1_epi16(static_cast<int16_t>(thresh > 32768 ? -32768 : 1 - thresh))),
          never(_mm_set1_epi16(static_cast<int16_t>(thresh > 32767 ? 0 : -1))) {}
    __m128i One(__m128i v) const {
        return _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(v, hiEdge), never), _mm_cmplt_epi16(v, loEdge));
    }
    uint32_t Mask(const int16_t* p) const { return MaskOf(One(Load(p)), One(Load(p + 8))); }
    // The mask where a sample reaches the threshold, else 0.
    uint32_t Found(const int16_t* p) const { return Mask(p); }
};

template <>
struct Sse2::Above<int32_t> {
    // The magnitude as the 32-bit negation of a negative word: the most
    // negative word stays negative and never reaches a threshold of 1 or more.
    int32_t t;
    __m128i edge;
    explicit Above(int32_t thresh) : t(thresh), edge(_mm_set1_epi32(thresh - 1)) {}
    __m128i One(__m128i v) const {
        const __m128i sign = _mm_srai_epi32(v, 31);
        return _mm_cmpgt_epi32(_mm_sub_epi32(_mm_xor_si128(v, sign), sign), edge);
    }
    uint32_t Mask(const int32_t* p) const {
        return MaskOf(One(Load(p)), One(Load(p + 4)), One(Load(p + 8)), One(Load(p + 12)));
    }
    // The mask where a sample reaches the threshold, else 0; the mask's
    // packing only after a test of the block's magnitudes together.
    uint32_t Found(const int32_t* p) const {
        const __m128i v = _mm_or_si128(_mm_or_si128(One(Load(p)), One(Load(p + 4))),
                                       _mm_or_si128(One(Load(p + 8)), One(Load(p + 12))));
        return _mm_movemask_epi8(v) != 0 ? Mask(p) : 0;
    }
};

// A 16-bit sample's height is its magnitude, at most 32768.
inline uint32_t Sse2::ReachMask(const int16_t* p, uint32_t u) {
    return Above<int16_t>(u > 32769 ? 32769 : static_cast<int32_t>(u)).Mask(p);
}

}  // namespace qv
