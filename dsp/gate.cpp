// The gate's stage alone; its rules and passes are in gate_pass.h, its rows'
// entry point (GateRows) in dsp/vector_kernels.h.
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "state/instance.h"

namespace qv {

template <typename S>
void GateStage(StageBuffer& b) {
    const uint32_t frames = b.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Instance& s = *b.s;
    const Rows<S> r = SplitBuffer<S>(b.w, b.buffer, frames, true);
    GateRows<S>(r.audio, r.key, frames, s.Coef, s.LiveParams.v[GateReverse] == 1, s.Dsp, b.w.meter);
    MergeBuffer<S>(r, frames, reinterpret_cast<S*>(b.buffer));
}

template void GateStage<int16_t>(StageBuffer&);
template void GateStage<int32_t>(StageBuffer&);

}  // namespace qv
