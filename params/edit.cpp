/*
 * Edits run in two stages: the values are set in LiveParams and listed as changes, then Finish
 * reports that list and derives from it. PreviewEdit runs only the first stage, on a copy, so it
 * shares EditValue's rules.
 */
#include "params/edit.h"

namespace qv {

namespace {

ChangeList Finish(Instance& s, uint32_t sampleRate, const ChangeList& c, LinkPolicy links, const ChangeReport* report) {
    if (report)
        for (int32_t i = 0; i < c.count; ++i) report->report(report->context, c.item[i]);
    // Steps are chosen from the list but computed from LiveParams, so the values must already be
    // set; an empty list derives nothing.
    RefreshAfterChanges(s, sampleRate, c, links);
    return c;
}

ChangeList Set(ParamSet& p, int32_t param, int32_t value, LinkPolicy links) {
    if (param < 0 || param >= kParamCount) return ChangeList{};
    if (links == LinkPolicy::kWithLinks) return SetWithCoupling(p, param, value);
    p.v[param] = value;
    // The old value is not compared, so setting an equal one still reports and derives.
    return OneChange(param, value);
}

}  // namespace

ChangeList EditValue(Instance& s, uint32_t sampleRate, int32_t param, int32_t value, LinkPolicy links,
                     const ChangeReport* report) {
    const ChangeList c = Set(s.LiveParams, param, value, links);
    return Finish(s, sampleRate, c, links, report);
}

ChangeList ToggleSwitch(Instance& s, uint32_t sampleRate, int32_t flagParam, const ChangeReport* report) {
    const ChangeList c = ToggleWithCoupling(s.LiveParams, flagParam);
    return Finish(s, sampleRate, c, LinkPolicy::kWithLinks, report);
}

ChangeList PreviewEdit(const ParamSet& p, int32_t param, int32_t value, LinkPolicy links, ParamSet* after) {
    *after = p;
    return Set(*after, param, value, links);
}

}  // namespace qv
