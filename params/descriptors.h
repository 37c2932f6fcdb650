// Every value of an assignment, described once: the 22 slots of its
// ParamSet and the two values outside it (KeySource, KeyListen). Whatever
// needs a fact about a value reads it here or has it generated from here at
// compile time: the ranges and defaults, the texts of the panel and of the
// tool, the panel's boxes and buttons, the saved chunk's offsets, and the
// parameter lists of the plug-in formats.
//
// The table is in the order a person reads the controls (by section, each
// section's switch first); a value's number (its ParamNumber) is what the
// host and the saved state know it by.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "params/labels.h"
#include "state/instance.h"
#include "state/param_set.h"

namespace qv {

// The panel's fifteen value boxes and five latch buttons, in paint and
// hit-test order; panel/layout.h places them.
enum PanelBox : int32_t {
    kNoBox = -1,
    kGateAttackBox,
    kGateRelBox,
    kGateFloorBox,
    kGateThrshBox,
    kCompAttackBox,
    kCompRelBox,
    kCompRatioBox,
    kCompThrshBox,
    kKeyBox,
    kEqHiBox,
    kEqLoBox,
    kSendBox,
    kPkLimitBox,
    kNormalizeBox,
    kOutLevelBox,
    kBoxCount
};
enum PanelButton : int32_t {
    kNoButton = -1,
    kGateOnButton,
    kRvrsButton,
    kCompOnButton,
    kBypassButton,
    kKeyListenButton,
    kButtonCount
};

// How a value's text is made.
enum class TextRule : uint8_t {
    kFlag,      // "Off" or "On"; the panel shows a lit or dark button, or the box it switches
    kLabel,     // the row of its label table
    kSwitched,  // "Off" while its switch is 0, else the row of its label table
};

struct ParamDescriptor {
    int32_t number;        // ParamNumber: the ParamSet slot, or kParamKeySource / kParamKeyListen
    const char* name;      // the value's own name
    const char* toolName;  // the tool's name (--set); the formats' identifiers are made from it
    const char* title;     // what a host shows a person
    const char* unit;      // of the label rows: "s", "dB", ":1", "Hz", "%", or ""
    int32_t highest;       // the value runs from 0 to this, with no gaps
    int32_t defaultValue;  // after an assignment's reset
    TextRule text;
    LabelTable labels;     // its rows (the Percent table is shown in dB by preference); kLabelNone for flags
    int32_t switchedBy;    // kSwitched: the ParamSet slot of its switch; else -1
    int32_t chunkOffset;   // byte offset in the single-assignment chunk; -1: not saved
    int32_t recordOffset;  // byte offset in a record of the all-assignments chunk; -1: not saved
    int32_t sinceVersion;  // the first chunk version that stores it
    PanelBox box;          // the box that shows it (a switch: the box it switches); kNoBox
    PanelButton button;    // the button that shows it; kNoButton
};

inline constexpr ParamDescriptor kParams[] = {
    // clang-format off
    // number         name             tool name         title                    unit  high def  text               labels            switchedBy   chunk rec  ver box             button
    {Bypass,          "Bypass",        "bypass",         "Bypass",                "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,          32,   4,  1, kNoBox,         kBypassButton},
    {GateOn,          "GateOn",        "gate.on",        "Gate on",               "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,          96,  76,  1, kNoBox,         kGateOnButton},
    {GateReverse,     "GateReverse",   "gate.reverse",   "Gate reverse (duck)",   "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,         120, 100,  2, kNoBox,         kRvrsButton},
    {GateAttack,      "GateAttack",    "gate.attack",    "Gate attack",           "s",  120,   0, TextRule::kLabel,    kLabelAttack,    -1,          36,  16,  1, kGateAttackBox, kNoButton},
    {GateRelease,     "GateRelease",   "gate.release",   "Gate release",          "s",   73,  48, TextRule::kLabel,    kLabelRelease,   -1,          40,  20,  1, kGateRelBox,    kNoButton},
    {GateFloor,       "GateFloor",     "gate.floor",     "Gate floor",            "dB", 320,   0, TextRule::kLabel,    kLabelLevel,     -1,          44,  24,  1, kGateFloorBox,  kNoButton},
    {GateThreshold,   "GateThreshold", "gate.threshold", "Gate threshold",        "dB", 320, 320, TextRule::kLabel,    kLabelLevel,     -1,          48,  28,  1, kGateThrshBox,  kNoButton},
    {CompOn,          "CompOn",        "comp.on",        "Compressor on",         "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,         100,  80,  1, kNoBox,         kCompOnButton},
    {CompAttack,      "CompAttack",    "comp.attack",    "Compressor attack",     "s",  120,   0, TextRule::kLabel,    kLabelAttack,    -1,          52,  32,  1, kCompAttackBox, kNoButton},
    {CompRelease,     "CompRelease",   "comp.release",   "Compressor release",    "s",   73,  48, TextRule::kLabel,    kLabelRelease,   -1,          56,  36,  1, kCompRelBox,    kNoButton},
    {CompRatio,       "CompRatio",     "comp.ratio",     "Compressor ratio",      ":1",  20,   3, TextRule::kLabel,    kLabelRatio,     -1,          60,  40,  1, kCompRatioBox,  kNoButton},
    {CompThreshold,   "CompThreshold", "comp.threshold", "Compressor threshold",  "dB", 320, 320, TextRule::kLabel,    kLabelLevel,     -1,          64,  44,  1, kCompThrshBox,  kNoButton},
    {kParamKeySource, "KeySource",     "key.source",     "Key source",            "",    74,   0, TextRule::kLabel,    kLabelKey,       -1,          68,  48,  1, kKeyBox,        kNoButton},
    {KeyEqHi,         "KeyEqHi",       "key.eqhi",       "Key EQ Hi (low-pass)",  "Hz", 243, 193, TextRule::kSwitched, kLabelFrequency, KeyEqHiOn,   72,  52,  1, kEqHiBox,       kNoButton},
    {KeyEqHiOn,       "KeyEqHiOn",     "key.eqhi.on",    "Key EQ Hi on",          "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,         112,  92,  1, kEqHiBox,       kNoButton},
    {KeyEqLo,         "KeyEqLo",       "key.eqlo",       "Key EQ Lo (high-pass)", "Hz", 243,  13, TextRule::kSwitched, kLabelFrequency, KeyEqLoOn,   76,  56,  1, kEqLoBox,       kNoButton},
    {KeyEqLoOn,       "KeyEqLoOn",     "key.eqlo.on",    "Key EQ Lo on",          "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,         116,  96,  1, kEqLoBox,       kNoButton},
    {KeySend,         "KeySend",       "key.send",       "Key send",              "",     2,   0, TextRule::kLabel,    kLabelSend,      -1,          80,  60,  1, kSendBox,       kNoButton},
    {kParamKeyListen, "KeyListen",     "key.listen",     "Key listen",            "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,          -1,  -1,  0, kNoBox,         kKeyListenButton},
    {OutLevel,        "OutLevel",      "out.level",      "Output level",          "dB", 400, 320, TextRule::kLabel,    kLabelOutLevel,  -1,          84,  64,  1, kOutLevelBox,   kNoButton},
    {PkLimit,         "PkLimit",       "limit",          "Peak limit",            "%",  100, 100, TextRule::kSwitched, kLabelPercent,   PkLimitOn,   88,  68,  1, kPkLimitBox,    kNoButton},
    {PkLimitOn,       "PkLimitOn",     "limit.on",       "Peak limit on",         "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,         104,  84,  1, kPkLimitBox,    kNoButton},
    {Normalize,       "Normalize",     "normalize",      "Normalize",             "%",  100,  98, TextRule::kSwitched, kLabelPercent,   NormalizeOn, 92,  72,  1, kNormalizeBox,  kNoButton},
    {NormalizeOn,     "NormalizeOn",   "normalize.on",   "Normalize on",          "",     1,   0, TextRule::kFlag,     kLabelNone,      -1,         108,  88,  1, kNormalizeBox,  kNoButton},
    // clang-format on
};

constexpr int32_t kDescriptorCount = static_cast<int32_t>(sizeof kParams / sizeof kParams[0]);

// The descriptor of a ParamNumber; null for a number that names no value.
constexpr const ParamDescriptor* FindParam(int32_t number) {
    for (const ParamDescriptor& d : kParams)
        if (d.number == number) return &d;
    return nullptr;
}
// The descriptor of a ParamSet slot (0..kParamCount - 1).
constexpr const ParamDescriptor& SlotParam(int32_t slot) { return *FindParam(slot); }

// Generated from the table: each slot's highest value and default.
namespace detail {
template <size_t... Slot>
constexpr ParamSet MakeDefaults(std::index_sequence<Slot...>) {
    return ParamSet{{SharedInt(SlotParam(static_cast<int32_t>(Slot)).defaultValue)...}};
}
struct Highest {
    int32_t v[kParamCount];
};
constexpr Highest MakeHighest() {
    Highest h{};
    for (int32_t i = 0; i < kParamCount; ++i) h.v[i] = SlotParam(i).highest;
    return h;
}
constexpr Highest kHighest = MakeHighest();
}  // namespace detail

inline constexpr ParamSet kDefaultParams = detail::MakeDefaults(std::make_index_sequence<kParamCount>{});
constexpr int32_t kKeySourceMax = FindParam(kParamKeySource)->highest;
constexpr int32_t kKeySourceDefault = FindParam(kParamKeySource)->defaultValue;

constexpr int32_t ParamHighest(int32_t slot) { return detail::kHighest.v[slot]; }

inline bool ParamInRange(int32_t slot, int32_t value) {
    return slot >= 0 && slot < kParamCount && value >= 0 && value <= ParamHighest(slot);
}
inline bool InRange(const ParamDescriptor& d, int32_t value) { return value >= 0 && value <= d.highest; }
inline int32_t Clamp(const ParamDescriptor& d, int32_t value) {
    return value < 0 ? 0 : (value > d.highest ? d.highest : value);
}
inline int32_t ClampParam(int32_t slot, int32_t value) { return Clamp(SlotParam(slot), value); }

// The value a box shows and edits: a ParamSet slot, or kParamKeySource for
// the Key box (never a switch).
constexpr const ParamDescriptor& BoxParam(PanelBox box) {
    for (const ParamDescriptor& d : kParams)
        if (d.box == box && d.text != TextRule::kFlag) return d;
    return kParams[0];  // not reached for a box of the panel
}
// The value a button shows and toggles.
constexpr const ParamDescriptor& ButtonParam(PanelButton button) {
    for (const ParamDescriptor& d : kParams)
        if (d.button == button) return d;
    return kParams[0];  // not reached for a button of the panel
}

// The live value a descriptor names in an assignment: of its LiveParams, or
// its KeySource or KeyListen.
inline int32_t LiveValue(const Instance& s, const ParamDescriptor& d) {
    if (d.number == kParamKeySource) return s.KeySource;
    if (d.number == kParamKeyListen) return s.KeyListen;
    return s.LiveParams.v[d.number];
}

// The rows a value's text comes from: the Percent table in dB when the
// preference asks for it.
inline LabelTable LabelsOf(const ParamDescriptor& d, int32_t showLimitInDb) {
    return d.labels == kLabelPercent && showLimitInDb != 0 ? kLabelPercentDb : d.labels;
}

// The text of a value: a flag's "Off" or "On", a label row, or "Off" for a
// switched value whose switch `switchOn` is 0. "" for a value outside the range.
const char* ValueText(const ParamDescriptor& d, int32_t value, int32_t switchOn, int32_t showLimitInDb);

// The text the value box of ParamSet slot `param` shows for `p`. Eq Hi / Eq Lo
// show "Off" while their switch is off, else the frequency. Pk Limit and
// Normalize show "Off" while their switch is off, else the level as a
// percentage, or in dB when showLimitInDb is nonzero. A switch slot gives its
// box's text; buttons and unknown slots give "".
const char* BoxText(const ParamSet& p, int32_t param, int32_t showLimitInDb);

// The text of the Key box for a KeySource value (0 = Self, 1 = A, 2 = B,
// n + 2 = channel n).
const char* KeyBoxText(int32_t keySource);

}  // namespace qv
