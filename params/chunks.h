// Saved state: one assignment (168 bytes) or all of them with the panel's
// place (60 + 144 n bytes). Version 3 is written; versions 1 to 3 are read.
#pragma once
#include <cstdint>

namespace qv {

constexpr uint32_t kSingleChunkBytes = 168;
constexpr uint32_t kAllChunkMaxBytes = 9276;

// Write the chunk for a slot, or for all slots with -1; returns its length (0: nothing written).
uint32_t WriteStateChunk(int32_t slot, uint8_t* out);
// Take a chunk for a slot, or for all slots with -1: 0 taken, 1 refused.
// A single chunk is read within 168 bytes, an all-assignments chunk within 9276.
int32_t ReadStateChunk(int32_t slot, const uint8_t* in);

}  // namespace qv
