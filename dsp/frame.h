// The per-buffer context and the real-time processing frame.
#pragma once
#include <cstdint>

#include "state/sample_format.h"

namespace qv {

// Set by FxProcessBuffer before a frame runs; read by every stage.
struct BufferContext {
    int32_t slot;     // the current assignment
    uint8_t* buffer;  // the host's buffer, processed in place
    uint32_t length;  // bytes; the limiter stages change it
    SampleFormat sampleFormat;
    uint32_t position;  // timeline frame of the buffer's first frame
};

extern BufferContext g_ctx;

void RealtimeFrame();
// A bypassed buffer: only the frames the limiter still holds come out first.
void FlushLimiterOnly();
// Clear the key buses that hold the previous cycle's sends (lead assignment).
void ClearKeyBuses();

}  // namespace qv
