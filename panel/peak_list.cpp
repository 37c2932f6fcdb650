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

}  // namespace

void PanelState::ShowPeakList() {
    pl::Wnd panel = Window();
    const OfflineState* offline = Host().Offline();
    if (!panel || !offline) return;
    if (peakWindow && pl::IsWindow(peakWindow)) {
        pl::SendMessage(peakList, pl::kLbResetContent, 0, 0);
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
        pl::SetWindowData(w, this);
        pl::Rect c;
        pl::GetClientRect(w, &c);
        pl::Wnd list = AddListBox(w, pl::Rect{2, 2, c.right - 2, c.bottom - 2},
                                  pl::kWsVisible | pl::kWsVScroll | pl::kWsHScroll | pl::kLbsWantKeyboardInput |
                                      pl::kLbsNoIntegralHeight | pl::kLbsUseTabStops | pl::kLbsNotify,
                                  kPeakListId);
        if (!list) return;
        peakWindow = w;
        peakList = list;
        pl::SendMessage(list, pl::kLbSetTabStops, 4, reinterpret_cast<pl::LParam>(kTabStops));
    }
    char line[96];
    for (int32_t i = 0; i < kPeakEntries; ++i) {
        PeakLineText(*offline, i, line, sizeof line);
        pl::SendMessage(peakList, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>(line));
    }
    pl::SendMessage(peakList, pl::kLbSetCurSel, 0, 0);
    pl::ShowWindow(peakWindow, true);
    pl::UpdateWindow(peakWindow);
    pl::UpdateWindow(peakList);
}

void PanelState::PeakSelectionChanged() {
    pl::Result row = pl::SendMessage(peakList, pl::kLbGetCurSel, 0, 0);
    if (row < 0) return;
    Host().GoToPeak(static_cast<int32_t>(row));
}

void PanelState::ClosePeakList() {
    pl::Wnd w = peakWindow;
    peakWindow = 0;
    peakList = 0;
    if (w) pl::DestroyWindow(w);
}

}  // namespace qv
