// The compressor's entry points; its rules and passes are in compressor_pass.h.
#include "dsp/compressor_pass.h"
#include "dsp/frame.h"
#include "dsp/isa.h"
#include "dsp/simd_sse2.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

template <typename S>
void CompressorRows(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, DspState& d) {
#if QV_AVX2_PATH
    if (g_vectorIsa == VectorIsa::kAvx2) return avx2::CompressorRows<S>(audio, key, frames, c, d);
#endif
    CompressorRowsWith<Sse2, S>(audio, key, frames, c, d);
}

template <typename S>
void CompressorStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Slot& s = g_slot[g_ctx.slot];
    const Rows<S> r = SplitBuffer<S>(frames, true);
    CompressorRows<S>(r.audio, r.key, frames, s.coef, s.dsp);
    MergeBuffer<S>(r, frames, reinterpret_cast<S*>(g_ctx.buffer));
}

template void CompressorRows<int16_t>(int16_t* const[2], const int16_t* const[2], uint32_t, const CoefSet&, DspState&);
template void CompressorRows<int32_t>(int32_t* const[2], const int32_t* const[2], uint32_t, const CoefSet&, DspState&);
template void CompressorStage<int16_t>();
template void CompressorStage<int32_t>();

}  // namespace qv
