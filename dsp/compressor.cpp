// The compressor's stage alone; its rules and passes are in
// compressor_pass.h, its rows' entry point (CompressorRows) in
// dsp/vector_kernels.h.
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "state/instance.h"

namespace qv {

template <typename S>
void CompressorStage(StageBuffer& b) {
    const uint32_t frames = b.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;
    Instance& s = *b.s;
    const Rows<S> r = SplitBuffer<S>(b.w, b.buffer, frames, true);
    CompressorRows<S>(r.audio, r.key, frames, s.Coef, s.Dsp, b.w.meter);
    MergeBuffer<S>(r, frames, reinterpret_cast<S*>(b.buffer));
}

template void CompressorStage<int16_t>(StageBuffer&);
template void CompressorStage<int32_t>(StageBuffer&);

}  // namespace qv
