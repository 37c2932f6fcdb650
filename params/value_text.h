// The row a person means by a text: what the tool's --set takes and what a
// plug-in format host hands over when someone types a value. One reading for
// both, from the label tables.
#pragma once
#include <cstdint>

#include "params/labels.h"

namespace qv {

enum class TextFit : uint8_t {
    kLabel,    // a label of the table, any case, blanks around it ignored
    kIndex,    // "#n": row n
    kExact,    // a number in the table's unit that is a row's value
    kNearest,  // a number between two rows: the nearer one
    kUnknown,  // none of these (a table of names takes only its labels)
    kOutside,  // a number beyond the table's ends by more than half a step, or an index outside it
};

struct TextRow {
    int32_t row;  // valid for kLabel, kIndex, kExact, kNearest
    TextFit fit;
    LabelTable rowsOf;  // the table the number was read in: the Percent table's rows in dB for "-6dB"
};

// Numbers take the table's unit and the panel's ways of writing it: "-40dB",
// "-40", "10ms", ".500", "0.5s", "4:1", "95%", "2.5k", "2500Hz", "off",
// "-inf". A Percent table also takes a level in dB ("-6dB"), read in the
// Percent-dB rows.
TextRow RowOfText(LabelTable t, const char* text);

// A switch's state from a text: 1 for "on", "1", "true", "yes"; 0 for "off",
// "0", "false", "no" (any case, blanks around ignored); -1 for anything else.
int32_t FlagOfText(const char* text);

}  // namespace qv
