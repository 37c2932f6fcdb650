// The gain-reduction meter's data: the reading interval, the per-slot rings
// of time-stamped readings, and their resets.
#pragma once
#include <cstdint>

namespace qv {

// 1024 * rate / 44100, rounded half up.
int32_t MeterIntervalFor(uint32_t sampleRate);

// Both cursors on the first entry, the end mark written there.
void EmptyMeterRing(int32_t slot);

// Start the slot's meter afresh: interval from the current rate, empty ring, cleared display.
void ResetMeter(int32_t slot);
void ClearMeterDisplay(int32_t slot);

}  // namespace qv
