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
// On the audio path, before a buffer's stages run: what a clear of the meter
// display asked of the meter phase and the histories since the last buffer.
void TakeMeterClear(int32_t slot);

}  // namespace qv

namespace qv {

// Gains at which the LEDs light: entry 0 is unity, LED k lights at or below entry k.
extern const int32_t LedThresholds[12];
// LED width in pixels (8 per LED) for a combined gain.
int32_t MeterWidthForGain(uint32_t gain);

// On the audio path, last step of a real-time buffer: the readings of the
// stages that just ran go into the current assignment's ring, time-stamped.
void MeterHandOff();

// On the meter thread, once per wake-up: for every assignment the reading due
// at the play position is drawn (panel) and forwarded (linked host display).
// `stopping` is polled so that no host command is sent once a stop is asked.
void MeterPass(int32_t* stopping);

}  // namespace qv
