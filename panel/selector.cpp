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

constexpr int32_t kMaxEntries = 64;
constexpr int32_t kRows = kMaxEntries + 1;
pl::Wnd g_selector = 0;
pl::Wnd g_selectorList = 0;
// The host's id of each list row, -1 for a row without one (row 0 is "Auto Tracking").
int32_t g_rowMap[kRows];

}  // namespace

void OpenSelector() {
    pl::Wnd panel = PanelWindow();
    if (!panel || SelectorIsOpen()) return;
    AssignmentEntry entries[kMaxEntries];
    int32_t used = Host().Assignments(entries, kMaxEntries);
    if (used > kMaxEntries) used = kMaxEntries;
    pl::TextMetrics tm{};
    pl::GetTextMetrics(g_panelDc, &tm);
    int32_t h = tm.height;
    pl::Point at{L::kChannelDisplay.right + 4, L::kChannelDisplay.top};
    pl::ClientToScreen(panel, &at);
    for (int32_t& r : g_rowMap) r = -1;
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
    g_selector = pop;
    g_selectorList = list;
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
        for (int32_t i = kRows - 1; i > row; --i) g_rowMap[i] = g_rowMap[i - 1];
        g_rowMap[row] = entries[e].id;
    }
    pl::ShowWindow(pop, true);
    pl::UpdateWindow(pop);
    pl::UpdateWindow(list);
}

void SelectorSelectionChanged() {
    pl::Result row = g_selectorList ? pl::SendMessage(g_selectorList, pl::kLbGetCurSel, 0, 0) : pl::kLbErr;
    if (row == 0) {
        // The panel keeps its assignment until the host selects another channel.
        Host().Preferences().autoTracking = 1;
    } else if (row > 0 && row < kRows) {
        int32_t id = g_rowMap[row];
        Host().Preferences().autoTracking = 0;
        if (id >= 0 && id != Host().ShownAssignment()) Host().ShowAssignment(id);
    }
    CloseSelector();
}

bool SelectorIsOpen() { return g_selector != 0 && pl::IsWindow(g_selector); }

void CloseSelector() {
    pl::Wnd w = g_selector;
    g_selector = 0;
    g_selectorList = 0;
    if (w) pl::DestroyWindow(w);
}

bool IsSelectorList(pl::Wnd w) { return w != 0 && w == g_selectorList; }
uint32_t SelectorWindow() { return SelectorIsOpen() ? g_selector : 0; }
uint32_t SelectorList() { return SelectorIsOpen() ? g_selectorList : 0; }

}  // namespace qv
