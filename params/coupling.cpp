#include "params/coupling.h"

namespace qv {
namespace {

bool IsSwitch(int32_t param) {
    return param == KeyEqHiOn || param == KeyEqLoOn || param == PkLimitOn || param == NormalizeOn;
}

void Record(ChangeList& list, int32_t param, int32_t value) { list.item[list.count++] = ParamChange{param, value}; }

// Moves a linked slot, listing it only when its value changes.
void Move(ParamSet& p, ChangeList& list, int32_t param, int32_t value) {
    if (p.v[param] == value) return;
    p.v[param] = value;
    Record(list, param, value);
}

// Everything switching the limiter on needs: a level of 0 becomes 100, then
// the switch.
void LimiterOn(ParamSet& p, ChangeList& list) {
    if (p.v[PkLimit] == 0) Move(p, list, PkLimit, 100);
    Move(p, list, PkLimitOn, 1);
}

}  // namespace

ChangeList SetWithCoupling(ParamSet& p, int32_t param, int32_t value) {
    ChangeList list{};
    list.cause = param;
    if (param < 0 || param >= kParamCount) return list;
    if (IsSwitch(param) && (value != 0) != (p.v[param] != 0)) return ToggleWithCoupling(p, param);

    p.v[param] = value;
    Record(list, param, value);
    switch (param) {
        case KeyEqHi: Move(p, list, KeyEqHiOn, value != 0 ? 1 : 0); break;
        case KeyEqLo: Move(p, list, KeyEqLoOn, value != 0 ? 1 : 0); break;
        case PkLimit:
            if (value != 0) {
                Move(p, list, PkLimitOn, 1);
            } else {
                Move(p, list, PkLimitOn, 0);
                Move(p, list, NormalizeOn, 0);
            }
            break;
        case Normalize:
            if (value != 0) {
                LimiterOn(p, list);
                Move(p, list, NormalizeOn, 1);
            } else {
                Move(p, list, NormalizeOn, 0);
            }
            break;
        default: break;
    }
    return list;
}

ChangeList ToggleWithCoupling(ParamSet& p, int32_t flagParam) {
    ChangeList list{};
    list.cause = flagParam;
    if (!IsSwitch(flagParam)) return list;
    const bool turnOn = p.v[flagParam] == 0;

    if (!turnOn) {
        Move(p, list, flagParam, 0);
        if (flagParam == PkLimitOn) Move(p, list, NormalizeOn, 0);
        return list;
    }
    if (flagParam == PkLimitOn) {
        LimiterOn(p, list);
    } else if (flagParam == NormalizeOn) {
        LimiterOn(p, list);
        if (p.v[Normalize] == 0) Move(p, list, Normalize, 1);
        Move(p, list, NormalizeOn, 1);
    } else {
        Move(p, list, flagParam, 1);
    }
    return list;
}

}  // namespace qv
