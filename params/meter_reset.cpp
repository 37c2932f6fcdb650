#include "params/meter_reset.h"

#include "state/assignment.h"
#include "state/notify.h"

namespace qv {

int32_t MeterIntervalFor(uint32_t sampleRate) {
    uint64_t product = 1024ull * sampleRate;
    uint64_t q = product / 44100u;
    if (product % 44100u >= 22050u) ++q;
    return static_cast<int32_t>(q);
}

void EmptyMeterRing(int32_t slot) {
    Slot& s = g_slot[slot];
    if (s.MeterRing) {
        s.MeterRing[0].width = 0;
        s.MeterRing[0].position.StoreRelease(kMeterEndMark);  // after its width, as every position
    }
    s.MeterWrite = 0;
    // The read cursor last, with release: a meter pass that loads it with
    // acquire finds the end mark at entry 0, not a reading from before.
    s.MeterRead.StoreRelease(0);
}

void ResetMeter(int32_t slot) {
    g_meterInterval = MeterIntervalFor(g_host.sampleRate);
    EmptyMeterRing(slot);
    ClearMeterDisplay(slot);
}

void ClearMeterDisplay(int32_t slot) {
    g_phaseClear[slot] = 1;
    g_historyClear = 1;
    g_slot[slot].LastDrawnWidth = 0;
    if (PanelIsOpen()) {
        // The repaint blanks the LEDs whichever assignment the panel shows.
        if (g_table.PanelAssignment >= 0 && g_table.PanelAssignment < kSlots)
            g_slot[g_table.PanelAssignment].LastDrawnWidth = 0;
        Notify(Notice::kMeterCleared);
    }
}

}  // namespace qv
