// The original host's buffers: what FxProcessBuffer sets before a frame runs,
// the one workspace all assignments share (they are processed one at a time
// and send to each other through the key buses), the frame of one buffer,
// and the meter's hand-off into the assignment's ring.
#pragma once
#include <cstdint>

#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/table.h"

namespace qv {

// Set by FxProcessBuffer before a frame runs.
struct BufferContext {
    int32_t slot;     // the current assignment
    uint8_t* buffer;  // the host's buffer, processed in place
    uint32_t length;  // bytes; the limiter stages change it
    SampleFormat sampleFormat;
    uint32_t position;  // timeline frame of the buffer's first frame
};
extern BufferContext g_ctx;

// The shared key buffers, each BufferCapacity bytes, allocated at FxInit.
extern uint8_t* g_keyBuffer;
extern uint8_t* g_keyBusA;
extern uint8_t* g_keyBusB;
extern SharedInt g_busDirty[2];  // [0] bus A, [1] bus B

// The rows of the workspace: the held frames and the longest buffer the
// WorkBuffer takes beside them, in either width (1000 + 48152 16-bit samples
// or 1000 + 23576 32-bit words). The block is allocated at FxInit and freed
// at Shutdown; null when the allocation failed (buffers then pass untouched,
// as without key buffers).
constexpr uint32_t kRowBytes = 98304;
constexpr uint32_t kRowBlockBytes = 4 * kRowBytes;  // audio left, right; key left, right
extern uint8_t* g_rowBlock;

// The readings of the most recent stage pass, and every how many frames a
// reading falls due (1024 at 44100 Hz).
extern MeterHistory g_history;
extern SharedInt g_meterInterval;

// The meter phase of a slot and the histories belong to the audio path, which
// writes them during every buffer; a clear that comes from another thread
// (the host's or the panel's, the drag thread) is left in these words and
// taken at the start of the next buffer.
extern SharedInt g_phaseClear[kSlots];
extern SharedInt g_historyClear;

// The one workspace, from what FxInit set up.
Workspace HostWorkspace();
// The buffer of g_ctx as one stage alone runs on it (the tests and benchmarks).
StageBuffer ContextStageBuffer();

// The frame of the buffer in g_ctx, then the meter hand-off while the host plays.
void RealtimeFrame();
// A bypassed buffer: only the frames the limiter still holds come out first.
void FlushLimiterOnly();
// Clear the key buses that hold the previous cycle's sends (lead assignment).
void ClearKeyBuses();
// Last step of a real-time buffer: the readings of the stages that just ran
// go into the current assignment's ring, time-stamped.
void MeterHandOff();
// Before a buffer's stages run: what a clear of the meter display asked of
// the meter phase and the histories since the last buffer.
void TakeMeterClear(int32_t slot);

}  // namespace qv
