// The buffer's channels as contiguous rows.
//
// The host's buffers interleave left and right. The three stages that follow
// one channel at a time (gate, compressor, limiter) work on a copy of each
// channel in a row of its own, split once per buffer and interleaved again at
// the end, so that their scans and gain ramps meet contiguous samples. The
// rows of all assignments share one block (processing is one assignment at a
// time), allocated at FxInit beside the key buffers.
#pragma once
#include <cstdint>

#include "state/dsp_state.h"

namespace qv {

// The audio rows keep room for the frames the limiter may hold back
// (kMaxHeldFrames) in front of the buffer's first frame.
//
// Bytes of one row: the held frames and the longest buffer the WorkBuffer
// takes beside them, in either width (1000 + 48152 16-bit samples or
// 1000 + 23576 32-bit words).
constexpr uint32_t kRowBytes = 98304;
constexpr uint32_t kRowBlockBytes = 4 * kRowBytes;  // audio left, right; key left, right

// The block, allocated at FxInit and freed at Shutdown; null when the
// allocation failed (buffers then pass untouched, as without key buffers).
extern uint8_t* g_rowBlock;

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
template <typename S>
inline Rows<S> ScratchRows() {
    return RowsIn<S>(g_rowBlock, kRowBytes);
}

}  // namespace qv
