#include "host/meter.h"

#include "host/addrword.h"
#include "host/buffers.h"
#include "host/commands.h"
#include "host/notify.h"
#include "host/record.h"
#include "host/table.h"
#include "panel/panel.h"
#include "params/derive.h"

namespace qv {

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

void MeterPass(const SharedInt* stopping) {
    const uint32_t play = g_host.playPosition;
    for (int32_t a = 0; a < kSlots; ++a) {
        Slot& s = g_slot[a];
        if (!s.InUse || !s.MeterRing) continue;
        if (s.KeyListen != 0 || s.LiveParams.v[Bypass] != 0) continue;

        bool found = false;
        uint32_t width = 0;
        // The cursor with acquire: an emptied ring (EmptyMeterRing) sets it
        // with release after its end mark, which this pass then finds.
        uint32_t r = s.MeterRead.LoadAcquire();
        // Each position with acquire before its width: the audio path stores
        // the position last, with release (the ring's rule, host/table.h).
        uint32_t pos = s.MeterRing[r].position.LoadAcquire();
        if (pos != kMeterEndMark) {
            found = true;
            width = s.MeterRing[r].width;
            if (pos <= play) {
                // Take every reading that is due; the last one taken is shown.
                uint32_t taken = 0;
                uint32_t cursor = r;
                do {
                    width = s.MeterRing[cursor].width;
                    cursor = NextRingEntry(cursor);
                    ++taken;
                    pos = s.MeterRing[cursor].position.LoadAcquire();
                } while (pos != kMeterEndMark && pos <= play && taken < kMeterRingEntries - 1);
                // If the writer moved the cursor meanwhile, its oldest readings are gone
                // and this pass keeps what it read. Moved with release: the
                // readings taken are read before the audio path, which loads
                // the cursor with acquire, writes over their entries.
                s.MeterRead.CompareExchange(r, cursor);
                if (width > 88) width = 88;
                int32_t shown = s.LastDrawnWidth;
                if (static_cast<int32_t>(width) != shown) {
                    if (a == PanelAssignmentNow() && PanelIsOpen()) DrawMeterWidth(shown, static_cast<int32_t>(width));
                    s.LastDrawnWidth = static_cast<int32_t>(width);
                }
            }
        }
        if (found && !*stopping && RecGet(kRecLiveMixHost) != 0 && RecGet(kRecLinkMode) == 1 && s.MeterLinkCount != 0) {
            static int32_t value;  // the host reads it during the send
            value = static_cast<int32_t>(width > 88 ? 88 : width);
            RecSet(kRecMeterEffectId, g_host.effectId);
            RecSet(kRecMeterAssignment, a);
            RecSet(kRecMeterByteCount, 4);
            RecSet(kRecMeterData, static_cast<int32_t>(WordFromAddress(&value)));
            SendHostCommand(kCmdLinkMeter, 0);
        }
    }
}

}  // namespace qv
