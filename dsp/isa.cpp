#include "dsp/isa.h"

namespace qv {

VectorIsa g_vectorIsa = VectorIsa::kSse2;

bool MachineHasAvx2() {
#if QV_AVX2_PATH
    // The compiler's check includes the system's support for the wide
    // registers (XGETBV), not only the processor's.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void ChooseVectorIsa() { g_vectorIsa = MachineHasAvx2() ? VectorIsa::kAvx2 : VectorIsa::kSse2; }

bool UseVectorIsa(VectorIsa isa) {
    if (isa == VectorIsa::kAvx2 && !MachineHasAvx2()) return false;
    g_vectorIsa = isa;
    return true;
}

const char* VectorIsaName(VectorIsa isa) { return isa == VectorIsa::kAvx2 ? "AVX2" : "SSE2"; }

}  // namespace qv
