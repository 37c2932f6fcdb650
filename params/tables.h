// Constant numeric tables indexed by parameter values. The times and
// frequencies come from the same rules as the texts the value boxes show
// (params/labels.cpp writes its rows from these), so a row's number and its
// text cannot part.
#pragma once
#include <array>
#include <cstdint>

// DbGainTable, which the meter reads too, lives below the layers that use it.
#include "params/labels.h"
#include "state/gain_table.h"

namespace qv {

// Attack rows in milliseconds: 0..50 in 1s, to 100 in 2s, to 200 in 5s, to
// 300 in 10s, to 950 in 50s, then 1000 and 2000.
constexpr int32_t AttackMs(int32_t row) {
    if (row <= 50) return row;
    if (row <= 75) return 52 + 2 * (row - 51);
    if (row <= 95) return 105 + 5 * (row - 76);
    if (row <= 105) return 210 + 10 * (row - 96);
    if (row <= 118) return 350 + 50 * (row - 106);
    return row == 119 ? 1000 : 2000;
}

// Release rows in milliseconds: 20..500 in 10s, to 700 in 20s, to 1000 in
// 50s, to 2000 in 200s, to 4000 in 500s.
constexpr int32_t ReleaseMs(int32_t row) {
    if (row <= 48) return 20 + 10 * row;
    if (row <= 58) return 520 + 20 * (row - 49);
    if (row <= 64) return 750 + 50 * (row - 59);
    if (row <= 69) return 1200 + 200 * (row - 65);
    return 2500 + 500 * (row - 70);
}

// Key-filter rows in Hz: row 0 off (0), 40..100 Hz in 5s, 110..990 Hz in
// 10s, 1.0..15.0 kHz in 0.1s.
constexpr int32_t FrequencyHz(int32_t row) {
    if (row == 0) return 0;
    if (row <= 13) return 40 + 5 * (row - 1);
    if (row <= 102) return 110 + 10 * (row - 14);
    return 1000 + 100 * (row - 103);
}

template <LabelTable T, typename Rule>
constexpr std::array<int32_t, LabelCount(T)> TableOf(Rule rule) {
    std::array<int32_t, LabelCount(T)> t{};
    for (int32_t i = 0; i < LabelCount(T); ++i) t[i] = rule(i);
    return t;
}

// 1024 (1 - 1/ratio), rounded; "Inf" gives 1024.
extern const int32_t RatioTable[LabelCount(kLabelRatio)];
// Attack times in milliseconds.
inline constexpr auto AttackMsTable = TableOf<kLabelAttack>(AttackMs);
// Release times in milliseconds, minus 20 (the compressor adds 40, the gate none).
inline constexpr auto ReleaseMsTable = TableOf<kLabelRelease>([](int32_t row) { return ReleaseMs(row) - 20; });
// Key-filter corner frequencies in Hz; row 0 is 0 (no frequency).
inline constexpr auto KeyEqFreqTable = TableOf<kLabelFrequency>(FrequencyHz);

}  // namespace qv
