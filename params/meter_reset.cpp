#include "params/meter_reset.h"

#include <atomic>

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
    if (s.meterRing) {
        RingWord(s.meterRing[0].width).store(0, std::memory_order_relaxed);
        RingWord(s.meterRing[0].position).store(kMeterEndMark, std::memory_order_release);
    }
    RingWord(s.meterWrite).store(0, std::memory_order_relaxed);
    RingWord(s.meterRead).store(0, std::memory_order_release);
}

void ResetMeter(int32_t slot) {
    g_meterInterval = MeterIntervalFor(g_host.sampleRate);
    EmptyMeterRing(slot);
    ClearMeterDisplay(slot);
}

void ClearMeterDisplay(int32_t slot) {
    g_phaseClear[slot] = 1;
    g_historyClear = 1;
    SetDrawnWidth(g_slot[slot], 0);
    if (PanelIsOpen()) {
        // The repaint blanks the LEDs whichever assignment the panel shows.
        if (g_table.PanelAssignment >= 0 && g_table.PanelAssignment < kSlots)
            SetDrawnWidth(g_slot[g_table.PanelAssignment], 0);
        Notify(Notice::kMeterCleared);
    }
}

}  // namespace qv
