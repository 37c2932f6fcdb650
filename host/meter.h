// The gain-reduction meter of the original host: each assignment's ring of
// readings, set back (its reading interval derived from the rate, its ring
// emptied, its readings and drawn width cleared), and the meter thread's pass
// over the rings.
#pragma once
#include <cstdint>

#include "state/shared_word.h"

namespace qv {

// Both cursors on the first entry, the end mark written there.
void EmptyMeterRing(int32_t slot);

// Start the slot's meter afresh: interval from the current rate, empty ring, cleared display.
void ResetMeter(int32_t slot);
// The readings start again from unity and the LEDs go dark.
void ClearMeterDisplay(int32_t slot);

// On the meter thread, once per wake-up: for every assignment the reading due
// at the play position is drawn (panel) and forwarded (linked host display).
// `stopping` is polled so that no host command is sent once a stop is asked.
void MeterPass(const SharedInt* stopping);

}  // namespace qv
