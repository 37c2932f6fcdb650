#include "params/listen.h"

#include "state/assignment.h"

namespace qv {

void MarkListenMutes(int32_t slot) {
    int32_t source = g_slot[slot].KeySource;
    // A listener keyed from its own signal mutes nobody; a host channel
    // (3 or more) matches no send value, so it mutes nobody either.
    if (source == 0) return;
    for (auto& s : g_slot)
        if (s.LiveParams.v[KeySend] == source) s.dsp.listenMute = 1;
}

void ClearListenMutes() {
    for (auto& s : g_slot) s.dsp.listenMute = 0;
}

void ClearKeyListen() {
    for (auto& s : g_slot) {
        s.dsp.listenMute = 0;
        s.KeyListen = 0;
    }
}

}  // namespace qv
