// The gain-reduction meter set back: its reading interval derived from the
// rate, its ring emptied, its readings and drawn width cleared.
#pragma once
#include <cstdint>

namespace qv {

// 1024 * rate / 44100, rounded half up.
int32_t MeterIntervalFor(uint32_t sampleRate);

// Both cursors on the first entry, the end mark written there.
void EmptyMeterRing(int32_t slot);

// Start the slot's meter afresh: interval from the current rate, empty ring, cleared display.
void ResetMeter(int32_t slot);
// The readings start again from unity and the LEDs go dark.
void ClearMeterDisplay(int32_t slot);

}  // namespace qv
