#include "host/offline_pass.h"

#include <cstring>

#include "host/buffers.h"
#include "host/notify.h"
#include "host/record.h"
#include "host/table.h"

namespace qv {

OfflineState g_offline;

void ResetOfflinePass() { ResetOfflinePosition(g_offline); }

void PrepareOfflinePass(int32_t slot) {
    if (!ValidSlot(slot) || slot != g_table.PanelAssignment) return;
    Slot& s = g_slot[slot];
    if (!s.WorkBuffer) {
        // Nothing to hold a list: no scan runs for the slot, and the finish
        // finds no list to send.
        RemoveSilenceReset(g_offline, nullptr, -1, 0, 0, true);
        return;
    }
    const bool offline = g_table.OfflinePass == 1;
    if (offline) std::memset(s.WorkBuffer, 0, kWorkBufferBytes);
    if (g_table.RemoveSilenceMode != 0) {
        RemoveSilenceReset(g_offline, &s, ChannelOfIdentity(s.ChannelIdentity), RecGetU(kRecMarkStart),
                           RecGetU(kRecMarkEnd), offline);
    } else if (g_table.FindPeaksArmed != 0) {
        // The peak list lives outside the WorkBuffer, so that a later
        // real-time pass, whose limiter uses the WorkBuffer, leaves it for
        // "Re-Display Last Peaks List".
        FindPeaksReset(g_offline, s.SampleFormat, offline);
    }
}

void OfflineFrameOfContext() {
    // The scans run for the panel's assignment only, remove silence first.
    OfflineScan scan = OfflineScan::kNone;
    if (g_ctx.slot == g_table.PanelAssignment) {
        if (g_table.RemoveSilenceMode != 0)
            scan = OfflineScan::kRemoveSilence;
        else if (g_table.FindPeaksArmed == 1)
            scan = OfflineScan::kFindPeaks;
    }
    const OfflineBuffer b{g_ctx.buffer, g_ctx.length, g_ctx.sampleFormat, g_ctx.position};
    OfflineFrame(g_slot[g_ctx.slot], HostWorkspace(), b, scan, g_offline);
}

void FinishOfflinePass(int32_t slot) {
    if (!ValidSlot(slot) || slot != g_table.PanelAssignment) return;
    const bool offline = g_table.OfflinePass == 1;
    if (g_table.RemoveSilenceMode != 0) {
        g_table.OfflinePass = 0;
        const SilenceFinish f = RemoveSilenceFinish(g_offline, g_slot[slot], offline);
        if (f.listFull) {
            Notify(Notice::kSplitListFull);
            // The entries up to the limit are still sent, in the split/mark form.
            g_table.RemoveSilenceMode = 0;
        }
        if (f.sendEdits)
            Notify(Notice::kSplitListDone, g_offline.silence.hostChannel, g_table.RemoveSilenceMode == 1 ? 1 : 0);
        g_table.RemoveSilenceMode = 0;
    } else if (g_table.FindPeaksArmed != 0) {
        g_table.OfflinePass = 0;
        // A pass that was not offline ran no scan: the list shows as it stood.
        Notify(Notice::kPeakListDone);
        g_table.FindPeaksArmed = 0;
    }
}

}  // namespace qv
