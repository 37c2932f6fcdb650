// The output level and the normalizer as the gains of each channel, for the
// kernels that apply them while they interleave the rows (MergeOut in
// dsp/vector_kernels.h), and their one-sample rule.
#pragma once
#include <cstdint>

#include "dsp/fixed_point.h"
#include "state/coef_set.h"

namespace qv {

struct OutputGains {
    bool levelOn;      // the output level is not exactly 0 dB
    bool normalizeOn;  // the normalizer is on
    uint32_t level;    // GainQ20 (outGain)
    uint32_t norm[2];  // Q15, left and right
};

// Neither stage: the rows are interleaved as they are.
constexpr OutputGains kNoOutputGains{false, false, kUnityQ20, {0x8000, 0x8000}};

// The output stages as the frame runs them after the limiter.
inline OutputGains OutputGainsOf(const CoefSet& c, bool normalizeOn) {
    return OutputGains{
        c.outGainActive == 1, normalizeOn, static_cast<uint32_t>(c.outGain), {c.normGainLeft, c.normGainRight}};
}

// Runs body.template operator()<Level, Norm>() with the stages that are on,
// so that a kernel's loop is compiled for each combination.
template <class Body>
inline void ForOutputStages(const OutputGains& g, Body&& body) {
    if (g.levelOn && g.normalizeOn)
        body.template operator()<true, true>();
    else if (g.levelOn)
        body.template operator()<true, false>();
    else if (g.normalizeOn)
        body.template operator()<false, true>();
    else
        body.template operator()<false, false>();
}

// One sample of channel ch: the level's product first, its low 16 or 32
// bits kept, then the normalizer's (dsp/output.cpp).
template <typename S>
inline S OutputSample(S x, const OutputGains& g, int ch) {
    if (g.levelOn) x = ScaleQ20(x, g.level);
    if (g.normalizeOn) x = ScaleQ15(x, g.norm[ch]);
    return x;
}

}  // namespace qv
