// The settings the plug-in formats' benchmarks run in, by parameter id (the
// values' ParamNumbers, which every format publishes) and row, the same as
// bench/formats_bench.cpp's.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvbench {

using Settings = std::vector<std::pair<uint32_t, int32_t>>;

inline const Settings kGate = {{6, 1}, {4, 220}, {3, 200}, {1, 2}, {2, 10}};
inline const Settings kCompressor = {{11, 1}, {10, 240}, {9, 3}, {7, 5}, {8, 20}};
inline const Settings kLimiter = {{18, 1}, {19, 80}, {20, 1}, {21, 98}};

inline Settings Chain() {
    Settings s = kGate;
    s.insert(s.end(), kCompressor.begin(), kCompressor.end());
    s.insert(s.end(), kLimiter.begin(), kLimiter.end());
    s.push_back({17, 328});
    return s;
}

// Each setting by name, the order the benchmarks are listed in.
inline std::vector<std::pair<std::string, Settings>> AllSettings() {
    return {{"off", {}}, {"gate", kGate}, {"compressor", kCompressor}, {"limiter", kLimiter}, {"chain", Chain()}};
}

}  // namespace qvbench
