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

// The output level and the normaliser, fused into one pass when both run.
template <typename S>
void OutputStages(const CoefSet& c, bool normalizeOn) {
    const bool levelOn = c.outGainActive == 1;
    S* x = reinterpret_cast<S*>(g_ctx.buffer);
    if (levelOn && normalizeOn)
        OutLevelNormalizeBuffer<S>(x, g_ctx.length, c);
    else if (levelOn)
        OutLevelBuffer<S>(x, g_ctx.length, c);
    else if (normalizeOn)
        NormalizeBuffer<S>(x, g_ctx.length, c);
}

template <typename S>
void RealtimeFrameOf() {
    Slot& s = g_slot[g_ctx.slot];
    // The stage switches hold for the whole buffer; a change takes effect
    // with the next one.
    const ParamSet& p = s.LiveParams;
    const bool gateOn = p.v[GateOn] == 1;
    const bool compOn = p.v[CompOn] == 1;
    const bool limitOn = p.v[PkLimitOn] == 1;
    const bool normalizeOn = p.v[NormalizeOn] == 1;

    BuildKeySignalBuffer<S>(reinterpret_cast<const S*>(g_ctx.buffer), g_ctx.length, s.KeySource, p, s.coef, s.dsp);
    // Listening or muted: the frame ends here, the meter hand-off included,
    // and frames the limiter holds stay held.
    if (s.KeyListen == 1) {
        KeyListenCopy(g_ctx.buffer, g_ctx.length);
        return;
    }
    if (s.dsp.listenMute == 1) {
        MuteOutput(g_ctx.buffer, g_ctx.length);
        return;
    }
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames != 0 && (gateOn || compOn || limitOn)) {
        // The buffer is split into rows once for the three stages that walk
        // one channel at a time, and interleaved again as it leaves them.
        const Rows<S> r = SplitBuffer<S>(frames, gateOn || compOn);
        if (gateOn) GateRows<S>(r.audio, r.key, frames, s.coef, p.v[GateReverse] == 1, s.dsp);
        if (compOn) CompressorRows<S>(r.audio, r.key, frames, s.coef, s.dsp);
        // From here on the buffer's length may differ from the host's.
        S* out = reinterpret_cast<S*>(g_ctx.buffer);
        if (limitOn) {
            g_ctx.length = LimitRows<S>(r.audio, frames, s.coef, s.dsp, s.WorkBuffer, out);
        } else {
            // The held frames come out first and unscaled, then the buffer.
            const uint32_t carry = s.dsp.carryBytes;
            std::memcpy(g_ctx.buffer, s.WorkBuffer, carry);
            MergeBuffer<S>(r, frames, out + carry / sizeof(S));
            g_ctx.length += carry;
            s.dsp.carryBytes = 0;
        }
    } else if (!limitOn) {
        g_ctx.length = FlushLimiterBuffer(g_ctx.buffer, g_ctx.length, s.dsp, s.WorkBuffer);
    }
    // (The limiter with no whole frame to walk leaves its held frames held.)
    OutputStages<S>(s.coef, normalizeOn);
    if (g_table.TransportState == 1) MeterHandOff();
}

}  // namespace

void RealtimeFrame() {
    ForSampleType(g_ctx.sampleFormat, []<typename S>() { RealtimeFrameOf<S>(); });
}

void FlushLimiterOnly() { FlushLimiter(); }

}  // namespace qv
