// The float signal the plug-in format benchmarks run on: tones with a little
// noise, loud and quiet in turn every 3000 frames, as the stage benchmarks'.
#pragma once
#include <cmath>
#include <cstdint>

namespace qvbench {

inline void FillFloatSignal(float* left, float* right, uint32_t frames) {
    uint32_t state = 12345u;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.04;
    };
    for (uint32_t i = 0; i < frames; ++i) {
        const double env = (i / 3000) % 2 == 0 ? 0.85 : 0.03, t = i / 44100.0;
        left[i] = static_cast<float>(env * std::sin(2 * M_PI * 441.0 * t) + noise());
        right[i] = static_cast<float>(env * std::sin(2 * M_PI * 157.0 * t + 1.0) + noise());
    }
}

}  // namespace qvbench
