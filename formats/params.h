// The parameters the plug-in formats show, made from the descriptor table
// (params/descriptors.h): every value but the key send (the original host's
// routing, which today's hosts do with their own side-chain routing; it stays
// in the saved state), the key source only where there is a side-chain input,
// and the gain reduction as an output. Each is stepped over the rows of its
// label table and shows the panel's label; its identifier is its ParamNumber
// (CLAP) and its symbol the tool's name with '_' for '.' (LV2).
#pragma once
#include <cstddef>
#include <cstdint>

#include "params/descriptors.h"

namespace qv::formats {

// The gain reduction output: its CLAP identifier, symbol and range (dB).
constexpr int32_t kGainReductionId = 9000;
constexpr const char* kGainReductionSymbol = "gain_reduction";
constexpr float kGainReductionMaxDb = 90.0f;
constexpr const char* kLatencySymbol = "latency";

// The key source as the formats offer it: the instance's own signal or the
// side-chain input.
constexpr int32_t kKeySelf = 0, kKeySideChain = 1;

bool Shown(const ParamDescriptor& d, bool sideChain);
// The shown values in the table's order.
int32_t ShownCount(bool sideChain);
const ParamDescriptor& ShownParam(int32_t index, bool sideChain);

// The value's symbol: the tool's name with '_' for '.'.
void SymbolOf(const ParamDescriptor& d, char* out, size_t size);
// The group a host may show it in: "Gate", "Compressor", "Key" or "Output".
const char* ModuleOf(const ParamDescriptor& d);
// The highest value the formats take (1 for the key source).
int32_t HighestShown(const ParamDescriptor& d);
// The text of a value: the panel's label ("-20.00", "4", "95%", "10.0 k"),
// "Off" or "On" for a switch, "Self" or "Side-chain" for the key source; ""
// outside the range.
const char* ShownText(const ParamDescriptor& d, int32_t value);
// The value a typed text means (params/value_text.h: a label, a number in the
// unit, "#n"); false when it names none.
bool ShownValueOfText(const ParamDescriptor& d, const char* text, int32_t* value);

}  // namespace qv::formats
