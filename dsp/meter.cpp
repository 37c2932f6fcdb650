#include "dsp/meter.h"

namespace qv {

int32_t MeterWidthForGain(uint32_t gain) {
    for (int32_t k = 11; k >= 1; --k)
        if (static_cast<int32_t>(gain) <= LedThresholds[k]) return 8 * k;
    return 0;
}

uint32_t MeterReading(const MeterHistory& h, uint32_t i, const ParamSet& p) {
    uint32_t g = kUnityQ20;
    if (p.v[GateOn] == 1) {
        uint32_t l = h.gate[0][i], r = h.gate[1][i];
        g = p.v[GateReverse] == 1 ? (l < r ? l : r) : (l > r ? l : r);
    }
    if (p.v[CompOn] == 1) {
        g = h.comp[0][i] < g ? h.comp[0][i] : g;
        g = h.comp[1][i] < g ? h.comp[1][i] : g;
    }
    if (p.v[PkLimitOn] == 1) {
        g = h.limit[0][i] < g ? h.limit[0][i] : g;
        g = h.limit[1][i] < g ? h.limit[1][i] : g;
    }
    return g;
}

}  // namespace qv
