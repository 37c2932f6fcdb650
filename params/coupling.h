// The links between slots that every panel edit keeps:
//  - Eq Hi / Eq Lo: choosing a frequency switches the band on, choosing Off
//    switches it off; right-clicking the box flips only the switch.
//  - Pk Limit: choosing a level switches the limiter on, choosing Off switches
//    it and Normalize off. Switching it on raises a level of 0 to 100.
//  - Normalize: choosing a level switches the limiter on first (raising its
//    level from 0 to 100) and then Normalize; choosing Off switches only
//    Normalize off. Switching it on raises a Normalize level of 0 to 1.
// So NormalizeOn = 1 always comes with PkLimitOn = 1.
#pragma once
#include <cstdint>

#include "state/param_set.h"

namespace qv {

struct ParamChange {
    int32_t param;
    int32_t value;
};

// The slots a change moved, in the order changed, and the one the change was
// asked for (the edited or toggled slot; the others moved with it).
struct ChangeList {
    int32_t count;
    ParamChange item[6];
    int32_t cause;
};

// One slot set to a value, nothing moved with it (the host's changes).
inline ChangeList OneChange(int32_t param, int32_t value) { return ChangeList{1, {{param, value}}, param}; }

// Sets slot `param` to `value` as a panel edit does and moves the linked
// slots in `p`. Returns every changed slot in the order changed: the edited
// slot first (always listed), then the slots the links move, each only if its
// value changed. When a Normalize edit switches the limiter on, the limiter
// changes come before NormalizeOn, because the limit level is derived before
// the normalize gains.
// Setting one of the four switch slots to the other state acts as
// ToggleWithCoupling. Values are not range-checked (callers clamp); a slot
// outside the set changes nothing and gives an empty list.
ChangeList SetWithCoupling(ParamSet& p, int32_t param, int32_t value);

// Flips KeyEqHiOn, KeyEqLoOn, PkLimitOn or NormalizeOn as a right click on its
// box does. When switching on needs other slots raised first (PkLimit, the
// limiter switch, Normalize), those changes come before the switch itself;
// when switching off, the switch comes first. Any other slot changes nothing
// and gives an empty list.
ChangeList ToggleWithCoupling(ParamSet& p, int32_t flagParam);

}  // namespace qv
