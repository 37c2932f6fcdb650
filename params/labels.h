// The texts the value boxes show: one constant table of short texts per kind
// of value, indexed by the parameter value (params/descriptors.h says which
// value uses which table and how its box text is made).
#pragma once
#include <cstdint>

namespace qv {

enum LabelTable : int {
    kLabelNone = -1,  // a flag: no rows
    kLabelAttack,     // seconds (".000" ... ".950", "1.0", "2.0")
    kLabelRelease,    // seconds (".020" ... ".950", "1.0" ... "4.0")
    kLabelLevel,      // "-inf", "-79.75" ... "-00.25", " 00.00"
    kLabelOutLevel,   // the Level rows, then "+00.25" ... "+20.00"
    kLabelRatio,      // "1.5" ... "70", "Inf"
    kLabelPercent,    // "Off", "1%" ... "100%"
    kLabelPercentDb,  // "-inf", "-40.0db" ... "-0.09db", "+0.0db"
    kLabelKey,        // "Self", "A", "B", "Chn 1" ... "Chn 72"
    kLabelFrequency,  // "Off", "40" ... "990", "1.0 k" ... "15.0 k"
    kLabelSend,       // "Off", "A", "B"
};

constexpr int32_t kLabelTableCount = 10;
// Longest text plus its NUL.
constexpr int32_t kLabelTextSize = 10;

// The rows of each table, in the order above: the one place that says how
// many rows a table has (its texts, its numeric table and the values'
// highest settings follow from it).
inline constexpr int32_t kLabelRowCount[kLabelTableCount] = {121, 74, 321, 401, 21, 101, 101, 75, 244, 3};

// Rows in table `t`; 0 for a value that names no table.
constexpr int32_t LabelCount(LabelTable t) { return t < 0 || t >= kLabelTableCount ? 0 : kLabelRowCount[t]; }

// Row `index` of table `t`; "" for an index outside the table or an unknown
// table, so a stray value never reads past the end.
const char* LabelText(LabelTable t, int32_t index);

}  // namespace qv
