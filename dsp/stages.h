// The stages of the processing frames. Each works without arguments on the
// current assignment and the per-buffer context g_ctx, and exists once as a
// template over the sample type: int16_t for sample format 2, int32_t for
// sample format 4 (both instantiated in the stage's source file).
#pragma once
#include <cstdint>

#include "dsp/dsp_state.h"
#include "dsp/fixed_point.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QV_SSE2 1
#endif

namespace qv {

// Key path: fill the KeyBuffer, filter it, add it to the send bus.
template <typename S>
void BuildKeySignal();
// The KeyBuffer over the output, or silence over it (either width).
void KeyListenCopy();
void MuteOutput();

template <typename S>
void GateStage();
template <typename S>
void CompressorStage();
template <typename S>
void PeakLimitStage();
// Releases the frames the limiter holds ahead of the buffer; the same for
// both widths, since it only moves whole frames.
void FlushLimiter();
template <typename S>
void OutLevelStage();
template <typename S>
void NormalizeStage();
// OutLevelStage then NormalizeStage, fused into one pass; the same result.
template <typename S>
void OutLevelNormalizeStage();

// History recording shared by the gate, compressor and limiter: a countdown
// of frames to the next reading, and the readings of one channel pass.
struct MeterClock {
    int32_t countdown;  // frames until the next reading, at least 1
    int32_t interval;   // at least 1
    uint32_t count;     // readings written by this pass, at most kHistoryEntries
    uint32_t* history;  // the channel's history of the stage

    // A pass starts from the assignment's meterPhase. A phase of 0 or less
    // expires on the first frame, exactly as a countdown of 1 does; an
    // interval below 1 would expire on every frame, as an interval of 1 does.
    static MeterClock Start(int32_t meterPhase, uint32_t* history) {
        int32_t interval = g_meterInterval;
        if (interval < 1) interval = 1;
        return MeterClock{meterPhase < 1 ? 1 : meterPhase, interval, 0, history};
    }
    // A reading is due; beyond 16 readings in one pass the countdown keeps
    // running but nothing more is written.
    void Record(uint32_t gain) {
        if (count < static_cast<uint32_t>(kHistoryEntries)) history[count++] = gain;
        countdown = interval;
    }
    // n frames during which the gain stays at `gain`: the readings that fall
    // due among them all store it.
    void Advance(uint32_t n, uint32_t gain) {
        while (n >= static_cast<uint32_t>(countdown)) {
            n -= static_cast<uint32_t>(countdown);
            Record(gain);
        }
        countdown -= static_cast<int32_t>(n);
    }
    // Runs body(begin, end) over [0, frames) in pieces that end where a
    // reading falls due, and records gain() after the frame that expires it.
    template <class Body, class Gain>
    void Run(uint32_t frames, Body&& body, Gain&& gain) {
        uint32_t i = 0;
        while (i < frames) {
            uint32_t left = frames - i;
            uint32_t n = left < static_cast<uint32_t>(countdown) ? left : static_cast<uint32_t>(countdown);
            body(i, i + n);
            i += n;
            countdown -= static_cast<int32_t>(n);
            if (countdown == 0) Record(gain());
        }
    }
    // Leave what the meter hand-off reads: the most recent pass's count and countdown.
    void Finish() const {
        g_history.historyCount = count;
        g_history.meterCountdown = countdown;
    }
};

// Block scans for the stages that walk one channel of interleaved frames.
// Eight frames (sixteen samples) are tested at once; a mask has bit 2f + ch
// set when the test holds for channel ch of frame f. The stages find the
// block in which a run ends and the exact frame from the mask, so the result
// is the same as a frame-by-frame walk.
namespace blocks {

constexpr uint32_t kFrames = 8;

inline uint32_t LowestFrame(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_ctz(mask)) >> 1;
}

#ifdef QV_SSE2
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Sixteen 0 / all-ones 16-bit or 32-bit lanes to a 16-bit mask.
inline uint32_t MaskOf(__m128i a, __m128i b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
inline uint32_t MaskOf(__m128i a, __m128i b, __m128i c, __m128i d) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
}
#endif

// Samples below 0.
inline uint32_t NegativeMask(const int16_t* p) {
#ifdef QV_SSE2
    return MaskOf(Load(p), Load(p + 8));
#else
    uint32_t m = 0;
    for (uint32_t i = 0; i < 16; ++i) m |= static_cast<uint32_t>(p[i] < 0) << i;
    return m;
#endif
}
inline uint32_t NegativeMask(const int32_t* p) {
#ifdef QV_SSE2
    return MaskOf(Load(p), Load(p + 4), Load(p + 8), Load(p + 12));
#else
    uint32_t m = 0;
    for (uint32_t i = 0; i < 16; ++i) m |= static_cast<uint32_t>(p[i] < 0) << i;
    return m;
#endif
}

// The key test of the gate: Magnitude(k) >= thresh (thresh at least 1).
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
    uint32_t Mask(const int16_t* p) const {
        __m128i a = Load(p), b = Load(p + 8);
        __m128i ma = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(a, hiEdge), never), _mm_cmplt_epi16(a, loEdge));
        __m128i mb = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(b, hiEdge), never), _mm_cmplt_epi16(b, loEdge));
        return MaskOf(ma, mb);
    }
#else
    explicit AboveTest(int32_t thresh) : t(thresh) {}
    uint32_t Mask(const int16_t* p) const {
        uint32_t m = 0;
        for (uint32_t i = 0; i < 16; ++i) m |= static_cast<uint32_t>(Magnitude(p[i]) >= t) << i;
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
        __m128i low = _mm_andnot_si128(_mm_cmpeq_epi32(v, most), _mm_cmplt_epi32(v, loEdge));
        return _mm_or_si128(_mm_cmpgt_epi32(v, hiEdge), low);
    }
    uint32_t Mask(const int32_t* p) const {
        return MaskOf(One(Load(p)), One(Load(p + 4)), One(Load(p + 8)), One(Load(p + 12)));
    }
#else
    explicit AboveTest(int32_t thresh) : t(thresh) {}
    uint32_t Mask(const int32_t* p) const {
        uint32_t m = 0;
        for (uint32_t i = 0; i < 16; ++i) m |= static_cast<uint32_t>(Magnitude(p[i]) >= t) << i;
        return m;
    }
#endif
};

#ifdef QV_SSE2
// Channel ch of eight 32-bit frames as two vectors of four samples each.
inline void ChannelLanes(const int32_t* p, int ch, __m128i& a, __m128i& b) {
    const __m128 v0 = _mm_castsi128_ps(Load(p)), v1 = _mm_castsi128_ps(Load(p + 4));
    const __m128 v2 = _mm_castsi128_ps(Load(p + 8)), v3 = _mm_castsi128_ps(Load(p + 12));
    if (ch == 0) {
        a = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
        b = _mm_castps_si128(_mm_shuffle_ps(v2, v3, _MM_SHUFFLE(2, 0, 2, 0)));
    } else {
        a = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
        b = _mm_castps_si128(_mm_shuffle_ps(v2, v3, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}
// Bit f set where frame f of the eight (a: frames 0-3, b: 4-7) leaves the
// run's polarity.
template <bool Negative>
inline uint32_t OtherPolarity(__m128i a, __m128i b) {
    const uint32_t signs = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(a))) |
                           static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(b))) << 4;
    return Negative ? ~signs & 0xFFu : signs;
}
// Whether all eight samples of a and b keep the run's polarity.
template <bool Negative>
inline bool SamePolarity(__m128i a, __m128i b) {
    if constexpr (Negative)
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(a, b))) == 0xF;
    else
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(a, b))) == 0;
}
// Signed 32-bit lane maximum.
inline __m128i Max32(__m128i x, __m128i y) {
    return _mm_xor_si128(x, _mm_and_si128(_mm_cmpgt_epi32(y, x), _mm_xor_si128(x, y)));
}
// The largest of four signed 32-bit lanes.
inline int32_t LaneMax32(__m128i v) {
    v = Max32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = Max32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
#endif

// The end of the run of one polarity of channel ch that starts at frame i:
// the first frame in [i, frames) whose sample has the other polarity, or
// frames. x points at frame 0 (interleaved).
template <bool Negative>
inline uint32_t RunEndOf(const int16_t* x, int ch, uint32_t i, uint32_t frames) {
    const uint32_t flip = (Negative ? 0x5555u : 0u) << ch;
    const uint32_t lane = 0x5555u << ch;
    for (; i + kFrames <= frames; i += kFrames) {
        uint32_t other = (NegativeMask(x + 2 * i) ^ flip) & lane;
        if (other) return i + LowestFrame(other);
    }
    while (i < frames && (x[2 * i + ch] < 0) == Negative) ++i;
    return i;
}
template <bool Negative>
inline uint32_t RunEndOf(const int32_t* x, int ch, uint32_t i, uint32_t frames) {
#ifdef QV_SSE2
    // Whole blocks inside the run are passed over; the block in which the
    // run ends is finished frame by frame.
    for (; i + kFrames <= frames; i += kFrames) {
        __m128i a, b;
        ChannelLanes(x + 2 * i, ch, a, b);
        if (!SamePolarity<Negative>(a, b)) return i + static_cast<uint32_t>(__builtin_ctz(OtherPolarity<Negative>(a, b)));
    }
#else
    const uint32_t flip = (Negative ? 0x5555u : 0u) << ch;
    const uint32_t lane = 0x5555u << ch;
    for (; i + kFrames <= frames; i += kFrames) {
        uint32_t other = (NegativeMask(x + 2 * i) ^ flip) & lane;
        if (other) return i + LowestFrame(other);
    }
#endif
    while (i < frames && (x[2 * i + ch] < 0) == Negative) ++i;
    return i;
}
template <typename S>
inline uint32_t RunEnd(const S* x, int ch, uint32_t i, uint32_t frames, bool negative) {
    return negative ? RunEndOf<true>(x, ch, i, frames) : RunEndOf<false>(x, ch, i, frames);
}

// The same, also raising peak to the largest magnitude over the run
// (Magnitude: the most negative 32-bit word counts as nothing).
// Both widths share the plain walks: whole blocks of one polarity without
// vector code, and the frames of a run after its last whole block.
template <bool Negative, typename S>
inline uint32_t PlainBlocksPeak(const S* x, int ch, uint32_t i, uint32_t frames, int32_t& best) {
    const uint32_t flip = (Negative ? 0x5555u : 0u) << ch;
    const uint32_t lane = 0x5555u << ch;
    for (; i + kFrames <= frames; i += kFrames) {
        if ((NegativeMask(x + 2 * i) ^ flip) & lane) break;
        for (uint32_t f = 0; f < kFrames; ++f) {
            int32_t m = Magnitude(x[2 * (i + f) + ch]);
            if (m > best) best = m;
        }
    }
    return i;
}
template <bool Negative, typename S>
inline uint32_t RunTailPeak(const S* x, int ch, uint32_t i, uint32_t frames, int32_t best, int32_t& peak) {
    for (; i < frames && (x[2 * i + ch] < 0) == Negative; ++i) {
        int32_t m = Magnitude(x[2 * i + ch]);
        if (m > best) best = m;
    }
    peak = best;
    return i;
}

template <bool Negative>
inline uint32_t RunEndPeakOf(const int16_t* x, int ch, uint32_t i, uint32_t frames, int32_t& peak) {
    int32_t best = peak;
#ifdef QV_SSE2
    if (i + kFrames <= frames) {
        const uint32_t flip = (Negative ? 0x5555u : 0u) << ch;
        const uint32_t lane = 0x5555u << ch;
        // Whole blocks inside the run. Each lane only ever meets samples of
        // its own channel, so the other channel's lanes are simply not read
        // at the end.
        __m128i acc = _mm_setzero_si128();
        bool ended = false;
        for (; i + kFrames <= frames; i += kFrames) {
            const int16_t* p = x + 2 * i;
            __m128i v0 = Load(p), v1 = Load(p + 8);
            const uint32_t other = (MaskOf(v0, v1) ^ flip) & lane;
            if (other) {
                // The run ends inside this block: only the samples of its
                // frames before the end count, the others read as 0.
                const uint32_t n = LowestFrame(other);
                const __m128i count = _mm_set1_epi16(static_cast<int16_t>(2 * n));
                v0 = _mm_and_si128(v0, _mm_cmpgt_epi16(count, _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0)));
                v1 = _mm_and_si128(v1, _mm_cmpgt_epi16(count, _mm_set_epi16(15, 14, 13, 12, 11, 10, 9, 8)));
                i += n;
                ended = true;
            }
            if constexpr (Negative)
                acc = _mm_min_epi16(acc, _mm_min_epi16(v0, v1));
            else
                acc = _mm_max_epi16(acc, _mm_max_epi16(v0, v1));
            if (ended) break;
        }
        // Fold the four frames' lanes together: every 32-bit lane then holds
        // the left extreme in its low half and the right one in its high half.
        const __m128i h = _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2));
        acc = Negative ? _mm_min_epi16(acc, h) : _mm_max_epi16(acc, h);
        const __m128i q = _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1));
        acc = Negative ? _mm_min_epi16(acc, q) : _mm_max_epi16(acc, q);
        const int16_t e = static_cast<int16_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) >> (16 * ch));
        const int32_t m = Negative ? Magnitude(e) : int32_t{e};
        if (m > best) best = m;
        if (ended) {
            peak = best;
            return i;
        }
    }
#else
    i = PlainBlocksPeak<Negative>(x, ch, i, frames, best);
#endif
    return RunTailPeak<Negative>(x, ch, i, frames, best, peak);
}
template <bool Negative>
inline uint32_t RunEndPeakOf(const int32_t* x, int ch, uint32_t i, uint32_t frames, int32_t& peak) {
    int32_t best = peak;
#ifdef QV_SSE2
    if (i + kFrames <= frames) {
        // Magnitudes are the 32-bit negation of a negative run's samples, so
        // the most negative word stays the smallest lane value and never wins.
        __m128i acc = _mm_setzero_si128();
        for (; i + kFrames <= frames; i += kFrames) {
            __m128i a, b;
            ChannelLanes(x + 2 * i, ch, a, b);
            if (!SamePolarity<Negative>(a, b)) break;
            if constexpr (Negative) {
                a = _mm_sub_epi32(_mm_setzero_si128(), a);
                b = _mm_sub_epi32(_mm_setzero_si128(), b);
            }
            acc = Max32(acc, Max32(a, b));
        }
        const int32_t m = LaneMax32(acc);
        if (m > best) best = m;
    }
#else
    i = PlainBlocksPeak<Negative>(x, ch, i, frames, best);
#endif
    return RunTailPeak<Negative>(x, ch, i, frames, best, peak);
}
template <typename S>
inline uint32_t RunEndPeak(const S* x, int ch, uint32_t i, uint32_t frames, bool negative, int32_t& peak) {
    return negative ? RunEndPeakOf<true>(x, ch, i, frames, peak) : RunEndPeakOf<false>(x, ch, i, frames, peak);
}

}  // namespace blocks

}  // namespace qv
