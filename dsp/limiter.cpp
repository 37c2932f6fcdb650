// The limiter's stage alone and the release of held frames; its rules and
// passes are in limiter_pass.h, its rows' entry point (LimitRows) in
// dsp/vector_kernels.h.
#include <cassert>
#include <cstring>

#include "dsp/frame.h"
#include "dsp/stages.h"
#include "state/instance.h"

namespace qv {

template <typename S>
void PeakLimitStage(StageBuffer& b) {
    const uint32_t frames = b.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Instance& s = *b.s;
    // The rows have room for the held frames and the buffer.
    assert((kMaxHeldFrames + frames) * sizeof(S) <= b.w.rowBytes);
    const Rows<S> r = SplitBuffer<S>(b.w, b.buffer, frames, false);
    S* released[2];
    const uint32_t n = LimitRows<S>(r.audio, frames, s.Coef, s.Dsp, s.WorkBuffer, released, b.w.meter);
    MergeFrames<S>(released[0], released[1], n, reinterpret_cast<S*>(b.buffer));
    b.length = n * SampleTraits<S>::kFrameBytes;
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

void FlushLimiter(StageBuffer& b) { b.length = FlushLimiterBuffer(b.buffer, b.length, b.s->Dsp, b.s->WorkBuffer); }

template void PeakLimitStage<int16_t>(StageBuffer&);
template void PeakLimitStage<int32_t>(StageBuffer&);

}  // namespace qv
