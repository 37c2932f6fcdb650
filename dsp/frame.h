// The per-buffer context and the real-time processing frame.
#pragma once
#include <cstdint>

namespace qv {

// Set by FxProcessBuffer before a frame runs; read by every stage.
struct BufferContext {
    int32_t slot;          // the current assignment
    uint8_t* buffer;       // the host's buffer, processed in place
    uint32_t length;       // bytes; the limiter stages change it
    int32_t sampleFormat;  // 4: 32-bit words, anything else: 16-bit samples
    uint32_t position;     // timeline frame of the buffer's first frame
};

extern BufferContext g_ctx;

void RealtimeFrame();
// A bypassed buffer: only the frames the limiter still holds come out first.
void FlushLimiterOnly();
// Clear the key buses that hold the previous cycle's sends (lead assignment).
void ClearKeyBuses();

}  // namespace qv
