// The assignment selector: a small list of every assignment in use, named by
// its host channel, with "Auto Tracking" first; and the automatic tracking of
// the host's channel selection.
#include <cstdio>
#include <cstring>

#include "panel/commands.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/platform.h"
#include "state/assignment.h"
#include "state/preferences.h"
#include "state/record.h"

namespace qv {
namespace {

namespace L = layout;

constexpr int32_t kRows = kSlots + 1;
pl::Wnd g_selector = 0;
pl::Wnd g_selectorList = 0;
// The slot of each list row, -1 for a row without one (row 0 is "Auto Tracking").
int32_t g_rowMap[kRows];

void EntryText(int32_t slot, char* out, size_t cap) {
    const Slot& s = g_slot[slot];
    uint32_t c = static_cast<uint32_t>(s.ChannelIdentity);
    uint32_t in = static_cast<uint32_t>(g_host.lastInputChannel);
    uint32_t ret = static_cast<uint32_t>(g_host.lastReturnChannel);
    uint32_t m = static_cast<uint32_t>(s.MixerNumber);
    uint32_t set = static_cast<uint32_t>(slot);
    if (RecGet(kRecLiveMixHost) == 0) {
        if (c <= in)
            std::snprintf(out, cap, "Input %02u - Set %02u", c, set);
        else if (c <= ret)
            std::snprintf(out, cap, "Return %02u - Set %02u", c - in, set);
        else
            std::snprintf(out, cap, "Output %02u - Set %02u", c - ret, set);
        return;
    }
    if (c <= in) {
        if (s.SoloBus != 0)
            std::snprintf(out, cap, c == 1 ? "Solo - FOH" : "Solo - MON");
        else
            std::snprintf(out, cap, "Mixer %02u - Input %02u", m, c);
    } else if (c <= ret) {
        std::snprintf(out, cap, "Mixer %02u - Return %02u", m, c - in);
    } else {
        std::snprintf(out, cap, "Mixer %02u - Output %02u", m, c - ret);
    }
}

// The panel shows another slot: the old one is reported gone first.
void SwitchPanelTo(int32_t slot) {
    SendLinkPanel(g_table.PanelAssignment, 0);
    SetPanelAssignment(slot);
    OpenPanel(slot, 0);
}

}  // namespace

void OpenSelector() {
    pl::Wnd panel = PanelWindow();
    if (!panel || SelectorIsOpen()) return;
    pl::TextMetrics tm{};
    pl::GetTextMetrics(g_panelDc, &tm);
    int32_t h = tm.height;
    pl::Point at{L::kChannelDisplay.right + 4, L::kChannelDisplay.top};
    pl::ClientToScreen(panel, &at);
    for (int32_t& r : g_rowMap) r = -1;
    int32_t used = 0;
    for (const Slot& s : g_slot) used += s.ChannelIdentity != -1 ? 1 : 0;
    int32_t height = h + 6 + h * used;
    int32_t width = 150;
    int32_t x = at.x;
    if (x + 150 > g_host.screenWidth) x = g_host.screenWidth - 154;
    int32_t y = at.y;
    if (y + height > g_host.screenHeight) {
        if (height < g_host.screenHeight) {
            y = g_host.screenHeight - height - 4;
        } else {
            // Taller than the screen: the list scrolls.
            y = 20;
            width = 160;
            height = g_host.screenHeight - 24;
        }
    }
    pl::Wnd pop = pl::CreateWindowEx(0, kMessageClass, "",
                                     pl::kWsPopup | pl::kWsClipSiblings | pl::kWsClipChildren | pl::kWsDlgFrame, x, y,
                                     width, height, panel);
    if (!pop) return;
    pl::Wnd list = pl::CreateChildWindow("LISTBOX", "",
                                         pl::kWsVisible | pl::kWsVScroll | pl::kWsHScroll | pl::kLbsNotify |
                                             pl::kLbsSort | pl::kLbsNoIntegralHeight | pl::kLbsWantKeyboardInput,
                                         0, 0, width, height, pop, kSelectorListId);
    if (!list) {
        pl::DestroyWindow(pop);
        return;
    }
    g_selector = pop;
    g_selectorList = list;
    pl::SendMessage(list, pl::kWmSetFont, g_host.textFont, 0);
    pl::SendMessage(list, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>("Auto Tracking"));
    if (g_prefs.autoTracking) pl::SendMessage(list, pl::kLbSetCurSel, 0, 0);
    char text[48];
    for (int32_t s = 0; s < kSlots; ++s) {
        if (g_slot[s].ChannelIdentity == -1) continue;
        EntryText(s, text, sizeof text);
        pl::Result r = pl::SendMessage(list, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>(text));
        if (r < 0 || r >= kRows) continue;
        int32_t row = static_cast<int32_t>(r);
        if (!g_prefs.autoTracking && s == g_table.PanelAssignment)
            pl::SendMessage(list, pl::kLbSetCurSel, static_cast<pl::WParam>(row), 0);
        // The list sorted the text in at `row`: the rows below it move down one.
        for (int32_t i = kRows - 1; i > row; --i) g_rowMap[i] = g_rowMap[i - 1];
        g_rowMap[row] = s;
    }
    pl::ShowWindow(pop, true);
    pl::UpdateWindow(pop);
    pl::UpdateWindow(list);
}

void SelectorSelectionChanged() {
    pl::Result row = g_selectorList ? pl::SendMessage(g_selectorList, pl::kLbGetCurSel, 0, 0) : pl::kLbErr;
    if (row == 0) {
        // The panel keeps its assignment until the host selects another channel.
        g_prefs.autoTracking = 1;
    } else if (row > 0 && row < kRows) {
        int32_t s = g_rowMap[row];
        g_prefs.autoTracking = 0;
        if (ValidSlot(s) && s != g_table.PanelAssignment) SwitchPanelTo(s);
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

void AutoTrack(int32_t hostChannel, int32_t mixerNumber) {
    if (!PanelIsOpen() || !g_prefs.autoTracking) return;
    int32_t identity = IdentityOfChannel(hostChannel);
    int32_t found = -1;
    for (int32_t s = 0; s < kSlots; ++s) {
        const Slot& slot = g_slot[s];
        if (slot.MixerNumber != mixerNumber || slot.ChannelIdentity != identity) continue;
        // The shown slot, or a solo bus, on that channel: the panel stays.
        if (s == g_table.PanelAssignment || slot.SoloBus != 0) return;
        if (found < 0) found = s;
    }
    if (found >= 0) SwitchPanelTo(found);
}

}  // namespace qv
