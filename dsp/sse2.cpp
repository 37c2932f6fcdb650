// The kernels of dsp/vector_kernels.h compiled for SSE2, which every build
// and the plug-in's DLL may assume: the stage passes, the scans and the
// vector set's members, instantiated here with Sse2.
#include <cstdint>

#include "dsp/compressor_pass.h"
#include "dsp/float_rows.h"
#include "dsp/gate_pass.h"
#include "dsp/key_filter_pass.h"
#include "dsp/limiter_pass.h"
#include "dsp/row_scans.h"
#include "dsp/simd_sse2.h"
#include "dsp/vector_kernels.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

namespace qv::sse2 {

QV_VECTOR_SET_COPIES(Sse2)

}  // namespace qv::sse2
