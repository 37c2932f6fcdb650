// The real-time processing frame: the fixed order of stages that one
// accepted buffer of one assignment goes through, in the variant for its
// sample width.
#include "dsp/frame.h"

#include <cstring>

#include "dsp/stages.h"
#include "state/instance.h"

namespace qv {

namespace {

// The output level and the normalizer, fused into one pass when both run.
template <typename S>
void OutputStages(uint8_t* buffer, uint32_t bytes, const CoefSet& c, bool normalizeOn) {
    const bool levelOn = c.outGainActive == 1;
    S* x = reinterpret_cast<S*>(buffer);
    if (levelOn && normalizeOn)
        OutLevelNormalizeBuffer<S>(x, bytes, c);
    else if (levelOn)
        OutLevelBuffer<S>(x, bytes, c);
    else if (normalizeOn)
        NormalizeBuffer<S>(x, bytes, c);
}

}  // namespace

template <typename S>
uint32_t RunRowStages(Instance& s, const Workspace& w, const Rows<S>& r, uint32_t frames, RowStageSwitches on,
                      S* released[2]) {
    if (on.gate) GateRows<S>(r.audio, r.key, frames, s.Coef, on.gateReverse, s.Dsp, w.meter);
    if (on.comp) CompressorRows<S>(r.audio, r.key, frames, s.Coef, s.Dsp, w.meter);
    if (on.limit) return LimitRows<S>(r.audio, frames, s.Coef, s.Dsp, s.WorkBuffer, released, w.meter);
    // The held frames come out first, unscaled by the limiter, from the
    // room in front of the buffer's rows. The scan starts stay as they are,
    // as a flush leaves them.
    const uint32_t carry = s.Dsp.carryBytes / SampleTraits<S>::kFrameBytes;
    released[0] = r.audio[0] - carry;
    released[1] = r.audio[1] - carry;
    SplitFrames<S>(reinterpret_cast<const S*>(s.WorkBuffer), carry, released[0], released[1]);
    s.Dsp.carryBytes = 0;
    return carry + frames;
}

template <typename S>
bool RunRealtimeFrame(Instance& s, const Workspace& w, uint8_t* buffer, uint32_t& bytes) {
    // The stage switches hold for the whole buffer; a change takes effect
    // with the next one.
    const ParamSet& p = s.LiveParams;
    const RowStageSwitches on{p.v[GateOn] == 1, p.v[GateReverse] == 1, p.v[CompOn] == 1, p.v[PkLimitOn] == 1};
    const bool normalizeOn = p.v[NormalizeOn] == 1;

    BuildKeySignalBuffer<S>(w, reinterpret_cast<const S*>(buffer), bytes, s.KeySource, p, s.Coef, s.Dsp);
    // Listening or muted: the frame ends here, the meter hand-off included,
    // and frames the limiter holds stay held.
    if (s.KeyListen == 1) {
        KeyListenCopy(w, buffer, bytes);
        return false;
    }
    if (s.Dsp.listenMute == 1) {
        MuteOutput(buffer, bytes);
        return false;
    }
    constexpr uint32_t F = SampleTraits<S>::kFrameBytes;
    const uint32_t frames = bytes / F;
    if (frames != 0 && (on.gate || on.comp || on.limit)) {
        // The buffer is split into rows once for the three stages that walk
        // one channel at a time, and interleaved again as it leaves them,
        // with the output stages' gains. From here on the buffer's length
        // may differ from the host's.
        const Rows<S> r = SplitBuffer<S>(w, buffer, frames, on.gate || on.comp);
        S* released[2];
        const uint32_t n = RunRowStages<S>(s, w, r, frames, on, released);
        MergeFramesOut<S>(released[0], released[1], n, reinterpret_cast<S*>(buffer),
                          OutputGainsOf(s.Coef, normalizeOn));
        if (on.limit) {
            bytes = n * F;
        } else {
            // What lies beyond the buffer's last whole frame follows.
            const uint32_t rest = bytes - frames * F;
            OutputStages<S>(buffer + n * F, rest, s.Coef, normalizeOn);
            bytes = n * F + rest;
        }
        return true;
    }
    if (!on.limit) bytes = FlushLimiterBuffer(buffer, bytes, s.Dsp, s.WorkBuffer);
    // (The limiter with no whole frame to walk leaves its held frames held.)
    OutputStages<S>(buffer, bytes, s.Coef, normalizeOn);
    return true;
}

template uint32_t RunRowStages<int16_t>(Instance&, const Workspace&, const Rows<int16_t>&, uint32_t, RowStageSwitches,
                                        int16_t* [2]);
template uint32_t RunRowStages<int32_t>(Instance&, const Workspace&, const Rows<int32_t>&, uint32_t, RowStageSwitches,
                                        int32_t* [2]);
template bool RunRealtimeFrame<int16_t>(Instance&, const Workspace&, uint8_t*, uint32_t&);
template bool RunRealtimeFrame<int32_t>(Instance&, const Workspace&, uint8_t*, uint32_t&);

}  // namespace qv
