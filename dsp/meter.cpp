#include "dsp/meter.h"

#include <initializer_list>

#include "host/assignment.h"
#include "panel/panel.h"

namespace qv {

MeterHistory g_history;
int32_t g_meterInterval = 1024;

int32_t MeterIntervalFor(uint32_t sampleRate) {
    uint64_t product = 1024ull * sampleRate;
    uint64_t q = product / 44100u;
    if (product % 44100u >= 22050u) ++q;
    return static_cast<int32_t>(q);
}

void EmptyMeterRing(int32_t slot) {
    Slot& s = g_slot[slot];
    s.meterWrite = 0;
    s.meterRead = 0;
    if (s.meterRing) s.meterRing[0] = MeterEvent{kMeterEndMark, 0};
}

void ResetMeter(int32_t slot) {
    g_meterInterval = MeterIntervalFor(g_host.sampleRate);
    EmptyMeterRing(slot);
    ClearMeterDisplay(slot);
}

void ClearMeterDisplay(int32_t slot) {
    g_slot[slot].dsp.meterPhase = g_meterInterval;
    g_slot[slot].lastDrawnWidth = 0;
    for (auto* h : {&g_history.gate, &g_history.comp, &g_history.limit})
        for (auto& ch : *h)
            for (auto& v : ch) v = 0x100000;
    if (PanelIsOpen()) {
        // The repaint blanks the LEDs whichever assignment the panel shows.
        if (g_table.PanelAssignment >= 0 && g_table.PanelAssignment < kSlots)
            g_slot[g_table.PanelAssignment].lastDrawnWidth = 0;
        RepaintMeterFace();
    }
}

}  // namespace qv
