// The offline functions' part of a pass: preparing the panel's assignment at
// its start, the offline frame for every buffer, and finishing at its end.
#include <cstring>

#include "dsp/frame.h"
#include "dsp/rows.h"
#include "dsp/stages.h"
#include "offline/offline.h"
#include "offline/offline_internal.h"
#include "state/assignment.h"
#include "state/notify.h"
#include "state/record.h"

namespace qv {

uint32_t g_offlinePosition = kNoOfflinePosition;

void ResetOfflinePosition() { g_offlinePosition = kNoOfflinePosition; }

namespace {

template <typename S>
void OfflineFrameOf() {
    Slot& s = g_slot[g_ctx.slot];
    const ParamSet& p = s.LiveParams;
    const bool gateOn = p.v[GateOn] == 1;
    const bool compOn = p.v[CompOn] == 1;

    const Workspace w = HostWorkspace();
    BuildKeySignalBuffer<S>(w, reinterpret_cast<const S*>(g_ctx.buffer), g_ctx.length, s.KeySource, p, s.Coef, s.Dsp);
    if (g_table.RemoveSilenceMode != 0 && g_ctx.slot == g_table.PanelAssignment) {
        // Only the scan runs: the panel's assignment is neither gated nor
        // compressed in this pass, and its audio passes unchanged.
        RemoveSilenceBuffer();
        return;
    }
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames != 0 && (gateOn || compOn)) {
        const Rows<S> r = SplitBuffer<S>(w, g_ctx.buffer, frames, true);
        if (gateOn) GateRows<S>(r.audio, r.key, frames, s.Coef, p.v[GateReverse] == 1, s.Dsp, w.meter);
        if (compOn) CompressorRows<S>(r.audio, r.key, frames, s.Coef, s.Dsp, w.meter);
        MergeBuffer<S>(r, frames, reinterpret_cast<S*>(g_ctx.buffer));
    }
    // No limiter and no normalizer offline: the length never changes here.
    if (s.Coef.outGainActive == 1) OutLevelBuffer<S>(reinterpret_cast<S*>(g_ctx.buffer), g_ctx.length, s.Coef);
    if (g_table.FindPeaksArmed == 1 && g_ctx.slot == g_table.PanelAssignment) FindPeaksBuffer();
}

}  // namespace

void OfflineFrame() {
    ForSampleType(g_ctx.sampleFormat, []<typename S>() { OfflineFrameOf<S>(); });
}

void PrepareOfflinePass(int32_t slot) {
    if (!ValidSlot(slot) || slot != g_table.PanelAssignment) return;
    Slot& s = g_slot[slot];
    if (!s.WorkBuffer) {
        // Nothing to hold a list: no scan runs for the slot, and the finish
        // finds no list to send.
        RemoveSilenceReset(-1, 0, 0, true);
        return;
    }
    const bool offline = g_table.OfflinePass == 1;
    if (offline) std::memset(s.WorkBuffer, 0, kWorkBufferBytes);
    if (g_table.RemoveSilenceMode != 0) {
        RemoveSilenceReset(slot, RecGetU(kRecMarkStart), RecGetU(kRecMarkEnd), offline);
    } else if (g_table.FindPeaksArmed != 0) {
        // The peak list lives outside the WorkBuffer, so that a later
        // real-time pass, whose limiter uses the WorkBuffer, leaves it for
        // "Re-Display Last Peaks List".
        FindPeaksReset(s.SampleFormat, offline);
    }
}

void FinishOfflinePass(int32_t slot) {
    if (!ValidSlot(slot) || slot != g_table.PanelAssignment) return;
    const bool offline = g_table.OfflinePass == 1;
    if (g_table.RemoveSilenceMode != 0) {
        g_table.OfflinePass = 0;
        RemoveSilenceFinish(slot, offline);
        g_table.RemoveSilenceMode = 0;
    } else if (g_table.FindPeaksArmed != 0) {
        g_table.OfflinePass = 0;
        // A pass that was not offline ran no scan: the list shows as it stood.
        Notify(Notice::kPeakListDone);
        g_table.FindPeaksArmed = 0;
    }
}

}  // namespace qv
