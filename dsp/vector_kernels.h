// The kernels that exist once per vector set, in one list.
//
// A kernel is written once over a vector set V (the stage passes, the scans,
// the vector sets' own members) and compiled twice: for SSE2 in dsp/sse2.cpp
// (namespace sse2) and for AVX2 in dsp/avx2.cpp (namespace avx2), each of
// which includes what the list's bodies call. QV_VECTOR_KERNELS below is the
// one list from which both copies, their declarations and instantiations,
// and the dispatchers the stages call come. Adding a kernel is one entry
// here: its body is written once over V where the others are.
//
// A dispatcher is an inline branch on the set chosen at FxInit (g_vectorIsa)
// and one call; every kernel runs on a whole buffer or row, so nothing here
// sits in a per-sample loop (the passes call their vector set's members
// directly). dsp/avx2.cpp reads this header before it switches to AVX2, so it
// must not include the passes or dsp/row_scans.h.
#pragma once
#include <cstdint>

#include "dsp/half_waves.h"
#include "dsp/isa.h"
#include "dsp/output_gains.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

// X(Ret, Name, (parameters), (arguments), body) for every kernel, over the
// sample type S and the vector set V; the body is what the arguments are
// passed to.
//
// GateRows, CompressorRows: the gate and the compressor over rows of `frames`
//   frames, reading the key's rows, their readings into `log`.
// LimitRows: the limiter over the audio rows; it takes the held frames from
//   the WorkBuffer `work` into the rows' room in front of the buffer, writes
//   the ones it holds back now to the start of `work`, and returns how many
//   frames it lets go, in the rows from `released` on.
// SplitFrames, MergeFrames: interleaved frames into two rows and back.
// MergeFramesOut: MergeFrames, each sample taking the gains `og` on the way.
// ScaleRow, RampRow: n samples of a row times one gain, or a gain that moves
//   by delta after each sample (returning the gain after the last step).
// ScaleFramesQ20, ScaleFramesQ15: interleaved frames, the left samples times
//   left and the right ones times right (GainQ20 rule, normalizer's Q15 rule).
// ScaleFramesTwice: the GainQ20 product with level, then the Q15 product with
//   the channel's gain, in one pass.
// FilterKey, FilterKeyRows: the key-filter sections that are on, over the
//   KeyBuffer in place, or over the key's rows.
// ScanHalfWaves: the half-wave peaks of one channel's row for find peaks.
// (clang-format would take the parameter lists for expressions.)
// clang-format off
#define QV_VECTOR_KERNELS(X, S, V)                                                                         \
    X(void, GateRows,                                                                                      \
      (S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, bool reverse,          \
       DspState& d, const MeterLog& log),                                                                  \
      (audio, key, frames, c, reverse, d, log), GateRowsWith<V, S>)                                        \
    X(void, CompressorRows,                                                                                \
      (S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& c, DspState& d,           \
       const MeterLog& log),                                                                               \
      (audio, key, frames, c, d, log), CompressorRowsWith<V, S>)                                           \
    X(uint32_t, LimitRows,                                                                                 \
      (S* const audio[2], uint32_t frames, const CoefSet& c, DspState& d, uint8_t* work, S* released[2],   \
       const MeterLog& log),                                                                               \
      (audio, frames, c, d, work, released, log), LimitRowsWith<V, S>)                                     \
    X(void, SplitFrames, (const S* x, uint32_t frames, S* left, S* right),                                 \
      (x, frames, left, right), V::Split)                                                                  \
    X(void, MergeFrames, (const S* left, const S* right, uint32_t frames, S* x),                           \
      (left, right, frames, x), V::Merge)                                                                  \
    X(void, MergeFramesOut, (const S* left, const S* right, uint32_t frames, S* x, const OutputGains& og), \
      (left, right, frames, x, og), V::MergeOut)                                                           \
    X(void, ScaleRow, (S* x, uint32_t n, uint32_t gain),                                                   \
      (x, n, gain), V::Scale)                                                                              \
    X(uint32_t, RampRow, (S* x, uint32_t n, uint32_t gain, uint32_t delta),                                \
      (x, n, gain, delta), V::Ramp)                                                                        \
    X(void, ScaleFramesQ20, (S* x, uint32_t frames, uint32_t left, uint32_t right),                        \
      (x, frames, left, right), V::ScaleFrames<20>)                                                        \
    X(void, ScaleFramesQ15, (S* x, uint32_t frames, uint32_t left, uint32_t right),                        \
      (x, frames, left, right), V::ScaleFrames<15>)                                                        \
    X(void, ScaleFramesTwice, (S* x, uint32_t frames, uint32_t level, uint32_t left, uint32_t right),      \
      (x, frames, level, left, right), V::ScaleFramesTwice)                                                \
    X(void, FilterKey, (S* key, uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, bool lo,      \
                        bool hi),                                                                          \
      (key, frames, hist, c, lo, hi), FilterKeyWith<V, S>)                                                 \
    X(void, FilterKeyRows, (S* const rows[2], uint32_t frames, int32_t (&hist)[2][2][4], const CoefSet& c, \
                            bool lo, bool hi),                                                             \
      (rows, frames, hist, c, lo, hi), FilterKeyRowsWith<V, S>)                                            \
    X(void, ScanHalfWaves,                                                                                 \
      (const S* x, uint32_t n, uint32_t p0, HalfWavePeaks& st, const uint32_t& floor, HalfWaveEnd end),    \
      (x, n, p0, st, floor, end), ScanHalfWavesWith<V, S>)

// X(Ret, Name, (parameters), (arguments), body) for every kernel that does not
// depend on the sample type, over the vector set V.
//
// FloatsToWords, WordsToFloats: the plug-in formats' float samples into
//   interleaved 24-bit words and back (fixed_point.h WordOfFloat).
// FloatsToRows: the same words into the rows `to`, and into the rows `also`
//   as well unless they are null.
// RowsToFloats: rows of words back into floats, each word taking the output
//   stages' gains `og` first (as MergeFramesOut does).
#define QV_VECTOR_FUNCTIONS(X, V)                                                                          \
    X(void, FloatsToWords, (const float* left, const float* right, uint32_t frames, int32_t* x),           \
      (left, right, frames, x), V::FloatsToWords)                                                          \
    X(void, WordsToFloats, (const int32_t* x, uint32_t frames, float* left, float* right),                 \
      (x, frames, left, right), V::WordsToFloats)                                                          \
    X(void, FloatsToRows,                                                                                  \
      (const float* left, const float* right, uint32_t frames, int32_t* const to[2], int32_t* const also[2]), \
      (left, right, frames, to, also), FloatsToRowsWith<V>)                                                    \
    X(void, RowsToFloats,                                                                                  \
      (const int32_t* left, const int32_t* right, uint32_t frames, const OutputGains& og, float* outLeft,  \
       float* outRight),                                                                                   \
      (left, right, frames, og, outLeft, outRight), RowsToFloatsWith<V>)
// clang-format on

// A kernel's declaration, its definition over V, and its instantiation for
// one sample type (the list expanded with S as that type).
#define QV_KERNEL_DECLARATION(Ret, Name, Params, Args, ...) \
    template <typename S>                                   \
    Ret Name Params;
#define QV_KERNEL_DEFINITION(Ret, Name, Params, Args, ...) \
    template <typename S>                                  \
    Ret Name Params {                                      \
        return __VA_ARGS__ Args;                           \
    }
#define QV_KERNEL_INSTANTIATION(Ret, Name, Params, Args, ...) template Ret Name Params;
// The same for the kernels that do not depend on the sample type.
#define QV_FUNCTION_DECLARATION(Ret, Name, Params, Args, ...) Ret Name Params;
#define QV_FUNCTION_DEFINITION(Ret, Name, Params, Args, ...) \
    Ret Name Params { return __VA_ARGS__ Args; }

// Every kernel defined over the vector set V and instantiated for both
// sample types, in the namespace the including file has open (dsp/sse2.cpp,
// dsp/avx2.cpp).
#define QV_VECTOR_SET_COPIES(V)                            \
    QV_VECTOR_KERNELS(QV_KERNEL_DEFINITION, S, V)          \
    QV_VECTOR_KERNELS(QV_KERNEL_INSTANTIATION, int16_t, V) \
    QV_VECTOR_KERNELS(QV_KERNEL_INSTANTIATION, int32_t, V) \
    QV_VECTOR_FUNCTIONS(QV_FUNCTION_DEFINITION, V)

namespace qv {

struct Sse2;
struct Avx2;

namespace sse2 {
QV_VECTOR_KERNELS(QV_KERNEL_DECLARATION, S, Sse2)
QV_VECTOR_FUNCTIONS(QV_FUNCTION_DECLARATION, Sse2)
}  // namespace sse2

#if QV_AVX2_PATH
namespace avx2 {
QV_VECTOR_KERNELS(QV_KERNEL_DECLARATION, S, Avx2)
QV_VECTOR_FUNCTIONS(QV_FUNCTION_DECLARATION, Avx2)
}  // namespace avx2
#define QV_KERNEL_ON_AVX2(Name, Args) \
    if (g_vectorIsa == VectorIsa::kAvx2) return avx2::Name<S> Args;
#define QV_FUNCTION_ON_AVX2(Name, Args) \
    if (g_vectorIsa == VectorIsa::kAvx2) return avx2::Name Args;
#else
#define QV_KERNEL_ON_AVX2(Name, Args)
#define QV_FUNCTION_ON_AVX2(Name, Args)
#endif

// The dispatchers: each kernel on the vector set in use.
#define QV_KERNEL_DISPATCH(Ret, Name, Params, Args, ...) \
    template <typename S>                                \
    inline Ret Name Params {                             \
        QV_KERNEL_ON_AVX2(Name, Args)                    \
        return sse2::Name<S> Args;                       \
    }
QV_VECTOR_KERNELS(QV_KERNEL_DISPATCH, S, V)
#define QV_FUNCTION_DISPATCH(Ret, Name, Params, Args, ...) \
    inline Ret Name Params {                               \
        QV_FUNCTION_ON_AVX2(Name, Args)                    \
        return sse2::Name Args;                            \
    }
QV_VECTOR_FUNCTIONS(QV_FUNCTION_DISPATCH, V)
#undef QV_KERNEL_DISPATCH
#undef QV_FUNCTION_DISPATCH
#undef QV_KERNEL_ON_AVX2
#undef QV_FUNCTION_ON_AVX2

}  // namespace qv
