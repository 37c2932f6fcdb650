// The two key-filter sections, sample by sample: Eq Lo (the high-pass) has
// the numerator (1, -2, 1), Eq Hi (the low-pass) (1, 2, 1).
//
// Scaling and overflow: x0 is the sample times 256 (16-bit) or times 1
// (32-bit); y0 is the output sample times 8192 or times 32. The numerator
// term is d * alpha >> 22 and the feedback terms y * gamma >> 27 and
// y * beta >> 27, each a 64-bit product of which the low 32 bits are kept;
// the sums, the doubling of a and the numerator d wrap in 32 bits, and the
// output keeps its low 16 or 32 bits. Nothing saturates.
#pragma once
#include <cstdint>

#include "dsp/fixed_point.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

namespace qv {

// Both sections' coefficients (Q27) and histories while a buffer runs.
struct KeyFilterState {
    int32_t alpha[2], beta[2], gamma[2];             // [section]
    int32_t x1[2][2], x2[2][2], y1[2][2], y2[2][2];  // [section][channel]

    KeyFilterState(const int32_t (&hist)[2][2][4], const CoefSet& c)
        : alpha{c.eqLoAlpha, c.eqHiAlpha}, beta{c.eqLoBeta, c.eqHiBeta}, gamma{c.eqLoGamma, c.eqHiGamma} {
        for (int s = 0; s < 2; ++s)
            for (int ch = 0; ch < 2; ++ch) {
                x1[s][ch] = hist[s][ch][kX1];
                x2[s][ch] = hist[s][ch][kX2];
                y1[s][ch] = hist[s][ch][kY1];
                y2[s][ch] = hist[s][ch][kY2];
            }
    }
    // Section s's histories back into the DspState.
    void Save(int s, int32_t (&hist)[2][2][4]) const {
        for (int ch = 0; ch < 2; ++ch) {
            hist[s][ch][kX1] = x1[s][ch];
            hist[s][ch][kX2] = x2[s][ch];
            hist[s][ch][kY1] = y1[s][ch];
            hist[s][ch][kY2] = y2[s][ch];
        }
    }
};

// One sample through one section; x1..y2 are that channel's histories.
template <typename S, int Section>
inline S KeyFilterStep(S sample, int32_t alpha, int32_t beta, int32_t gamma, int32_t& x1, int32_t& x2, int32_t& y1,
                       int32_t& y2) {
    using T = SampleTraits<S>;
    const int32_t x0 = static_cast<int32_t>(static_cast<uint32_t>(int32_t{sample}) << T::kEqInShift);
    const int32_t twoX1 = WrapAdd(x1, x1);
    const int32_t d = WrapAdd(Section == kEqLo ? WrapSub(x0, twoX1) : WrapAdd(x0, twoX1), x2);
    int32_t a = FilterProductQ27<22>(d, alpha);
    a = WrapAdd(a, FilterProductQ27<27>(y1, gamma));
    a = WrapSub(a, FilterProductQ27<27>(y2, beta));
    const int32_t y0 = static_cast<int32_t>(static_cast<uint32_t>(a) << 1);
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    return static_cast<S>(y0 >> T::kEqOutShift);
}

// The key's frames as the filter walks them: interleaved, as in the
// KeyBuffer, or in a row for each channel, as the plug-in formats' engine
// gathers them.
template <typename S>
struct InterleavedFrames {
    using Sample = S;
    S* key;
    S& Left(uint32_t i) const { return key[2 * i]; }
    S& Right(uint32_t i) const { return key[2 * i + 1]; }
};
template <typename S>
struct RowFrames {
    using Sample = S;
    S* const* row;  // [2]
    S& Left(uint32_t i) const { return row[0][i]; }
    S& Right(uint32_t i) const { return row[1][i]; }
};

// Frames [from, to) of the key through the sections that are on (Lo first),
// in place. Every history is a local while the frames run.
template <bool Lo, bool Hi, class K>
inline void FilterKeyFrames(const K key, uint32_t from, uint32_t to, KeyFilterState& f) {
    using S = typename K::Sample;
    int32_t a1 = f.x1[kEqLo][0], a2 = f.x2[kEqLo][0], a3 = f.y1[kEqLo][0], a4 = f.y2[kEqLo][0];
    int32_t b1 = f.x1[kEqLo][1], b2 = f.x2[kEqLo][1], b3 = f.y1[kEqLo][1], b4 = f.y2[kEqLo][1];
    int32_t c1 = f.x1[kEqHi][0], c2 = f.x2[kEqHi][0], c3 = f.y1[kEqHi][0], c4 = f.y2[kEqHi][0];
    int32_t d1 = f.x1[kEqHi][1], d2 = f.x2[kEqHi][1], d3 = f.y1[kEqHi][1], d4 = f.y2[kEqHi][1];
    const int32_t loA = f.alpha[kEqLo], loB = f.beta[kEqLo], loG = f.gamma[kEqLo];
    const int32_t hiA = f.alpha[kEqHi], hiB = f.beta[kEqHi], hiG = f.gamma[kEqHi];
    for (uint32_t i = from; i < to; ++i) {
        S l = key.Left(i), r = key.Right(i);
        if constexpr (Lo) {
            l = KeyFilterStep<S, kEqLo>(l, loA, loB, loG, a1, a2, a3, a4);
            r = KeyFilterStep<S, kEqLo>(r, loA, loB, loG, b1, b2, b3, b4);
        }
        if constexpr (Hi) {
            l = KeyFilterStep<S, kEqHi>(l, hiA, hiB, hiG, c1, c2, c3, c4);
            r = KeyFilterStep<S, kEqHi>(r, hiA, hiB, hiG, d1, d2, d3, d4);
        }
        key.Left(i) = l;
        key.Right(i) = r;
    }
    f.x1[kEqLo][0] = a1, f.x2[kEqLo][0] = a2, f.y1[kEqLo][0] = a3, f.y2[kEqLo][0] = a4;
    f.x1[kEqLo][1] = b1, f.x2[kEqLo][1] = b2, f.y1[kEqLo][1] = b3, f.y2[kEqLo][1] = b4;
    f.x1[kEqHi][0] = c1, f.x2[kEqHi][0] = c2, f.y1[kEqHi][0] = c3, f.y2[kEqHi][0] = c4;
    f.x1[kEqHi][1] = d1, f.x2[kEqHi][1] = d2, f.y1[kEqHi][1] = d3, f.y2[kEqHi][1] = d4;
}

}  // namespace qv
