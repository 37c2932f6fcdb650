// Lifecycle of the assignment slots: reset, work buffers, creation.
#pragma once
#include <cstdint>

namespace qv {

// Reset one slot, or all 64 for -1 (the count goes to 0).
void ResetSlots(int32_t slot);
// Make sure the slot has its WorkBuffer; on failure the host shows the
// allocation message and false comes back.
bool AllocateWorkBuffer(int32_t slot);
void FreeWorkBuffer(int32_t slot);

}  // namespace qv
