// One road for every edit of an instance's values, whoever makes it: the
// panel, the original host's automation and remote sets, the plug-in
// formats' hosts. An edit sets a value (with the panel's links, or as it
// stands), is told to whoever records it, and derives again what the changed
// values feed.
#pragma once
#include <cstdint>

#include "params/coupling.h"
#include "params/derive.h"
#include "state/instance.h"

namespace qv {

// Told of each value an edit changed, in the order changed, after the value
// is set and before anything is derived from it (the original host records
// it for its automation and reports it to a linked display there).
struct ChangeReport {
    void (*report)(void* context, const ParamChange& change);
    void* context;
};

// Sets ParamSet slot `param` of the instance's LiveParams to `value` and
// derives again what the changes feed, at `sampleRate`. With the links, the
// panel's coupling rules move the values that go with it, and the slot set is
// listed even when it kept its value; as given, only the slot set changes.
// Returns what changed, the slot set first. Values are not range-checked
// (callers clamp); a slot outside the set changes nothing.
ChangeList EditValue(Instance& s, uint32_t sampleRate, int32_t param, int32_t value, LinkPolicy links,
                     const ChangeReport* report = nullptr);

// Flips one of the switches that have a box (KeyEqHiOn, KeyEqLoOn, PkLimitOn,
// NormalizeOn) as a right click on the box does, with the links.
ChangeList ToggleSwitch(Instance& s, uint32_t sampleRate, int32_t flagParam, const ChangeReport* report = nullptr);

// What an edit would change, on a copy of the values: nothing is set.
ChangeList PreviewEdit(const ParamSet& p, int32_t param, int32_t value, LinkPolicy links, ParamSet* after);

}  // namespace qv
