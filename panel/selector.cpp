// The assignment selector: a small list of every assignment the host has,
// named by its host channel, with "Auto Tracking" first.
#include <cstdio>
#include <cstring>

#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/platform.h"

namespace qv {
namespace {

namespace L = layout;

constexpr int32_t kMaxEntries = kSelectorEntries;
constexpr int32_t kRows = kSelectorRows;

}  // namespace

void PanelState::OpenSelector() {
    pl::Wnd panel = Window();
    if (!panel || SelectorIsOpen()) return;
    AssignmentEntry entries[kMaxEntries];
    int32_t used = Host().Assignments(entries, kMaxEntries);
    if (used > kMaxEntries) used = kMaxEntries;
    pl::TextMetrics tm{};
    pl::GetTextMetrics(dc, &tm);
    int32_t h = tm.height;
    pl::Point at{L::kChannelDisplay.right + 4, L::kChannelDisplay.top};
    pl::ClientToScreen(panel, &at);
    for (int32_t& r : rowMap) r = -1;
    int32_t screenWidth, screenHeight;
    Host().ScreenSize(&screenWidth, &screenHeight);
    int32_t height = h + 6 + h * used;
    int32_t width = 150;
    int32_t x = at.x;
    if (x + 150 > screenWidth) x = screenWidth - 154;
    int32_t y = at.y;
    if (y + height > screenHeight) {
        if (height < screenHeight) {
            y = screenHeight - height - 4;
        } else {
            // Taller than the screen: the list scrolls.
            y = 20;
            width = 160;
            height = screenHeight - 24;
        }
    }
    pl::Wnd pop = CreateListPopup("", x, y, width, height);
    if (!pop) return;
    pl::Wnd list = AddListBox(pop, pl::Rect{0, 0, width, height},
                              pl::kWsVisible | pl::kWsVScroll | pl::kWsHScroll | pl::kLbsNotify | pl::kLbsSort |
                                  pl::kLbsNoIntegralHeight | pl::kLbsWantKeyboardInput,
                              kSelectorListId);
    if (!list) return;
    selector = pop;
    selectorList = list;
    const bool tracking = Host().Preferences().autoTracking != 0;
    pl::SendMessage(list, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>("Auto Tracking"));
    if (tracking) pl::SendMessage(list, pl::kLbSetCurSel, 0, 0);
    const int32_t shown = Host().ShownAssignment();
    for (int32_t e = 0; e < used; ++e) {
        pl::Result r = pl::SendMessage(list, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>(entries[e].text));
        if (r < 0 || r >= kRows) continue;
        int32_t row = static_cast<int32_t>(r);
        if (!tracking && entries[e].id == shown)
            pl::SendMessage(list, pl::kLbSetCurSel, static_cast<pl::WParam>(row), 0);
        // The list sorted the text in at `row`: the rows below it move down one.
        for (int32_t i = kRows - 1; i > row; --i) rowMap[i] = rowMap[i - 1];
        rowMap[row] = entries[e].id;
    }
    pl::ShowWindow(pop, true);
    pl::UpdateWindow(pop);
    pl::UpdateWindow(list);
}

void PanelState::SelectorSelectionChanged() {
    pl::Result row = selectorList ? pl::SendMessage(selectorList, pl::kLbGetCurSel, 0, 0) : pl::kLbErr;
    if (row == 0) {
        // The panel keeps its assignment until the host selects another channel.
        Host().Preferences().autoTracking = 1;
    } else if (row > 0 && row < kRows) {
        int32_t id = rowMap[row];
        Host().Preferences().autoTracking = 0;
        if (id >= 0 && id != Host().ShownAssignment()) Host().ShowAssignment(id);
    }
    CloseSelector();
}

bool PanelState::SelectorIsOpen() const { return selector != 0 && pl::IsWindow(selector); }

void PanelState::CloseSelector() {
    pl::Wnd w = selector;
    selector = 0;
    selectorList = 0;
    if (w) pl::DestroyWindow(w);
}

}  // namespace qv
