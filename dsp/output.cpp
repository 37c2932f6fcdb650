// The output level and the normaliser: fixed gains over both channels.
#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/assignment.h"

namespace qv {

// Scaling and overflow: outGain is GainQ20 up to 0xA00000 (+20 dB). Above
// unity a product can leave the sample range; it keeps its low 16 or 32 bits
// (a 16-bit 20000 at +20 dB comes out as 3392), nothing clips.
template <typename S>
void OutLevelStage() {
    const uint32_t samples = g_ctx.length / sizeof(S);
    const uint32_t gain = static_cast<uint32_t>(g_slot[g_ctx.slot].coef.outGain);
    S* x = reinterpret_cast<S*>(g_ctx.buffer);
    for (uint32_t i = 0; i < samples; ++i) x[i] = ScaleQ20(x[i], gain);
}

// Scaling and overflow: normGainLeft and normGainRight are Q15 (0x8000
// unity) and map the limiter's ceiling onto the Normalize target; a sample
// above the ceiling can leave the range and keeps its low 16 or 32 bits.
template <typename S>
void NormalizeStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    const CoefSet& c = g_slot[g_ctx.slot].coef;
    const uint32_t left = c.normGainLeft, right = c.normGainRight;
    S* x = reinterpret_cast<S*>(g_ctx.buffer);
    for (uint32_t i = 0; i < frames; ++i) {
        x[2 * i] = ScaleQ15(x[2 * i], left);
        x[2 * i + 1] = ScaleQ15(x[2 * i + 1], right);
    }
}

template void OutLevelStage<int16_t>();
template void OutLevelStage<int32_t>();
template void NormalizeStage<int16_t>();
template void NormalizeStage<int32_t>();

}  // namespace qv
