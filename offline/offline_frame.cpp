// The frame of an offline pass, for every buffer of one instance.
#include "dsp/frame.h"
#include "dsp/rows.h"
#include "dsp/stages.h"
#include "offline/offline.h"

namespace qv {

namespace {

template <typename S>
void OfflineFrameOf(Instance& s, const Workspace& w, const OfflineBuffer& b, OfflineScan scan, OfflineState& st) {
    const ParamSet& p = s.LiveParams;
    const bool gateOn = p.v[GateOn] == 1;
    const bool compOn = p.v[CompOn] == 1;

    BuildKeySignalBuffer<S>(w, reinterpret_cast<const S*>(b.buffer), b.length, s.KeySource, p, s.Coef, s.Dsp);
    if (scan == OfflineScan::kRemoveSilence) {
        // Only the scan runs: the instance is neither gated nor compressed in
        // this pass, and its audio passes unchanged.
        RemoveSilenceBuffer(st, s, w, b);
        return;
    }
    const uint32_t frames = b.length / SampleTraits<S>::kFrameBytes;
    if (frames != 0 && (gateOn || compOn)) {
        const Rows<S> r = SplitBuffer<S>(w, b.buffer, frames, true);
        if (gateOn) GateRows<S>(r.audio, r.key, frames, s.Coef, p.v[GateReverse] == 1, s.Dsp, w.meter);
        if (compOn) CompressorRows<S>(r.audio, r.key, frames, s.Coef, s.Dsp, w.meter);
        MergeBuffer<S>(r, frames, reinterpret_cast<S*>(b.buffer));
    }
    // No limiter and no normalizer offline: the length never changes here.
    if (s.Coef.outGainActive == 1) OutLevelBuffer<S>(reinterpret_cast<S*>(b.buffer), b.length, s.Coef);
    if (scan == OfflineScan::kFindPeaks) FindPeaksBuffer(st, s, w, b);
}

}  // namespace

void OfflineFrame(Instance& s, const Workspace& w, const OfflineBuffer& b, OfflineScan scan, OfflineState& st) {
    ForSampleType(b.format, [&]<typename S>() { OfflineFrameOf<S>(s, w, b, scan, st); });
}

void ResetOfflinePosition(OfflineState& st) { st.position = kNoOfflinePosition; }

}  // namespace qv
