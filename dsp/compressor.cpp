// The compressor's stage alone; its rules and passes are in
// compressor_pass.h, its rows' entry point (CompressorRows) in
// dsp/vector_kernels.h.
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

template <typename S>
void CompressorStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Slot& s = g_slot[g_ctx.slot];
    const Workspace w = HostWorkspace();
    const Rows<S> r = SplitBuffer<S>(w, g_ctx.buffer, frames, true);
    CompressorRows<S>(r.audio, r.key, frames, s.Coef, s.Dsp, w.meter);
    MergeBuffer<S>(r, frames, reinterpret_cast<S*>(g_ctx.buffer));
}

template void CompressorStage<int16_t>();
template void CompressorStage<int32_t>();

}  // namespace qv
