// The limiter's stage alone and the release of held frames; its rules and
// passes are in limiter_pass.h, its rows' entry point (LimitRows) in
// dsp/vector_kernels.h.
#include <cassert>
#include <cstring>

#include "dsp/frame.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

template <typename S>
void PeakLimitStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Slot& s = g_slot[g_ctx.slot];
    // FxProcessBuffer cuts buffers so that 1000 held frames and the buffer fit.
    assert(s.Dsp.carryBytes + g_ctx.length <= kWorkBufferBytes);
    const Workspace w = HostWorkspace();
    const Rows<S> r = SplitBuffer<S>(w, g_ctx.buffer, frames, false);
    S* released[2];
    const uint32_t n = LimitRows<S>(r.audio, frames, s.Coef, s.Dsp, s.WorkBuffer, released, w.meter);
    MergeFrames<S>(released[0], released[1], n, reinterpret_cast<S*>(g_ctx.buffer));
    g_ctx.length = n * SampleTraits<S>::kFrameBytes;
}

uint32_t FlushLimiterBuffer(uint8_t* buffer, uint32_t bytes, DspState& d, const uint8_t* work) {
    const uint32_t carry = d.carryBytes;
    if (carry == 0) return bytes;
    // The held frames come out first and unscaled, followed by the buffer;
    // the host's buffer has room for them. The scan starts stay as they are.
    std::memmove(buffer + carry, buffer, bytes);
    std::memcpy(buffer, work, carry);
    d.carryBytes = 0;
    return bytes + carry;
}

void FlushLimiter() {
    Slot& s = g_slot[g_ctx.slot];
    g_ctx.length = FlushLimiterBuffer(g_ctx.buffer, g_ctx.length, s.Dsp, s.WorkBuffer);
}

template void PeakLimitStage<int16_t>();
template void PeakLimitStage<int32_t>();

}  // namespace qv
