// Key listen: one assignment at a time plays its key instead of its audio,
// and every assignment that sends to the bus the listener keys from is
// silenced meanwhile, so that only the key is heard.
#pragma once
#include <cstdint>

namespace qv {

// Silence every assignment that sends to the bus the listener keys from.
void MarkListenMutes(int32_t slot);
void ClearListenMutes();
// Nobody listens and nobody is muted.
void ClearKeyListen();

}  // namespace qv
