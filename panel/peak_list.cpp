// The peak list window: the 50 peaks of the last find-peaks pass in a list
// box on the panel; choosing a line moves the host's cursor to that peak.
#include <cstdint>

#include "offline/offline.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/platform.h"

namespace qv {
namespace {

constexpr const char* kTitle = "Peak Information Results (PkLimit And Normalize Ignored)";
constexpr int32_t kLeft = 8, kTop = 18, kWidth = 520, kHeight = 180;
// Tab stops in dialog units: the hex value, the clip mark, the percentage, the dB.
constexpr int32_t kTabStops[4] = {70, 92, 128, 182};

pl::Wnd g_peakWindow = 0;
pl::Wnd g_peakList = 0;

}  // namespace

void ShowPeakList() {
    pl::Wnd panel = PanelWindow();
    const OfflineState* offline = Host().Offline();
    if (!panel || !offline) return;
    if (g_peakWindow && pl::IsWindow(g_peakWindow)) {
        pl::SendMessage(g_peakList, pl::kLbResetContent, 0, 0);
    } else {
        int32_t screenWidth, screenHeight;
        Host().ScreenSize(&screenWidth, &screenHeight);
        int32_t x = kLeft, y = kTop;
        if (kLeft + kWidth > screenWidth) x = screenWidth - kWidth - 4;
        if (kTop + kHeight > screenHeight) y = screenHeight - kHeight - 4;
        pl::Wnd w = pl::CreateChildWindow(kMessageClass, kTitle,
                                          pl::kWsClipSiblings | pl::kWsClipChildren | pl::kWsCaption | pl::kWsSysMenu,
                                          x, y, kWidth, kHeight, panel, 0);
        if (!w) return;
        pl::Rect c;
        pl::GetClientRect(w, &c);
        pl::Wnd list = AddListBox(w, pl::Rect{2, 2, c.right - 2, c.bottom - 2},
                                  pl::kWsVisible | pl::kWsVScroll | pl::kWsHScroll | pl::kLbsWantKeyboardInput |
                                      pl::kLbsNoIntegralHeight | pl::kLbsUseTabStops | pl::kLbsNotify,
                                  kPeakListId);
        if (!list) return;
        g_peakWindow = w;
        g_peakList = list;
        pl::SendMessage(list, pl::kLbSetTabStops, 4, reinterpret_cast<pl::LParam>(kTabStops));
    }
    char line[96];
    for (int32_t i = 0; i < kPeakEntries; ++i) {
        PeakLineText(*offline, i, line, sizeof line);
        pl::SendMessage(g_peakList, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>(line));
    }
    pl::SendMessage(g_peakList, pl::kLbSetCurSel, 0, 0);
    pl::ShowWindow(g_peakWindow, true);
    pl::UpdateWindow(g_peakWindow);
    pl::UpdateWindow(g_peakList);
}

void PeakSelectionChanged() {
    pl::Result row = pl::SendMessage(g_peakList, pl::kLbGetCurSel, 0, 0);
    if (row < 0) return;
    Host().GoToPeak(static_cast<int32_t>(row));
}

void ClosePeakList() {
    pl::Wnd w = g_peakWindow;
    g_peakWindow = 0;
    g_peakList = 0;
    if (w) pl::DestroyWindow(w);
}

uint32_t PeakListWindow() { return pl::IsWindow(g_peakWindow) ? g_peakWindow : 0; }
bool IsPeakWindow(pl::Wnd w) { return w != 0 && w == g_peakWindow; }
bool IsPeakList(pl::Wnd w) { return w != 0 && w == g_peakList; }

}  // namespace qv
