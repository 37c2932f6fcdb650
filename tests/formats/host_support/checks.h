// Checks of renders that the tests of our format hosts share.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "signals.h"

namespace qvhost {

// Every sample is a normal number or zero: no NaN, infinity or denormal.
inline ::testing::AssertionResult AllNormal(const Stereo& s) {
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < s.Frames(); ++i) {
            const int k = std::fpclassify(s.ch[c][i]);
            if (k != FP_NORMAL && k != FP_ZERO)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": " << s.ch[c][i];
        }
    return ::testing::AssertionSuccess() << 2 * s.Frames() << " samples";
}

// Where two renders first differ, for the failure message.
inline std::string FirstDifference(const Stereo& a, const Stereo& b) {
    if (a.Frames() != b.Frames()) return "lengths " + std::to_string(a.Frames()) + " and " + std::to_string(b.Frames());
    for (size_t i = 0; i < a.Frames(); ++i)
        for (int c = 0; c < 2; ++c)
            if (a.ch[c][i] != b.ch[c][i])
                return "frame " + std::to_string(i) + " channel " + std::to_string(c) + ": " +
                       std::to_string(a.ch[c][i]) + " vs " + std::to_string(b.ch[c][i]);
    return "none";
}

inline size_t NonZero(const Stereo& s) {
    size_t n = 0;
    for (int c = 0; c < 2; ++c)
        for (float x : s.ch[c]) n += x != 0.0f;
    return n;
}

}  // namespace qvhost
