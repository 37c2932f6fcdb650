// The parameters the plug-in formats show, made from the descriptor table
// (params/descriptors.h): every value but the key send (the original host's
// routing, which today's hosts do with their own side-chain routing; it stays
// in the saved state), the key source only where there is a side-chain input,
// and the gain reduction as an output. Each is stepped over the rows of its
// label table and shows the panel's label; its identifier is its ParamNumber
// (CLAP) and its symbol the tool's name with '_' for '.' (LV2).
//
// Hosts see values in units (CLAP's parameter values, LV2's control ports):
// levels and thresholds in dB, times in ms, frequencies in Hz, the ratio as
// its number, the limiter's and normalizer's levels in %; switches 0 or 1,
// the key source 0 (Self) or 1 (Side-chain). Each row of a label table is its
// label's number in that unit, exactly (every row's number is exact in a
// float, so whatever an assignment can hold a host can set); a value between
// rows sets the nearest row, a value half-way the higher one, a value beyond
// the ends the end. A row whose label is infinite stands one step beyond
// the finite rows, the step of its neighbours: "-inf" dB at -80 (a quarter
// dB below -79.75), the ratio "Inf" at 80 (ten above 70); "Off" of a
// frequency or a percentage is 0. State and presets stay rows: the chunk.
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
// The meter output: the LEDs the panel's meter lights, as their width in
// pixels (Engine::MeterWidth, 0 to kMeterWidthMax of dsp/meter.h), for a
// panel that sees the plug-in through its ports alone (an LV2 UI).
constexpr const char* kMeterSymbol = "meter";

// The key source as the formats offer it: the instance's own signal or the
// side-chain input.
constexpr int32_t kKeySelf = 0, kKeySideChain = 1;

// `limiter` false: an instance without the limiter (the low-latency variant,
// formats/engine.h), which shows neither it nor the normalizer.
bool Shown(const ParamDescriptor& d, bool sideChain, bool limiter = true);
// The shown values in the table's order.
int32_t ShownCount(bool sideChain, bool limiter = true);
const ParamDescriptor& ShownParam(int32_t index, bool sideChain, bool limiter = true);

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

// The unit a host sees a value in.
enum class HostUnit : uint8_t { kNone, kDb, kMs, kHz, kPercent, kRatio };
HostUnit UnitOf(const ParamDescriptor& d);
// Its symbol as a host prints it: "dB", "ms", "Hz", "%", ":1"; "" for none.
const char* UnitSymbol(HostUnit u);
// Row `row` (clamped into 0..HighestShown) in the unit.
double UnitValueOfRow(const ParamDescriptor& d, int32_t row);
// The row a value in the unit sets: the nearest (half-way: the higher), the
// ends beyond them; NaN sets row 0.
int32_t RowOfUnitValue(const ParamDescriptor& d, double value);
// The range and default in the unit: rows 0, HighestShown and the default.
double UnitMinimum(const ParamDescriptor& d);
double UnitMaximum(const ParamDescriptor& d);
double UnitDefault(const ParamDescriptor& d);
// The row the formats start from (the key source: Self).
int32_t ShownDefault(const ParamDescriptor& d);

// LV2's control ports carry the values in units, but the bypass, which is
// the host's own on/off switch there (designation lv2:enabled): the port
// "enabled" is 1 while the effect processes (Bypass off) and 0 while it is
// bypassed. The symbol of a value's port (SymbolOf but for the bypass), a
// row as the port's value and a port's value as the row it sets.
constexpr const char* kEnabledSymbol = "enabled";
void PortSymbolOf(const ParamDescriptor& d, char* out, size_t size);
double PortValueOfRow(const ParamDescriptor& d, int32_t row);
int32_t RowOfPortValue(const ParamDescriptor& d, double value);

}  // namespace qv::formats
