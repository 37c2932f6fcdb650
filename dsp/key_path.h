// The key (side-chain) path: the shared key buffer and buses, and the
// key-listen switching between assignments.
#pragma once
#include <cstdint>

namespace qv {

// Silence every assignment that sends to the bus the listener keys from.
void MarkListenMutes(int32_t slot);
void ClearListenMutes();
// Nobody listens and nobody is muted.
void ClearKeyListen();

}  // namespace qv
