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
        int32_t interval = g_meterInterval < 1 ? 1 : g_meterInterval;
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

// The end of the run of one polarity of channel ch that starts at frame i:
// the first frame in [i, frames) whose sample has the other polarity, or
// frames. x points at frame 0 (interleaved).
template <typename S>
inline uint32_t RunEnd(const S* x, int ch, uint32_t i, uint32_t frames, bool negative) {
    const uint32_t flip = (negative ? 0x5555u : 0u) << ch;
    const uint32_t lane = 0x5555u << ch;
    for (; i + kFrames <= frames; i += kFrames) {
        uint32_t other = (NegativeMask(x + 2 * i) ^ flip) & lane;
        if (other) return i + LowestFrame(other);
    }
    while (i < frames && (x[2 * i + ch] < 0) == negative) ++i;
    return i;
}

// The same, also raising peak to the largest magnitude over the run
// (Magnitude: the most negative 32-bit word counts as nothing).
template <typename S>
inline uint32_t RunEndPeak(const S* x, int ch, uint32_t i, uint32_t frames, bool negative, int32_t& peak) {
    const uint32_t flip = (negative ? 0x5555u : 0u) << ch;
    const uint32_t lane = 0x5555u << ch;
    int32_t best = peak;
#ifdef QV_SSE2
    if (i + kFrames <= frames) {
        // Whole blocks inside the run, the other channel's lanes masked to 0.
        const __m128i keep = sizeof(S) == 2 ? _mm_set1_epi32(ch == 0 ? 0xFFFF : static_cast<int>(0xFFFF0000u))
                                            : _mm_set_epi32(ch ? -1 : 0, ch ? 0 : -1, ch ? -1 : 0, ch ? 0 : -1);
        __m128i acc = _mm_setzero_si128();
        for (; i + kFrames <= frames; i += kFrames) {
            const S* p = x + 2 * i;
            uint32_t other = (NegativeMask(p) ^ flip) & lane;
            if (other) break;
            if constexpr (sizeof(S) == 2) {
                __m128i v = _mm_and_si128(_mm_max_epi16(Load(p), Load(p + 8)), keep);
                __m128i w = _mm_and_si128(_mm_min_epi16(Load(p), Load(p + 8)), keep);
                acc = negative ? _mm_min_epi16(acc, w) : _mm_max_epi16(acc, v);
            } else {
                for (int k = 0; k < 16; k += 4) {
                    __m128i v = Load(p + k);
                    if (negative) v = _mm_sub_epi32(_mm_setzero_si128(), v);
                    v = _mm_and_si128(v, keep);
                    __m128i gt = _mm_cmpgt_epi32(v, acc);
                    acc = _mm_or_si128(_mm_and_si128(gt, v), _mm_andnot_si128(gt, acc));
                }
            }
        }
        alignas(16) S lanes[16 / sizeof(S)];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        for (S v : lanes) {
            int32_t m = negative && sizeof(S) == 2 ? Magnitude(v) : int32_t{v};
            if (m > best) best = m;
        }
    }
#else
    for (; i + kFrames <= frames; i += kFrames) {
        if ((NegativeMask(x + 2 * i) ^ flip) & lane) break;
        for (uint32_t f = 0; f < kFrames; ++f) {
            int32_t m = Magnitude(x[2 * (i + f) + ch]);
            if (m > best) best = m;
        }
    }
#endif
    for (; i < frames && (x[2 * i + ch] < 0) == negative; ++i) {
        int32_t m = Magnitude(x[2 * i + ch]);
        if (m > best) best = m;
    }
    peak = best;
    return i;
}

}  // namespace blocks

}  // namespace qv
