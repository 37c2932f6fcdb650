// The kernels of dsp/vector_kernels.h compiled for AVX2.
//
// Everything included before the switch below is compiled for the machine
// every build assumes and is shared with the rest of the library. What
// follows the switch is compiled for AVX2: the vector set itself and the
// stage passes, which are templates over the vector set and are instantiated
// here with Avx2 alone, so no function the SSE2 path can reach is compiled
// for AVX2. The dispatchers run these only where the processor and the
// system have AVX2 (dsp/isa.cpp).
#include <immintrin.h>

#include <cassert>
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/isa.h"
#include "dsp/key_filter.h"
#include "dsp/stages.h"
#include "dsp/vector_kernels.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

#if QV_AVX2_PATH

#ifdef QV_ROW_SCANS_H
#error "dsp/row_scans.h must first be read below the switch to AVX2"
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "dsp/compressor_pass.h"
#include "dsp/float_rows.h"
#include "dsp/gate_pass.h"
#include "dsp/key_filter_pass.h"
#include "dsp/limiter_pass.h"
#include "dsp/row_scans.h"
#include "dsp/simd_avx2.h"

namespace qv::avx2 {

QV_VECTOR_SET_COPIES(Avx2)

}  // namespace qv::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QV_AVX2_PATH
