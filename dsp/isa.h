// The vector instructions the processing runs on. Every build assumes SSE2,
// which is all the plug-in's DLL may assume; the stages also exist compiled
// for AVX2 (dsp/avx2.cpp), taken at run time where the processor and the
// system have it. Both give the same bits; dsp/vector_kernels.h lists what
// exists in both sets. (dsp/avx2.cpp reads this header before it switches to
// AVX2, so it must not include the passes or dsp/row_scans.h.)
#pragma once
#include <cstdint>

// The AVX2 copies are built with GCC or Clang for x86. GCC cannot keep the
// 32-byte stack alignment AVX2 spills need on 64-bit Windows, so that build
// runs SSE2 alone.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !(defined(_WIN64) && !defined(__clang__))
#define QV_AVX2_PATH 1
#else
#define QV_AVX2_PATH 0
#endif

namespace qv {

enum class VectorIsa : int32_t { kSse2 = 0, kAvx2 = 1 };

// The set the stages use now: the best the machine has, chosen at FxInit.
extern VectorIsa g_vectorIsa;

// Whether this build has the AVX2 copies and the processor and the system
// can run them.
bool MachineHasAvx2();
void ChooseVectorIsa();
// Runs the stages on `isa` from now on, if the machine has it (tests and
// benchmarks compare the two); returns whether it does.
bool UseVectorIsa(VectorIsa isa);
const char* VectorIsaName(VectorIsa isa);

}  // namespace qv
