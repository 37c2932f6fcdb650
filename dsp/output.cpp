// The output level and the normalizer: fixed gains over both channels.
#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "dsp/vector_kernels.h"
#include "state/instance.h"

namespace qv {

// Scaling and overflow: outGain is GainQ20 up to 0xA00000 (+20 dB). Above
// unity a product can leave the sample range; it keeps its low 16 or 32 bits
// (a 16-bit 20000 at +20 dB comes out as 3392), nothing clips.
template <typename S>
void OutLevelBuffer(S* x, uint32_t bytes, const CoefSet& c) {
    const uint32_t samples = bytes / sizeof(S);
    const uint32_t gain = static_cast<uint32_t>(c.outGain);
    ScaleFramesQ20(x, samples / 2, gain, gain);
    if (samples % 2 != 0) x[samples - 1] = ScaleQ20(x[samples - 1], gain);
}

// Scaling and overflow: normGainLeft and normGainRight are Q15 (0x8000
// unity) and map the limiter's ceiling onto the Normalize target; a sample
// above the ceiling can leave the range and keeps its low 16 or 32 bits.
template <typename S>
void NormalizeBuffer(S* x, uint32_t bytes, const CoefSet& c) {
    const uint32_t frames = bytes / SampleTraits<S>::kFrameBytes;
    ScaleFramesQ15(x, frames, c.normGainLeft, c.normGainRight);
}

// Both in one pass over the buffer: each sample takes the output level's
// product, keeps its low 16 or 32 bits, and then takes the normalizer's.
template <typename S>
void OutLevelNormalizeBuffer(S* x, uint32_t bytes, const CoefSet& c) {
    const uint32_t samples = bytes / sizeof(S);
    const uint32_t frames = samples / 2;
    const uint32_t gain = static_cast<uint32_t>(c.outGain);
    ScaleFramesTwice(x, frames, gain, c.normGainLeft, c.normGainRight);
    // A length of whole frames leaves no odd sample; the normalizer only
    // ever scales whole frames.
    if (samples % 2 != 0) x[samples - 1] = ScaleQ20(x[samples - 1], gain);
}

template <typename S>
void OutLevelStage(StageBuffer& b) {
    OutLevelBuffer<S>(reinterpret_cast<S*>(b.buffer), b.length, b.s->Coef);
}
template <typename S>
void NormalizeStage(StageBuffer& b) {
    NormalizeBuffer<S>(reinterpret_cast<S*>(b.buffer), b.length, b.s->Coef);
}
template <typename S>
void OutLevelNormalizeStage(StageBuffer& b) {
    OutLevelNormalizeBuffer<S>(reinterpret_cast<S*>(b.buffer), b.length, b.s->Coef);
}

template void OutLevelBuffer<int16_t>(int16_t*, uint32_t, const CoefSet&);
template void OutLevelBuffer<int32_t>(int32_t*, uint32_t, const CoefSet&);
template void NormalizeBuffer<int16_t>(int16_t*, uint32_t, const CoefSet&);
template void NormalizeBuffer<int32_t>(int32_t*, uint32_t, const CoefSet&);
template void OutLevelNormalizeBuffer<int16_t>(int16_t*, uint32_t, const CoefSet&);
template void OutLevelNormalizeBuffer<int32_t>(int32_t*, uint32_t, const CoefSet&);
template void OutLevelStage<int16_t>(StageBuffer&);
template void OutLevelStage<int32_t>(StageBuffer&);
template void NormalizeStage<int16_t>(StageBuffer&);
template void NormalizeStage<int32_t>(StageBuffer&);
template void OutLevelNormalizeStage<int16_t>(StageBuffer&);
template void OutLevelNormalizeStage<int32_t>(StageBuffer&);

}  // namespace qv
