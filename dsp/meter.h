// The gain-reduction meter's readings: the stages' gains combined, and the
// LEDs they light.
#pragma once
#include <array>
#include <cstdint>

#include "state/dsp_state.h"
#include "state/gain_table.h"
#include "state/param_set.h"

namespace qv {

// The gains at which the LEDs light, in dB: entry 0 is unity, LED k lights
// at or below entry k.
inline constexpr int32_t kLedDb[12] = {0, -1, -2, -3, -4, -5, -6, -9, -12, -18, -24, -30};
// The same gains in GainQ20: the gain table's rows for them.
inline constexpr std::array<int32_t, 12> LedThresholds = [] {
    std::array<int32_t, 12> t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = DbGainTable[DbGainRowOf(kLedDb[k])];
    return t;
}();
// LED width in pixels (8 per LED) for a combined gain.
int32_t MeterWidthForGain(uint32_t gain);
// The widest it gets: every LED but unity's lit.
inline constexpr int32_t kMeterWidthMax = 8 * (static_cast<int32_t>(std::size(kLedDb)) - 1);

// Reading i of the stages that ran: the gate's (the more open channel, or
// the less open one in reverse), the compressor's and the limiter's gains,
// the lowest of those that are on in `p`; unity when none is.
uint32_t MeterReading(const MeterHistory& h, uint32_t i, const ParamSet& p);

}  // namespace qv
