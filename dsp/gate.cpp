// The gate's entry points; its rules and passes are in gate_pass.h.
#include "dsp/frame.h"
#include "dsp/gate_pass.h"
#include "dsp/isa.h"
#include "dsp/simd_sse2.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

template <typename S>
void GateRows(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, bool reverse, DspState& d) {
#if QV_AVX2_PATH
    if (g_vectorIsa == VectorIsa::kAvx2) return avx2::GateRows<S>(audio, key, frames, c, reverse, d);
#endif
    GateRowsWith<Sse2, S>(audio, key, frames, c, reverse, d);
}

template <typename S>
void GateStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Slot& s = g_slot[g_ctx.slot];
    const Rows<S> r = SplitBuffer<S>(frames, true);
    GateRows<S>(r.audio, r.key, frames, s.coef, s.LiveParams.v[GateReverse] == 1, s.dsp);
    MergeBuffer<S>(r, frames, reinterpret_cast<S*>(g_ctx.buffer));
}

template void GateRows<int16_t>(int16_t* const[2], const int16_t* const[2], uint32_t, const CoefSet&, bool, DspState&);
template void GateRows<int32_t>(int32_t* const[2], const int32_t* const[2], uint32_t, const CoefSet&, bool, DspState&);
template void GateStage<int16_t>();
template void GateStage<int32_t>();

}  // namespace qv
