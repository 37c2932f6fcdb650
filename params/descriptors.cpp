#include "params/descriptors.h"

namespace qv {

// The table's own consistency, checked by the compiler: every slot of the
// set is described exactly once, the two values outside it too, and every
// box and button shows exactly one value.
namespace {
constexpr bool Described(int32_t number) {
    for (const ParamDescriptor& d : kParams)
        if (d.number == number) return true;
    return false;
}
constexpr bool EachNumberOnce() {
    for (int32_t i = 0; i < kDescriptorCount; ++i)
        for (int32_t j = i + 1; j < kDescriptorCount; ++j)
            if (kParams[i].number == kParams[j].number) return false;
    for (int32_t slot = 0; slot < kParamCount; ++slot)
        if (!Described(slot)) return false;
    return Described(kParamKeySource) && Described(kParamKeyListen) && kDescriptorCount == kParamCount + 2;
}
static_assert(EachNumberOnce());
constexpr bool EachControlOnce() {
    for (int32_t b = 0; b < kBoxCount; ++b) {
        int32_t shown = 0;
        for (const ParamDescriptor& d : kParams) shown += d.box == b && d.text != TextRule::kFlag;
        if (shown != 1) return false;
    }
    for (int32_t b = 0; b < kButtonCount; ++b) {
        int32_t shown = 0;
        for (const ParamDescriptor& d : kParams) shown += d.button == b;
        if (shown != 1) return false;
    }
    return true;
}
static_assert(EachControlOnce());
constexpr bool SwitchesAreFlags() {
    for (const ParamDescriptor& d : kParams)
        if ((d.text == TextRule::kSwitched) != (d.switchedBy >= 0) ||
            (d.switchedBy >= 0 && SlotParam(d.switchedBy).text != TextRule::kFlag))
            return false;
    return true;
}
static_assert(SwitchesAreFlags());
// A value with label rows runs over all of them: its highest setting is the
// table's last row.
constexpr bool HighestIsTheLastRow() {
    for (const ParamDescriptor& d : kParams)
        if (d.labels != kLabelNone && d.highest != LabelCount(d.labels) - 1) return false;
    return true;
}
static_assert(HighestIsTheLastRow());
}  // namespace

const char* ValueText(const ParamDescriptor& d, int32_t value, int32_t switchOn, int32_t showLimitInDb) {
    if (!InRange(d, value)) return "";
    switch (d.text) {
        case TextRule::kFlag: return value != 0 ? "On" : "Off";
        case TextRule::kSwitched:
            if (switchOn == 0) return "Off";
            [[fallthrough]];
        case TextRule::kLabel: return LabelText(LabelsOf(d, showLimitInDb), value);
    }
    return "";
}

const char* BoxText(const ParamSet& p, int32_t param, int32_t showLimitInDb) {
    const ParamDescriptor* d = param >= 0 && param < kParamCount ? FindParam(param) : nullptr;
    if (!d || d->box == kNoBox) return "";
    // A switch shows through the value it switches.
    if (d->text == TextRule::kFlag) d = &BoxParam(d->box);
    const int32_t switchOn = d->switchedBy >= 0 ? p.v[d->switchedBy].Load() : 1;
    if (switchOn == 0) return "Off";
    return LabelText(LabelsOf(*d, showLimitInDb), p.v[d->number]);
}

const char* KeyBoxText(int32_t keySource) { return LabelText(kLabelKey, keySource); }

}  // namespace qv
