// The stages' per-vector-set code compiled for AVX2.
//
// Everything included before the switch below is compiled for the machine
// every build assumes and is shared with the rest of the library. What
// follows the switch is compiled for AVX2: the vector set itself and the
// stage passes, which are templates over the vector set and are instantiated
// here with Avx2 alone, so no function the SSE2 path can reach is compiled
// for AVX2. dsp/isa.cpp runs these only where the processor and the system
// have AVX2.
#include <immintrin.h>

#include <cassert>
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/isa.h"
#include "dsp/key_filter.h"
#include "dsp/stages.h"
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
#include "dsp/gate_pass.h"
#include "dsp/limiter_pass.h"
#include "dsp/row_scans.h"
#include "dsp/simd_avx2.h"

namespace qv::avx2 {

template <typename S>
void GateRows(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, bool reverse, DspState& d) {
    GateRowsWith<Avx2, S>(audio, key, frames, c, reverse, d);
}

template <typename S>
void CompressorRows(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, DspState& d) {
    CompressorRowsWith<Avx2, S>(audio, key, frames, c, d);
}

template <typename S>
uint32_t LimitRows(S* const audio[2], uint32_t frames, const CoefSet& c, DspState& d, uint8_t* work, S* out) {
    return LimitRowsWith<Avx2, S>(audio, frames, c, d, work, out);
}

template <int Shift, typename S>
void ScaleFrames(S* x, uint32_t frames, uint32_t left, uint32_t right) {
    Avx2::ScaleFrames<Shift>(x, frames, left, right);
}

template <typename S>
void ScaleFramesTwice(S* x, uint32_t frames, uint32_t level, uint32_t left, uint32_t right) {
    Avx2::ScaleFramesTwice(x, frames, level, left, right);
}

template <typename S>
void FilterKey(S* key, uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, bool lo, bool hi) {
    KeyFilterState f(hist, c);
    if (lo && hi)
        Avx2::FilterKey<S, true, true>(key, frames, f);
    else if (lo)
        Avx2::FilterKey<S, true, false>(key, frames, f);
    else if (hi)
        Avx2::FilterKey<S, false, true>(key, frames, f);
    if (lo) f.Save(kEqLo, hist);
    if (hi) f.Save(kEqHi, hist);
}

template <typename S>
void ScanHalfWaves(const S* x, uint32_t n, uint32_t p0, HalfWavePeaks& st, const uint32_t& floor, HalfWaveEnd end) {
    qv::ScanHalfWaves<Avx2, S>(x, n, p0, st, floor, end);
}

template <typename S>
void Scale(S* x, uint32_t n, uint32_t gain) {
    Avx2::Scale(x, n, gain);
}

template <typename S>
uint32_t Ramp(S* x, uint32_t n, uint32_t gain, uint32_t delta) {
    return Avx2::Ramp(x, n, gain, delta);
}

template <typename S>
void Split(const S* x, uint32_t frames, S* left, S* right) {
    Avx2::Split(x, frames, left, right);
}

template <typename S>
void Merge(const S* left, const S* right, uint32_t frames, S* x) {
    Avx2::Merge(left, right, frames, x);
}

#define QV_AVX2_WIDTH(S)                                                                                        \
    template void GateRows<S>(S* const[2], const S* const[2], uint32_t, const CoefSet&, bool, DspState&);       \
    template void CompressorRows<S>(S* const[2], const S* const[2], uint32_t, const CoefSet&, DspState&);       \
    template uint32_t LimitRows<S>(S* const[2], uint32_t, const CoefSet&, DspState&, uint8_t*, S*);             \
    template void ScaleFrames<15, S>(S*, uint32_t, uint32_t, uint32_t);                                         \
    template void ScaleFrames<20, S>(S*, uint32_t, uint32_t, uint32_t);                                         \
    template void ScaleFramesTwice<S>(S*, uint32_t, uint32_t, uint32_t, uint32_t);                              \
    template void FilterKey<S>(S*, uint32_t, int32_t(&)[2][2][4], const CoefSet&, bool, bool);                  \
    template void ScanHalfWaves<S>(const S*, uint32_t, uint32_t, HalfWavePeaks&, const uint32_t&, HalfWaveEnd); \
    template void Scale<S>(S*, uint32_t, uint32_t);                                                             \
    template uint32_t Ramp<S>(S*, uint32_t, uint32_t, uint32_t);                                                \
    template void Split<S>(const S*, uint32_t, S*, S*);                                                         \
    template void Merge<S>(const S*, const S*, uint32_t, S*);
QV_AVX2_WIDTH(int16_t)
QV_AVX2_WIDTH(int32_t)
#undef QV_AVX2_WIDTH

}  // namespace qv::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QV_AVX2_PATH
