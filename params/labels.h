// The texts the value boxes show: one constant table of short texts per kind
// of value, indexed by the parameter value (params/descriptors.h says which
// value uses which table and how its box text is made).
#pragma once
#include <cstdint>

namespace qv {

enum LabelTable : int {
    kLabelNone = -1,  // a flag: no rows
    kLabelAttack,     // 121 rows, seconds (".000" ... ".950", "1.0", "2.0")
    kLabelRelease,    // 74 rows, seconds (".020" ... ".950", "1.0" ... "4.0")
    kLabelLevel,      // 321 rows, "-inf", "-79.75" ... "-00.25", " 00.00"
    kLabelOutLevel,   // 401 rows, the Level rows then "+00.25" ... "+20.00"
    kLabelRatio,      // 21 rows, "1.5" ... "70", "Inf"
    kLabelPercent,    // 101 rows, "Off", "1%" ... "100%"
    kLabelPercentDb,  // 101 rows, "-inf", "-40.0db" ... "-0.09db", "+0.0db"
    kLabelKey,        // 75 rows, "Self", "A", "B", "Chn 1" ... "Chn 72"
    kLabelFrequency,  // 244 rows, "Off", "40" ... "990", "1.0 k" ... "15.0 k"
    kLabelSend,       // 3 rows, "Off", "A", "B"
};

constexpr int32_t kLabelTableCount = 10;
// Longest text plus its NUL.
constexpr int32_t kLabelTextSize = 10;

// Rows in table `t`; 0 for a value that names no table.
int32_t LabelCount(LabelTable t);

// Row `index` of table `t`; "" for an index outside the table or an unknown
// table, so a stray value never reads past the end.
const char* LabelText(LabelTable t, int32_t index);

}  // namespace qv
