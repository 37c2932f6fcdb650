// The small windows of class "FX_QUORVANEL_MSG": the About window, the timed
// notice, and the grey gradient both paint. The selector's pop-up, the value
// list's owner, the peak list and the preset list use the same class, and
// their list boxes report here. Each window carries its panel as its data.
#include <cstdio>

#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/platform.h"

namespace qv {
namespace {

constexpr uint32_t kPopupStyle =
    pl::kWsPopup | pl::kWsVisible | pl::kWsClipSiblings | pl::kWsClipChildren | pl::kWsDlgFrame;
constexpr const char* kAboutText = "VokParlin FX Quorvanel\nVersion 3.8\n\n(c) Parlin. All rights reserved.\n";

}  // namespace

void PanelState::PaintAbout(pl::Wnd w, pl::Dc into) {
    pl::Rect r;
    pl::GetClientRect(w, &r);
    GradientFill(into, r.left, r.top, r.right, r.bottom, r.bottom, 240, 240, 240);
    pl::SelectObject(into, Host().TextFont());
    pl::SetBkMode(into, pl::kTransparent);
    r.top += 10;
    pl::DrawText(into, kAboutText, -1, &r, pl::kDtWordBreak | pl::kDtCenter);
}

void PanelState::PaintNotice(pl::Wnd w, pl::Dc into) {
    pl::Rect r;
    pl::GetClientRect(w, &r);
    GradientFill(into, r.left, r.top, r.right, r.bottom, r.bottom, 240, 240, 240);
    pl::SelectObject(into, Host().TextFont());
    pl::SetBkMode(into, pl::kTransparent);
    std::snprintf(noticeDraw, sizeof noticeDraw, "%s", noticeText);
    pl::Rect inner{r.left + 6, r.top + 6, r.right - 6, r.bottom - 6};
    pl::DrawText(into, noticeDraw, -1, &inner, pl::kDtWordBreak | pl::kDtCenter);
}

pl::Wnd PanelState::CreateListPopup(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) {
    pl::Wnd w = pl::CreateWindowEx(0, kMessageClass, title,
                                   pl::kWsPopup | pl::kWsClipSiblings | pl::kWsClipChildren | pl::kWsDlgFrame, x, y,
                                   width, height, Window());
    if (w) pl::SetWindowData(w, this);
    return w;
}

pl::Wnd PanelState::AddListBox(pl::Wnd w, const pl::Rect& r, uint32_t style, uint32_t id) {
    pl::Wnd list =
        pl::CreateChildWindow("LISTBOX", "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, w, id);
    if (!list) {
        pl::DestroyWindow(w);
        return 0;
    }
    pl::SendMessage(list, pl::kWmSetFont, Host().TextFont(), 0);
    return list;
}

pl::Result PanelState::MessageProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    // An event-driven panel's About window closes on a press in it or in the
    // panel's other windows, and that press does nothing else.
    if (!Modal() && aboutWindow && IsPress(msg)) {
        CloseAbout();
        return 0;
    }
    switch (msg) {
        case pl::kWmPaint: {
            pl::PaintInfo ps;
            pl::Dc into = pl::BeginPaint(w, &ps);
            if (w == aboutWindow)
                PaintAbout(w, into);
            else if (w == noticeWindow)
                PaintNotice(w, into);
            pl::EndPaint(w, &ps);
            return 0;
        }
        case pl::kWmTimer:
            if (wp == kNoticeTimer && w == noticeWindow) CloseNotice();
            return 0;
        case pl::kWmClose:
            if (w != 0 && w == peakWindow) {
                ClosePeakList();
                return 0;
            }
            if (w != 0 && w == presetWindow) {
                ClosePresetList();
                return 0;
            }
            return pl::DefWindowProc(w, msg, wp, lp);
        case pl::kWmCommand:
            if (pl::HiWord(wp) == pl::kLbnSelChange) {
                pl::Wnd from = static_cast<pl::Wnd>(lp);
                if (from == 0) return 0;
                if (pl::LoWord(wp) == kSelectorListId && from == selectorList)
                    SelectorSelectionChanged();  // closes the selector
                else if (pl::LoWord(wp) == kPeakListId && from == peakList)
                    PeakSelectionChanged();
                else if (pl::LoWord(wp) == kPresetListId && from == presetList)
                    PresetChosen();
            }
            return 0;
        case pl::kWmCtlColorListBox: {
            pl::Wnd list = static_cast<pl::Wnd>(lp);
            if (list == 0 || (list != selectorList && list != peakList && list != presetList)) return 0;
            pl::SetBkColor(static_cast<pl::Dc>(wp), kListBackground);
            return static_cast<pl::Result>(g_res.listBrush);
        }
        default: return pl::DefWindowProc(w, msg, wp, lp);
    }
}

pl::Result MessageWindowProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    if (PanelState* p = PanelOf(w)) return p->MessageProc(w, msg, wp, lp);
    switch (msg) {
        case pl::kWmPaint: {
            pl::PaintInfo ps;
            pl::BeginPaint(w, &ps);
            pl::EndPaint(w, &ps);
            return 0;
        }
        case pl::kWmCommand:
        case pl::kWmCtlColorListBox: return 0;
        default: return pl::DefWindowProc(w, msg, wp, lp);
    }
}

void GradientFill(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t limit, int32_t r,
                  int32_t g, int32_t b) {
    int32_t h = bottom / 64 + 1;
    int32_t largest = r < 0 ? 0 : r;
    if (g > largest) largest = g;
    if (b > largest) largest = b;
    int32_t s = largest / 64;
    pl::Rect band{left, top, right, top + h};
    for (int32_t i = 0; i < 64; ++i) {
        pl::Brush brush =
            pl::CreateSolidBrush(pl::Rgb(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b)));
        pl::FillRect(dc, &band, brush);
        pl::DeleteObject(brush);
        band.top += h;
        band.bottom += h;
        if (r > s) r -= s;
        if (g > s) g -= s;
        if (b > s) b -= s;
        if (band.bottom > limit) {
            band.bottom = limit;
            brush = pl::CreateSolidBrush(
                pl::Rgb(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b)));
            pl::FillRect(dc, &band, brush);
            pl::DeleteObject(brush);
            break;
        }
    }
}

// The wait keeps the behaviour of a polling loop but sleeps until a message
// comes or the time is up instead of spinning.
int32_t TimedWait(int32_t ms, uint32_t awaited) {
    uint32_t start = pl::TickCount();
    uint32_t end = start + static_cast<uint32_t>(ms);
    // When the end lies past the tick counter's wrap, the counter has to wrap first.
    bool wrapped = end >= start;
    for (;;) {
        uint32_t now = pl::TickCount();
        if (!wrapped && now < start) wrapped = true;
        if (wrapped && now >= end) return 0;
        pl::Msg m;
        if (pl::PeekMessage(&m, true)) {
            if (m.message == pl::kMsgQuit) {
                pl::PostQuitMessage(static_cast<int32_t>(m.wp));  // the outer loop must still see it
                return 0;
            }
            if (awaited != 0 && m.message == awaited) return 1;
            pl::TranslateMessage(&m);
            pl::DispatchMessage(&m);
        } else {
            pl::WaitMessage(wrapped ? end - now : 50);
        }
    }
}

void PanelState::ShowAbout() {
    pl::Wnd panel = Window();
    pl::Rect pr;
    if (aboutWindow || !pl::GetWindowRect(panel, &pr)) return;
    int32_t x = pr.left + (pr.right - pr.left - layout::kAboutWidth) / 2;
    int32_t y = pr.top + (pr.bottom - pr.top - layout::kAboutHeight) / 2;
    pl::Wnd w = pl::CreateWindowEx(0, kMessageClass, "About", kPopupStyle, x, y, layout::kAboutWidth,
                                   layout::kAboutHeight, panel);
    if (!w) return;
    pl::SetWindowData(w, this);
    aboutWindow = w;
    aboutDc = pl::GetDC(w);
    pl::UpdateWindow(w);
    if (!Modal()) return;  // the next press closes it (Proc, MessageProc)
    // Any key or mouse press, in whatever window of the thread, ends the
    // loop and is not dispatched; everything else is. The loop also ends when
    // the window goes (the panel closed under it) or a quit message comes.
    aboutOpen = 1;
    while (aboutOpen == 1) {
        pl::Msg m;
        if (!pl::PeekMessage(&m, true)) {
            if (!pl::IsWindow(w)) break;
            pl::WaitMessage(100);
            continue;
        }
        if (m.message == pl::kMsgQuit) {
            pl::PostQuitMessage(static_cast<int32_t>(m.wp));
            break;
        }
        if (IsPress(m.message)) break;
        pl::TranslateMessage(&m);
        pl::DispatchMessage(&m);
        if (!pl::IsWindow(w)) break;
    }
    aboutOpen = 0;
    pl::ReleaseDC(w, aboutDc);
    pl::DestroyWindow(w);
    aboutDc = 0;
    aboutWindow = 0;
}

void PanelState::CloseAbout() {
    pl::Wnd w = aboutWindow;
    if (!w) return;
    aboutWindow = 0;
    pl::ReleaseDC(w, aboutDc);
    pl::DestroyWindow(w);
    aboutDc = 0;
}

void PanelState::ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms,
                            uint32_t awaited) {
    CloseNotice();
    std::snprintf(noticeText, sizeof noticeText, "%s", text ? text : "");
    pl::Wnd w = pl::CreateWindowEx(pl::kWsExTopmost, kMessageClass, "", kPopupStyle, x, y, width, height, Window());
    if (!w) return;
    pl::SetWindowData(w, this);
    noticeWindow = w;
    pl::UpdateWindow(w);
    if (ms == -1) return;
    if (!Modal()) {
        // Its own timer closes it (MessageProc); it goes with the window.
        pl::SetTimer(w, kNoticeTimer, static_cast<uint32_t>(ms < 0 ? 0 : ms));
        return;
    }
    TimedWait(ms, awaited);
    CloseNotice();
}

void PanelState::ShowPanelNotice(const char* text, int32_t ms) {
    pl::Rect pr;
    if (!pl::GetWindowRect(Window(), &pr)) return;
    int32_t x = pr.left + (pr.right - pr.left - layout::kNoticeWidth) / 2;
    int32_t y = pr.top + (pr.bottom - pr.top - layout::kNoticeHeight) / 2;
    ShowNotice(text, x, y, layout::kNoticeWidth, layout::kNoticeHeight, ms, 0);
}

void PanelState::CloseNotice() {
    if (noticeWindow) pl::DestroyWindow(noticeWindow);
    noticeWindow = 0;
}

void PanelState::CloseMessageWindows() {
    CloseNotice();
    if (!Modal()) {
        CloseAbout();
        return;
    }
    // An About loop still running ends when it finds its window gone.
    if (aboutWindow) pl::DestroyWindow(aboutWindow);
}

}  // namespace qv
