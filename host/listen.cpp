#include "host/listen.h"

#include "host/notify.h"
#include "host/table.h"
#include "panel/panel.h"

namespace qv {

namespace {
bool PanelShows(int32_t slot) { return PanelIsOpen() && PanelAssignmentNow() == slot; }
}  // namespace

void SwitchKeyListenOf(int32_t slot, bool on) {
    Slot& s = g_slot[slot];
    if (on) {
        // The assignment that listened until now goes dark on the panel.
        int32_t p = PanelAssignmentNow();
        if (PanelIsOpen() && p != slot && ValidSlot(p) && g_slot[p].KeyListen == 1) Notify(Notice::kKeyListenSet, 0);
        ClearKeyListen();
        s.KeyListen = 1;
        MarkListenMutes(slot);
    } else {
        s.KeyListen = 0;
        ClearListenMutes();
    }
    if (PanelShows(slot)) Notify(Notice::kKeyListenSet, on ? 1 : 0);
}

void MarkListenMutes(int32_t slot) {
    int32_t source = g_slot[slot].KeySource;
    // A listener keyed from its own signal mutes nobody; a host channel
    // (3 or more) matches no send value, so it mutes nobody either.
    if (source == 0) return;
    for (auto& s : g_slot)
        if (s.LiveParams.v[KeySend] == source) s.Dsp.listenMute = 1;
}

void ClearListenMutes() {
    for (auto& s : g_slot) s.Dsp.listenMute = 0;
}

void ClearKeyListen() {
    for (auto& s : g_slot) {
        s.Dsp.listenMute = 0;
        s.KeyListen = 0;
    }
}

}  // namespace qv
