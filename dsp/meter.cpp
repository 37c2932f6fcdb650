#include "dsp/meter.h"

#include <initializer_list>

#include "dsp/frame.h"
#include "state/assignment.h"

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

void MeterHandOff() {
    const int32_t a = g_ctx.slot;
    Slot& s = g_slot[a];
    const ParamSet& p = s.LiveParams;
    const uint32_t count = g_history.historyCount < kHistoryEntries ? g_history.historyCount : kHistoryEntries;
    if (count != 0 && s.MeterRing) {
        uint32_t position = g_ctx.position + static_cast<uint32_t>(s.Dsp.meterPhase);
        uint32_t w = s.MeterWrite;  // the write cursor is this path's own: the reader follows the positions
        for (uint32_t i = 0; i < count; ++i, position += static_cast<uint32_t>(g_meterInterval)) {
            const uint32_t g = MeterReading(g_history, i, p);
            uint32_t next = NextRingEntry(w);
            // A full ring drops its oldest reading: the reader's cursor moves on
            // before the end mark lands on that entry. The cursor is loaded
            // with acquire: the reader moves it with release once it has read
            // the entries behind it, so those reads come before this path
            // writes over them.
            uint32_t r = s.MeterRead.LoadAcquire();
            if (next == r) s.MeterRead.CompareExchange(r, NextRingEntry(r));
            s.MeterRing[next].position = kMeterEndMark;
            s.MeterRing[w].width = static_cast<uint32_t>(MeterWidthForGain(g));
            // The position last, with release: it announces the width and the
            // end mark after it (the ring's rule, state/assignment.h).
            s.MeterRing[w].position.StoreRelease(position);
            w = next;
        }
        s.MeterWrite = w;
    }
    s.Dsp.meterPhase = g_history.meterCountdown;
}

void TakeMeterClear(int32_t slot) {
    if (g_phaseClear[slot] != 0) {
        g_phaseClear[slot] = 0;
        g_slot[slot].Dsp.meterPhase = g_meterInterval;
    }
    if (g_historyClear != 0) {
        g_historyClear = 0;
        for (auto* h : {&g_history.gate, &g_history.comp, &g_history.limit})
            for (auto& ch : *h)
                for (auto& v : ch) v = kUnityQ20;
    }
}

}  // namespace qv
