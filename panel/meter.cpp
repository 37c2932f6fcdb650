// The gain-reduction meter on the panel: the LEDs drawn between two widths,
// and the face repainted over them.
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/platform.h"

namespace qv {

namespace L = layout;

void PanelState::RepaintMeterFace() {
    pl::Wnd w = Window();
    pl::Dc into = pl::GetDC(w);
    if (!into) return;
    RestoreFace(into, L::kMeter);
    pl::ReleaseDC(w, into);
}

// From the original host's meter thread, through a context of its own: only
// the columns between the two widths change.
void PanelState::DrawMeterWidth(int32_t from, int32_t to) {
    auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 88 ? 88 : v); };
    from = clamp(from);
    to = clamp(to);
    if (from == to) return;
    pl::Wnd w = Window();
    pl::Dc into = pl::GetDC(w);
    if (!into) return;
    const L::Box& m = L::kMeter;
    if (to < from) {
        RestoreFace(into, L::Box{m.left + to, m.top, m.left + from, m.bottom});
    } else {
        // Rows 0 to bottom - top - 1 of the lit picture, and never past its last column.
        int32_t end = to < g_res.meterWidth ? to : g_res.meterWidth;
        pl::Dc mem = pl::CreateCompatibleDC(into);
        pl::Object old = pl::SelectObject(mem, g_res.meterOn);
        if (end > from)
            pl::BitBlt(into, m.left + from, m.top, end - from, m.bottom - m.top, mem, from, 0, pl::kSrcCopy);
        pl::SelectObject(mem, old);
        pl::DeleteDC(mem);
    }
    pl::ReleaseDC(w, into);
}

}  // namespace qv
