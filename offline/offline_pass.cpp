// The offline functions' part of a pass: preparing the panel's assignment at
// its start and finishing at its end.
#include <cstring>

#include "offline/offline.h"
#include "offline/offline_internal.h"
#include "state/assignment.h"
#include "state/record.h"

namespace qv {

uint32_t g_offlinePosition = kNoOfflinePosition;

void ResetOfflinePosition() { g_offlinePosition = kNoOfflinePosition; }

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
        ShowPeakList();
        g_table.FindPeaksArmed = 0;
    }
}

}  // namespace qv
