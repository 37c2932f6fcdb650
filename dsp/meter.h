// The gain-reduction meter on the audio path: the readings of the stages
// that just ran, combined and time-stamped into the assignment's ring.
#pragma once
#include <cstdint>

namespace qv {

// Gains at which the LEDs light: entry 0 is unity, LED k lights at or below entry k.
extern const int32_t LedThresholds[12];
// LED width in pixels (8 per LED) for a combined gain.
int32_t MeterWidthForGain(uint32_t gain);

// Last step of a real-time buffer: the readings of the stages that just ran
// go into the current assignment's ring, time-stamped.
void MeterHandOff();
// On the audio path, before a buffer's stages run: what a clear of the meter
// display (params/meter_reset.h) asked of the meter phase and the histories
// since the last buffer.
void TakeMeterClear(int32_t slot);

}  // namespace qv
