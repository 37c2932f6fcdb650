// The real-time processing frame: the fixed order of stages that one
// accepted buffer of one assignment goes through, in the variant for its
// sample width.
#include "dsp/frame.h"

#include <cstring>

#include "dsp/meter.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

BufferContext g_ctx;
uint8_t* g_rowBlock = nullptr;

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

Workspace HostWorkspace() {
    return Workspace{g_keyBuffer, {g_keyBusA, g_keyBusB},       g_busDirty, g_rowBlock,
                     kRowBytes,   {&g_history, g_meterInterval}};
}

template <typename S>
bool RunRealtimeFrame(Slot& s, const Workspace& w, uint8_t* buffer, uint32_t& bytes) {
    // The stage switches hold for the whole buffer; a change takes effect
    // with the next one.
    const ParamSet& p = s.LiveParams;
    const bool gateOn = p.v[GateOn] == 1;
    const bool compOn = p.v[CompOn] == 1;
    const bool limitOn = p.v[PkLimitOn] == 1;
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
    const uint32_t frames = bytes / SampleTraits<S>::kFrameBytes;
    if (frames != 0 && (gateOn || compOn || limitOn)) {
        // The buffer is split into rows once for the three stages that walk
        // one channel at a time, and interleaved again as it leaves them.
        const Rows<S> r = SplitBuffer<S>(w, buffer, frames, gateOn || compOn);
        if (gateOn) GateRows<S>(r.audio, r.key, frames, s.Coef, p.v[GateReverse] == 1, s.Dsp, w.meter);
        if (compOn) CompressorRows<S>(r.audio, r.key, frames, s.Coef, s.Dsp, w.meter);
        // From here on the buffer's length may differ from the host's. The
        // output stages' gains go on as the rows are interleaved again.
        const OutputGains og = OutputGainsOf(s.Coef, normalizeOn);
        S* out = reinterpret_cast<S*>(buffer);
        if (limitOn) {
            bytes = LimitRows<S>(r.audio, frames, s.Coef, s.Dsp, s.WorkBuffer, out, og, w.meter);
        } else {
            // The held frames come out first and unscaled by the limiter,
            // then the buffer, then what lies beyond its last whole frame.
            const uint32_t carry = s.Dsp.carryBytes;
            std::memcpy(buffer, s.WorkBuffer, carry);
            OutputStages<S>(buffer, carry, s.Coef, normalizeOn);
            MergeFramesOut<S>(r.audio[0], r.audio[1], frames, out + carry / sizeof(S), og);
            const uint32_t merged = carry + frames * SampleTraits<S>::kFrameBytes;
            bytes += carry;
            OutputStages<S>(buffer + merged, bytes - merged, s.Coef, normalizeOn);
            s.Dsp.carryBytes = 0;
        }
        return true;
    }
    if (!limitOn) bytes = FlushLimiterBuffer(buffer, bytes, s.Dsp, s.WorkBuffer);
    // (The limiter with no whole frame to walk leaves its held frames held.)
    OutputStages<S>(buffer, bytes, s.Coef, normalizeOn);
    return true;
}

template bool RunRealtimeFrame<int16_t>(Slot&, const Workspace&, uint8_t*, uint32_t&);
template bool RunRealtimeFrame<int32_t>(Slot&, const Workspace&, uint8_t*, uint32_t&);

void RealtimeFrame() {
    ForSampleType(g_ctx.sampleFormat, []<typename S>() {
        if (RunRealtimeFrame<S>(g_slot[g_ctx.slot], HostWorkspace(), g_ctx.buffer, g_ctx.length) &&
            g_table.TransportState == 1)
            MeterHandOff();
    });
}

void FlushLimiterOnly() { FlushLimiter(); }

}  // namespace qv
