// The stages of the processing frames. Each exists once as a template over
// the sample type: int16_t for 16-bit samples, int32_t for 24-bit values in
// 32-bit words (both instantiated in the stage's source file; the ...Rows
// forms per vector set, dsp/vector_kernels.h).
//
// Every stage has a form that takes what it works on as arguments: the
// assignment's values, coefficients and state, the buffer (or its rows) and
// the length. The gate, the compressor and the limiter work on the buffer's
// channels as rows (dsp/rows.h): their ...Rows forms take the rows, so that
// the real-time frame splits the buffer once for all three. The key path,
// the output level and the normalizer take the interleaved buffer in their
// ...Buffer forms. The frames pick the instance's pieces and pass them. The
// ...Stage forms run one stage alone on an instance's buffer (a StageBuffer),
// splitting and interleaving around the row stages; the tests and
// benchmarks call them.
#pragma once
#include <cassert>
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/rows.h"
#include "dsp/vector_kernels.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"
#include "state/param_set.h"

namespace qv {

// Key path: fill the workspace's key buffer from `in` (key source 0), a key
// bus (1, 2) or leave what the host wrote there (a host channel, or any
// source where the workspace has no buses), filter it with the key filters
// that are on in `p`, and add it to the bus that `p` sends to, if any.
template <typename S>
void BuildKeySignalBuffer(const Workspace& w, const S* in, uint32_t bytes, int32_t keySource, const ParamSet& p,
                          const CoefSet& c, DspState& d);

// One stage alone on an instance's interleaved buffer, in place; the
// limiter's forms change the length (its held frames).
struct StageBuffer {
    Instance* s;
    Workspace w;
    uint8_t* buffer;
    uint32_t length;  // bytes
};
template <typename S>
void BuildKeySignal(StageBuffer& b);
// Whether a key-filter section runs: on, and its corner not "Off".
inline bool KeyEqLoActive(const ParamSet& p) { return p.v[KeyEqLoOn] == 1 && p.v[KeyEqLo] != 0; }
inline bool KeyEqHiActive(const ParamSet& p) { return p.v[KeyEqHiOn] == 1 && p.v[KeyEqHi] != 0; }
// The key buffer over the output, or silence over it (either width).
void KeyListenCopy(const Workspace& w, uint8_t* out, uint32_t bytes);
void MuteOutput(uint8_t* out, uint32_t bytes);

template <typename S>
void GateStage(StageBuffer& b);
template <typename S>
void CompressorStage(StageBuffer& b);
template <typename S>
void PeakLimitStage(StageBuffer& b);

// The same on rows: GateRows, CompressorRows and LimitRows, with the other
// kernels that exist once per vector set, are in dsp/vector_kernels.h.
// Releases the frames the limiter holds (in `work`) ahead of the buffer of
// `bytes` bytes and returns the new length; the same for both widths, since
// it only moves whole frames.
uint32_t FlushLimiterBuffer(uint8_t* buffer, uint32_t bytes, DspState& d, const uint8_t* work);
void FlushLimiter(StageBuffer& b);
// The output level and the normalizer over an interleaved buffer of `bytes` bytes.
template <typename S>
void OutLevelBuffer(S* x, uint32_t bytes, const CoefSet& c);
template <typename S>
void NormalizeBuffer(S* x, uint32_t bytes, const CoefSet& c);
// OutLevelBuffer then NormalizeBuffer, fused into one pass; the same result.
template <typename S>
void OutLevelNormalizeBuffer(S* x, uint32_t bytes, const CoefSet& c);
template <typename S>
void OutLevelStage(StageBuffer& b);
template <typename S>
void NormalizeStage(StageBuffer& b);
template <typename S>
void OutLevelNormalizeStage(StageBuffer& b);

// A buffer split into the workspace's rows, and with `withKey` its key too.
template <typename S>
inline Rows<S> SplitBuffer(const Workspace& w, const uint8_t* buffer, uint32_t frames, bool withKey) {
    // FxProcessBuffer (and the formats' engine) cut buffers so that 1000 held
    // frames and the buffer fit the WorkBuffer, and so a row.
    assert((kMaxHeldFrames + frames) * sizeof(S) <= w.rowBytes);
    const Rows<S> r = RowsIn<S>(w.rowBlock, w.rowBytes);
    SplitFrames(reinterpret_cast<const S*>(buffer), frames, r.audio[0], r.audio[1]);
    if (withKey) SplitFrames(reinterpret_cast<const S*>(w.keyBuffer), frames, r.key[0], r.key[1]);
    return r;
}
template <typename S>
inline void MergeBuffer(const Rows<S>& r, uint32_t frames, S* out) {
    MergeFrames(r.audio[0], r.audio[1], frames, out);
}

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
    static MeterClock Start(int32_t meterPhase, uint32_t* history, const MeterLog& log) {
        int32_t interval = log.interval;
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
    void Finish(const MeterLog& log) const {
        log.history->historyCount = count;
        log.history->meterCountdown = countdown;
    }
};

}  // namespace qv
