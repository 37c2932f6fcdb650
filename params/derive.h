// Derivation: turning an assignment's LiveParams into the integer values the
// stages read (CoefSet), with one full refresh and a refresh after a list of
// changes that recomputes only what the changed values feed. All integer
// except the key-filter design.
//
// Each works on one instance's own values, derived values and processing
// state at the given sample rate, and touches nothing else.
#pragma once
#include <cstdint>

#include "params/coupling.h"
#include "state/instance.h"

namespace qv {

// Frames between two of the meter's readings: 1024 * rate / 44100, rounded half up.
int32_t MeterIntervalFor(uint32_t sampleRate);

// Every derived value, and the processing state back to its start (the
// gate, compressor, limiter and key-filter state; not the meter).
void DeriveAll(Instance& s, uint32_t sampleRate);

// How the values of a change list were set, which decides what the list
// brings to derive:
//  - kWithLinks: as the panel sets them, its links (params/coupling.h)
//    applied; everything a switch moved with it is in the list.
//  - kAsGiven: each value as it stands, nothing moved with it (the host's
//    automation and remote sets, the plug-in formats' ports).
// Value slots bring the same steps either way: the gate floor, attack and
// release, the gate threshold, the compressor's level, attack, release and
// ratio, the key filters, the output.
//  - PkLimit brings the limit level; given as it stands, and with the links
//    when it is the value edited, the normalizer too while NormalizeOn is 1
//    (a Pk Limit raised by switching the limiter or Normalize on leaves the
//    normalizer to that switch).
//  - PkLimitOn as given is taken as PkLimit; with the links it brings nothing
//    of its own (a level it raised is in the list).
//  - Normalize brings the normalizer; NormalizeOn as given too, with the links
//    only when it is switched on.
//  - The other flags and the send bring nothing: the stages read them directly.
enum class LinkPolicy { kWithLinks, kAsGiven };

// Recomputes what the changes in `c` feed, each step once, in the order of
// the full refresh (so a limit level comes before the normalizer that is
// mapped over it). The values in the instance's LiveParams are already the new ones.
void RefreshAfterChanges(Instance& s, uint32_t sampleRate, const ChangeList& c, LinkPolicy links);

}  // namespace qv
