// The limiter's entry points and the release of held frames; its rules and
// passes are in limiter_pass.h.
#include <cassert>
#include <cstring>

#include "dsp/frame.h"
#include "dsp/isa.h"
#include "dsp/limiter_pass.h"
#include "dsp/simd_sse2.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

template <typename S>
uint32_t LimitRows(S* const audio[2], uint32_t frames, const CoefSet& c, DspState& d, uint8_t* work, S* out) {
#if QV_AVX2_PATH
    if (g_vectorIsa == VectorIsa::kAvx2) return avx2::LimitRows<S>(audio, frames, c, d, work, out);
#endif
    return LimitRowsWith<Sse2, S>(audio, frames, c, d, work, out);
}

template <typename S>
void PeakLimitStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Slot& s = g_slot[g_ctx.slot];
    // FxProcessBuffer cuts buffers so that 1000 held frames and the buffer fit.
    assert(s.dsp.carryBytes + g_ctx.length <= kWorkBufferBytes);
    const Rows<S> r = SplitBuffer<S>(frames, false);
    g_ctx.length = LimitRows<S>(r.audio, frames, s.coef, s.dsp, s.WorkBuffer, reinterpret_cast<S*>(g_ctx.buffer));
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
    g_ctx.length = FlushLimiterBuffer(g_ctx.buffer, g_ctx.length, s.dsp, s.WorkBuffer);
}

template uint32_t LimitRows<int16_t>(int16_t* const[2], uint32_t, const CoefSet&, DspState&, uint8_t*, int16_t*);
template uint32_t LimitRows<int32_t>(int32_t* const[2], uint32_t, const CoefSet&, DspState&, uint8_t*, int32_t*);
template void PeakLimitStage<int16_t>();
template void PeakLimitStage<int32_t>();

}  // namespace qv
