// The gate's stage alone; its rules and passes are in gate_pass.h, its rows'
// entry point (GateRows) in dsp/vector_kernels.h.
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "state/assignment.h"

namespace qv {

template <typename S>
void GateStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Slot& s = g_slot[g_ctx.slot];
    const Workspace w = HostWorkspace();
    const Rows<S> r = SplitBuffer<S>(w, g_ctx.buffer, frames, true);
    GateRows<S>(r.audio, r.key, frames, s.Coef, s.LiveParams.v[GateReverse] == 1, s.Dsp, w.meter);
    MergeBuffer<S>(r, frames, reinterpret_cast<S*>(g_ctx.buffer));
}

template void GateStage<int16_t>();
template void GateStage<int32_t>();

}  // namespace qv
