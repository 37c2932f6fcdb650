// Constant numeric tables indexed by parameter values.
#pragma once
#include <cstdint>

// DbGainTable, which the meter reads too, lives below the layers that use it.
#include "state/gain_table.h"

namespace qv {

// 1024 (1 - 1/ratio), rounded; "Inf" gives 1024.
extern const int32_t RatioTable[21];
// Attack times in milliseconds.
extern const int32_t AttackMsTable[121];
// Release times in milliseconds, minus 20.
extern const int32_t ReleaseMsTable[74];
// Key-filter corner frequencies in Hz; row 0 is 0 (no frequency).
extern const int32_t KeyEqFreqTable[244];

}  // namespace qv
