// The buffer's channels as contiguous rows.
//
// The host's buffers interleave left and right. The three stages that follow
// one channel at a time (gate, compressor, limiter) work on a copy of each
// channel in a row of its own, split once per buffer and interleaved again at
// the end, so that their scans and gain ramps meet contiguous samples. The
// rows are four in one block of the workspace (dsp/frame.h).
#pragma once
#include <cstdint>

#include "state/dsp_state.h"

namespace qv {

// The audio rows keep room for the frames the limiter may hold back
// (kMaxHeldFrames) in front of the buffer's first frame.

template <typename S>
struct Rows {
    S* audio[2];  // sample i of channel ch at audio[ch][i]; kMaxHeldFrames samples of room before
    S* key[2];    // the KeyBuffer's channels
};

// The rows of a block of four rows of `rowBytes` bytes each.
template <typename S>
inline Rows<S> RowsIn(uint8_t* block, uint32_t rowBytes) {
    constexpr uint32_t kHeldBytes = kMaxHeldFrames * sizeof(S);
    return Rows<S>{{reinterpret_cast<S*>(block + kHeldBytes), reinterpret_cast<S*>(block + rowBytes + kHeldBytes)},
                   {reinterpret_cast<S*>(block + 2 * rowBytes), reinterpret_cast<S*>(block + 3 * rowBytes)}};
}
}  // namespace qv
