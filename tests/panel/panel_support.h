// Small helpers of the panel tests: the host's options, open the panel
// through ShowPanel as the host does, count the host's commands, choose from
// the options menu, and read pixels of the panel and of the embedded
// pictures. The scripted input (pumping, clicks, the drag, the editing
// session) is in tests/support/panel_session.h, which the tool shares.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/record.h"
#include "host/table.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/support/panel_session.h"
#include "tests/support/test_host.h"

namespace qvtest {

// A host with a screen of w x h pixels and its last input and return channels.
inline HostOptions Screen(int32_t w, int32_t h = 768, int32_t lastInput = HostOptions{}.lastInput,
                          int32_t lastReturn = HostOptions{}.lastReturn) {
    HostOptions o;
    o.screenWidth = w;
    o.screenHeight = h;
    o.lastInput = lastInput;
    o.lastReturn = lastReturn;
    return o;
}

// How many of the host's commands since the last ClearCalls had this code.
inline long Count(const TestHost& h, uint32_t code) {
    std::vector<uint32_t> codes = h.Codes();
    return std::count(codes.begin(), codes.end(), code);
}

// Opens the options menu with `command` scripted (0: none) and lets the command arrive.
inline void Options(uint32_t command) {
    pl::hooks::ScriptMenuChoice(command);
    Click(qv::layout::kOptionsButton.left + 5, qv::layout::kOptionsButton.top + 5);
    PumpFor(20);
}

// ShowPanel (6) for a slot on host channel `channel`, anchored at `anchor`.
inline void ShowPanel(TestHost& h, int32_t slot, int32_t channel, uint32_t anchor = 0) {
    h.Set(qv::kRecArgA, slot);
    h.Set(qv::kRecArgB, channel);
    h.Set(qv::kRecArgC, static_cast<int32_t>(anchor));
    h.Handle(qv::kHandlerShowPanel);
}

// A pixel of a named picture resource, 0x00BBGGRR.
inline pl::Color PicturePixel(const char* name, int32_t x, int32_t y) {
    pl::Bitmap b = pl::LoadBitmap(name);
    pl::Dc mem = pl::CreateCompatibleDC(0);
    pl::Object old = pl::SelectObject(mem, b);
    pl::Color c = pl::GetPixel(mem, x, y);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
    pl::DeleteObject(b);
    return c;
}

inline pl::Color PanelPixel(int32_t x, int32_t y) { return pl::hooks::ReadPixel(qv::PanelWindow(), x, y); }

// True when the panel shows the picture `name` over `r` (its top left at the
// rectangle's top left), for every pixel of the rectangle.
inline bool PanelShowsPicture(const char* name, const qv::layout::Box& r, int32_t picX = 0, int32_t picY = 0) {
    pl::Bitmap b = pl::LoadBitmap(name);
    pl::Dc mem = pl::CreateCompatibleDC(0);
    pl::Object old = pl::SelectObject(mem, b);
    bool same = true;
    for (int32_t y = r.top; y <= r.bottom && same; ++y)
        for (int32_t x = r.left; x <= r.right && same; ++x)
            same = pl::GetPixel(mem, picX + x - r.left, picY + y - r.top) == PanelPixel(x, y);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
    pl::DeleteObject(b);
    return same;
}

// The face itself over a rectangle of the panel (same coordinates).
inline bool PanelShowsFace(const qv::layout::Box& r) { return PanelShowsPicture("Quorvanel_Bit", r, r.left, r.top); }

}  // namespace qvtest
