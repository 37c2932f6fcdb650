// The gain-reduction meter on the panel: the meter thread's pass over the
// rings, the LEDs drawn between two widths, and the face repainted over them.
#include "panel/commands.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/platform.h"
#include "state/addrword.h"
#include "state/assignment.h"
#include "state/record.h"

namespace qv {

namespace L = layout;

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
        // the position last, with release (the ring's rule, state/assignment.h).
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

void RepaintMeterFace() {
    pl::Wnd w = PanelWindow();
    pl::Dc dc = pl::GetDC(w);
    if (!dc) return;
    RestoreFace(dc, L::kMeter);
    pl::ReleaseDC(w, dc);
}

// From the meter thread, through a context of its own: only the columns
// between the two widths change.
void DrawMeterWidth(int32_t from, int32_t to) {
    auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 88 ? 88 : v); };
    from = clamp(from);
    to = clamp(to);
    if (from == to) return;
    pl::Wnd w = PanelWindow();
    pl::Dc dc = pl::GetDC(w);
    if (!dc) return;
    const L::Box& m = L::kMeter;
    if (to < from) {
        RestoreFace(dc, L::Box{m.left + to, m.top, m.left + from, m.bottom});
    } else {
        // Rows 0 to bottom - top - 1 of the lit picture, and never past its last column.
        int32_t end = to < g_res.meterWidth ? to : g_res.meterWidth;
        pl::Dc mem = pl::CreateCompatibleDC(dc);
        pl::Object old = pl::SelectObject(mem, g_res.meterOn);
        if (end > from) pl::BitBlt(dc, m.left + from, m.top, end - from, m.bottom - m.top, mem, from, 0, pl::kSrcCopy);
        pl::SelectObject(mem, old);
        pl::DeleteDC(mem);
    }
    pl::ReleaseDC(w, dc);
}

}  // namespace qv
