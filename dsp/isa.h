// The vector instructions the processing runs on. Every build assumes SSE2,
// which is all the plug-in's DLL may assume; the stages also exist compiled
// for AVX2 (dsp/avx2.cpp), taken at run time where the processor and the
// system have it. Both give the same bits. (dsp/avx2.cpp reads this header
// before it switches to AVX2, so it must not include the passes or
// dsp/row_scans.h.)
#pragma once
#include <cstdint>

#include "dsp/half_waves.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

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

#if QV_AVX2_PATH
// The AVX2 copies (dsp/avx2.cpp) of what the stages run per vector set.
namespace avx2 {
template <typename S>
void GateRows(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, bool reverse, DspState& d);
template <typename S>
void CompressorRows(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, DspState& d);
template <typename S>
uint32_t LimitRows(S* const audio[2], uint32_t frames, const CoefSet& c, DspState& d, uint8_t* work, S* out);
template <int Shift, typename S>
void ScaleFrames(S* x, uint32_t frames, uint32_t left, uint32_t right);
template <typename S>
void ScaleFramesTwice(S* x, uint32_t frames, uint32_t level, uint32_t left, uint32_t right);
template <typename S>
void FilterKey(S* key, uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, bool lo, bool hi);
template <typename S>
void ScanHalfWaves(const S* x, uint32_t n, uint32_t p0, HalfWavePeaks& st, const uint32_t& floor, HalfWaveEnd end);
template <typename S>
void Scale(S* x, uint32_t n, uint32_t gain);
template <typename S>
uint32_t Ramp(S* x, uint32_t n, uint32_t gain, uint32_t delta);
template <typename S>
void Split(const S* x, uint32_t frames, S* left, S* right);
template <typename S>
void Merge(const S* left, const S* right, uint32_t frames, S* x);
}  // namespace avx2
#endif

}  // namespace qv
