// Constant numeric tables indexed by parameter values.
#pragma once
#include <cstdint>

namespace qv {

// GainQ20 of (i - 320) / 4 dB; row 320 is unity, row 0 silence.
extern const int32_t DbGainTable[401];
// 1024 (1 - 1/ratio), rounded; "Inf" gives 1024.
extern const int32_t RatioTable[21];
// Attack times in milliseconds.
extern const int32_t AttackMsTable[121];
// Release times in milliseconds, minus 20.
extern const int32_t ReleaseMsTable[74];
// Key-filter corner frequencies in Hz; row 0 is 0 (no frequency).
extern const int32_t KeyEqFreqTable[244];

}  // namespace qv
