// The real-time processing frame of one instance's buffer, and the workspace
// it writes besides the instance's own state.
#pragma once
#include <cstdint>

#include "dsp/rows.h"
#include "state/dsp_state.h"
#include "state/sample_format.h"

namespace qv {

struct Instance;

// What the audio path writes besides one assignment's own state: the key of
// the buffer in progress, the rows the buffer is split into, the readings for
// the meter. The original host's assignments share one (they are processed
// one at a time, and send to each other through the key buses); each effect
// instance of the plug-in formats has its own, without buses.
struct Workspace {
    uint8_t* keyBuffer;   // the key of the buffer in progress
    uint8_t* keyBus[2];   // buses A and B; null where there are none: a key
                          // source other than Self then takes the key buffer
                          // as it is (as a host channel does), and nothing is sent
    SharedInt* busDirty;  // [2], the buses' flags; null with no buses
    uint8_t* rowBlock;    // four rows (audio left, right; key left, right)
    uint32_t rowBytes;    // each with room for the held frames in front
    MeterLog meter;
};

// A key source that takes the key buffer as the host (or the plug-in
// formats' side-chain input) filled it: host channel 1, and any above.
constexpr int32_t kKeyFromKeyBuffer = 3;

// Which of the stages that walk rows a buffer goes through: read once per
// buffer, so that a change takes effect with the next one.
struct RowStageSwitches {
    bool gate, gateReverse, comp, limit;
};

// The stages that walk rows, on the rows of a buffer of `frames` frames (the
// key's too where the gate or the compressor is on): the gate, the
// compressor, and the limiter, whose held frames come and go through the
// WorkBuffer. Returns how many frames go out, in the rows from `released`
// on: with the limiter, the frames it lets go; without it, the frames it
// still held (first, as they are) and the buffer's.
template <typename S>
uint32_t RunRowStages(Instance& s, const Workspace& w, const Rows<S>& r, uint32_t frames, RowStageSwitches on,
                      S* released[2]);

// The real-time frame on one assignment's buffer of `bytes` bytes, in place,
// in the variant for the sample type S (bypass is its caller's). `bytes`
// becomes the length the frame leaves (the limiter's held frames change it);
// the buffer has room for 1000 frames more. False when key listen or a
// listen mute ended the frame before the stages (no readings were taken).
template <typename S>
bool RunRealtimeFrame(Instance& s, const Workspace& w, uint8_t* buffer, uint32_t& bytes);

}  // namespace qv
