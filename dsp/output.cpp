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
    lanes::ScaleFrames<20>(x, samples / 2, gain, gain);
    if (samples % 2 != 0) x[samples - 1] = ScaleQ20(x[samples - 1], gain);
}

// Scaling and overflow: normGainLeft and normGainRight are Q15 (0x8000
// unity) and map the limiter's ceiling onto the Normalize target; a sample
// above the ceiling can leave the range and keeps its low 16 or 32 bits.
template <typename S>
void NormalizeStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    const CoefSet& c = g_slot[g_ctx.slot].coef;
    lanes::ScaleFrames<15>(reinterpret_cast<S*>(g_ctx.buffer), frames, c.normGainLeft, c.normGainRight);
}

// Both in one pass over the buffer: each sample takes the output level's
// product, keeps its low 16 or 32 bits, and then takes the normaliser's.
template <typename S>
void OutLevelNormalizeStage() {
    const uint32_t samples = g_ctx.length / sizeof(S);
    const uint32_t frames = samples / 2;
    const CoefSet& c = g_slot[g_ctx.slot].coef;
    const uint32_t gain = static_cast<uint32_t>(c.outGain);
    const uint32_t left = c.normGainLeft, right = c.normGainRight;
    S* x = reinterpret_cast<S*>(g_ctx.buffer);
    uint32_t i = 0;
#ifdef QV_SSE2
    using namespace lanes;
    const __m128i out = _mm_set1_epi32(static_cast<int32_t>(gain));
    const __m128i norm = _mm_set_epi32(static_cast<int32_t>(right), static_cast<int32_t>(left),
                                       static_cast<int32_t>(right), static_cast<int32_t>(left));
    if constexpr (sizeof(S) == 2) {
        const Gains16 level16(gain, gain), norm16(left, right);
        if (Fits20(gain)) {
            for (; i + 4 <= frames; i += 4) Store(x + 2 * i, MulShift15(MulShift20(Load(x + 2 * i), level16), norm16));
        } else {
            for (; i + 4 <= frames; i += 4) {
                const __m128i v = Load(x + 2 * i);
                const __m128i a = Low16(MulShift<20>(WidenLow(v), out));
                const __m128i b = Low16(MulShift<20>(WidenHigh(v), out));
                Store(x + 2 * i, MulShift15(_mm_packs_epi32(a, b), norm16));
            }
        }
    } else {
        for (; i + 2 <= frames; i += 2) Store(x + 2 * i, MulShift<15>(MulShift<20>(Load(x + 2 * i), out), norm));
    }
#endif
    for (; i < frames; ++i) {
        x[2 * i] = ScaleQ15(ScaleQ20(x[2 * i], gain), left);
        x[2 * i + 1] = ScaleQ15(ScaleQ20(x[2 * i + 1], gain), right);
    }
    // A length of whole frames leaves no odd sample; the normaliser only
    // ever scales whole frames.
    if (samples % 2 != 0) x[samples - 1] = ScaleQ20(x[samples - 1], gain);
}

template void OutLevelStage<int16_t>();
template void OutLevelStage<int32_t>();
template void NormalizeStage<int16_t>();
template void NormalizeStage<int32_t>();
template void OutLevelNormalizeStage<int16_t>();
template void OutLevelNormalizeStage<int32_t>();

}  // namespace qv
