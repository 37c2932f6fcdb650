// Key listen: one assignment at a time plays its key instead of its audio,
// and every assignment that sends to the bus the listener keys from is
// silenced meanwhile, so that only the key is heard.
#pragma once
#include <cstdint>

namespace qv {

// The one switch of key listen, for the panel's button and the host's
// remote set alike: on, listening ends on every other assignment and the
// senders to this one's key bus fall silent; off, nobody is muted. The panel's
// button follows (a notice), for this assignment and for one that stopped
// listening because of it.
void SwitchKeyListenOf(int32_t slot, bool on);

// Silence every assignment that sends to the bus the listener keys from.
void MarkListenMutes(int32_t slot);
void ClearListenMutes();
// Nobody listens and nobody is muted.
void ClearKeyListen();

}  // namespace qv
