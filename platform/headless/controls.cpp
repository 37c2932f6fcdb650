// Headless controls: pop-up menus answered by a chooser, the list box control
// with its rows kept in memory and painted on its surface, the Shift key and
// the help call, each with the hooks that let a test play the user.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace pl {
namespace {

// --- menus ---

struct MenuItem {
    uint32_t id;
    uint32_t flags;
    std::string text;
};
struct MenuData {
    std::vector<MenuItem> items;
    uint32_t defaultId = 0;
    bool hasDefault = false;
};

std::mutex g_mlock;
std::map<Menu, MenuData> g_menus;
Menu g_nextMenu = 0x7000;
std::vector<hooks::MenuSeen> g_seen;
std::deque<uint32_t> g_script;
hooks::MenuChooser g_chooser = nullptr;
void* g_chooserArg = nullptr;
bool g_shift = false;
std::string g_helpPath;
Wnd g_helpOwner = 0;

uint32_t ScriptedChoice(const hooks::MenuSeen&, void*) {
    std::lock_guard<std::mutex> hold(g_mlock);
    if (g_script.empty()) return 0;
    uint32_t c = g_script.front();
    g_script.pop_front();
    return c;
}

// --- list boxes ---

struct ListData {
    std::vector<std::string> rows;
    int32_t selection = -1;
    int32_t top = 0;  // the first row shown
    Font font = 0;
    std::vector<int32_t> tabs;
};
std::mutex g_llock;
std::map<Wnd, ListData> g_lists;

ListData& List(Wnd w) { return g_lists[w]; }  // with g_llock held

bool LessNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

void PaintList(Wnd w) {
    PaintInfo ps;
    Dc dc = BeginPaint(w, &ps);
    Wnd parent = GetOwner(w);
    Brush brush =
        static_cast<Brush>(SendMessage(parent, kWmCtlColorListBox, static_cast<WParam>(dc), static_cast<LParam>(w)));
    if (!brush) brush = GetStockObject(kWhiteBrush);
    Rect client;
    GetClientRect(w, &client);
    FillRect(dc, &client, brush);
    ListData copy;
    {
        std::lock_guard<std::mutex> hold(g_llock);
        copy = List(w);
    }
    Object oldFont = copy.font ? SelectObject(dc, copy.font) : 0;
    TextMetrics tm{};
    GetTextMetrics(dc, &tm);
    int32_t lineH = tm.height > 0 ? tm.height : 13;
    SetBkMode(dc, kTransparent);
    Brush selBrush = CreateSolidBrush(Rgb(0, 0, 128));
    for (size_t i = static_cast<size_t>(std::max(copy.top, 0)); i < copy.rows.size(); ++i) {
        int32_t top = (static_cast<int32_t>(i) - copy.top) * lineH;
        if (top >= client.bottom) break;
        bool sel = static_cast<int32_t>(i) == copy.selection;
        Rect line{0, top, client.right, top + lineH};
        if (sel) FillRect(dc, &line, selBrush);
        SetTextColor(dc, sel ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
        // Tab stops are in dialog units: a quarter of the average character width.
        const std::string& row = copy.rows[i];
        size_t start = 0;
        int32_t x = 2;
        size_t tab = 0;
        for (;;) {
            size_t end = row.find('\t', start);
            std::string piece = row.substr(start, end == std::string::npos ? std::string::npos : end - start);
            Rect r{x, top, client.right, top + lineH};
            DrawText(dc, piece.c_str(), -1, &r, kDtSingleLine | kDtVCenter);
            if (end == std::string::npos) break;
            start = end + 1;
            int32_t stop = tab < copy.tabs.size() ? copy.tabs[tab] : static_cast<int32_t>(32 * (tab + 1));
            x = 2 + stop * tm.aveCharWidth / 4;
            ++tab;
        }
    }
    DeleteObject(selBrush);
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(w, &ps);
}

// The height of a row: the list's font's.
int32_t RowHeight(Wnd w, Font font) {
    Dc dc = GetDC(w);
    Object old = font ? SelectObject(dc, font) : 0;
    TextMetrics tm{};
    GetTextMetrics(dc, &tm);
    if (old) SelectObject(dc, old);
    ReleaseDC(w, dc);
    return tm.height > 0 ? tm.height : 13;
}

// The user's hand on a list box: a press selects the row under it, the wheel
// scrolls three rows a notch, the up and down keys move the selection. A
// selection the user makes is told to the parent when the list notifies.
Result ListBoxInput(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    Font font;
    {
        std::lock_guard<std::mutex> hold(g_llock);
        font = List(w).font;
    }
    const int32_t lineH = RowHeight(w, font);
    Rect client;
    GetClientRect(w, &client);
    const int32_t visible = std::max(client.bottom / lineH, 1);
    int32_t chosen = -1;
    {
        std::lock_guard<std::mutex> hold(g_llock);
        ListData& d = List(w);
        const int32_t rows = static_cast<int32_t>(d.rows.size());
        const int32_t lowestTop = std::max(rows - visible, 0);
        if (msg == kWmLButtonDown) {
            const int32_t y = static_cast<int16_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF);
            const int32_t row = y < 0 ? -1 : d.top + y / lineH;
            if (row >= 0 && row < rows) chosen = row;
        } else if (msg == kWmMouseWheel) {
            const int32_t notches = static_cast<int16_t>(HiWord(wp)) / kWheelDelta;
            d.top = std::clamp(d.top - 3 * notches, 0, lowestTop);
        } else if (msg == kWmKeyDown && (wp == kVkUp || wp == kVkDown) && rows > 0) {
            chosen = std::clamp(d.selection + (wp == kVkDown ? 1 : -1), 0, rows - 1);
        }
        if (chosen >= 0) {
            d.selection = chosen;
            // The chosen row is kept in sight.
            if (chosen < d.top) d.top = chosen;
            if (chosen >= d.top + visible) d.top = std::min(chosen - visible + 1, lowestTop);
        }
    }
    InvalidateRect(w, nullptr, true);
    if (chosen >= 0 && (detail::WindowStyle(w) & kLbsNotify))
        SendMessage(GetOwner(w), kWmCommand, MakeWParam(detail::WindowId(w), kLbnSelChange), static_cast<LParam>(w));
    return 0;
}

}  // namespace

Menu CreatePopupMenu() {
    if (!detail::MayAcquire(hooks::kMenuObjects)) return 0;
    std::lock_guard<std::mutex> hold(g_mlock);
    Menu m = ++g_nextMenu;
    g_menus[m] = MenuData{};
    return m;
}

bool AppendMenu(Menu m, uint32_t flags, uint32_t id, const char* text) {
    std::lock_guard<std::mutex> hold(g_mlock);
    auto it = g_menus.find(m);
    if (it == g_menus.end()) return false;
    it->second.items.push_back(MenuItem{id, flags, (flags & kMfSeparator) || !text ? "" : text});
    return true;
}

bool SetMenuDefaultItem(Menu m, uint32_t id) {
    std::lock_guard<std::mutex> hold(g_mlock);
    auto it = g_menus.find(m);
    if (it == g_menus.end()) return false;
    it->second.defaultId = id;
    it->second.hasDefault = true;
    return true;
}

uint32_t TrackPopupMenu(Menu m, uint32_t flags, int32_t x, int32_t y, Wnd owner) {
    hooks::MenuSeen seen;
    hooks::MenuChooser chooser;
    void* arg;
    {
        std::lock_guard<std::mutex> hold(g_mlock);
        auto it = g_menus.find(m);
        if (it == g_menus.end() || !IsWindow(owner)) return 0;
        for (const MenuItem& i : it->second.items)
            seen.items.push_back(hooks::MenuItemSeen{
                i.id, i.flags, i.text,
                it->second.hasDefault && !(i.flags & kMfSeparator) && i.id == it->second.defaultId});
        seen.flags = flags;
        seen.x = x;
        seen.y = y;
        seen.owner = owner;
        g_seen.push_back(seen);
        chooser = g_chooser ? g_chooser : ScriptedChoice;
        arg = g_chooserArg;
    }
    // A presented family's menu is a window: it answers later, by messages.
    if (detail::Presented(owner)) {
        std::vector<detail::MenuItemData> items;
        for (const hooks::MenuItemSeen& i : seen.items)
            items.push_back(detail::MenuItemData{i.id, i.flags, i.text, i.isDefault});
        Wnd w = detail::OpenMenuWindow(items, flags, x, y, owner);
        return (flags & kTpmReturnCmd) || !w ? 0 : 1;
    }
    // The chooser stands for the user and the menu's own loop: it may do
    // anything the user could meanwhile (close the panel, say).
    uint32_t choice = chooser(seen, arg);
    bool valid = false;
    for (const hooks::MenuItemSeen& i : seen.items)
        if (choice != 0 && i.id == choice && !(i.flags & (kMfSeparator | kMfGrayed | kMfDisabled))) valid = true;
    if (!valid) return 0;
    if (flags & kTpmReturnCmd) return choice;
    PostMessage(owner, kWmCommand, MakeWParam(choice, 0), 0);
    return 1;
}

bool DestroyMenu(Menu m) {
    std::lock_guard<std::mutex> hold(g_mlock);
    return g_menus.erase(m) == 1;
}

bool ShiftDown() {
    std::lock_guard<std::mutex> hold(g_mlock);
    return g_shift;
}

void ShowHelp(Wnd owner, const char* path) {
    std::lock_guard<std::mutex> hold(g_mlock);
    g_helpPath = path ? path : "";
    g_helpOwner = owner;
}

namespace detail {

Result ListBoxProc(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case kWmPaint: PaintList(w); return 0;
        case kWmLButtonDown:
        case kWmMouseWheel:
        case kWmKeyDown: return ListBoxInput(w, msg, wp, lp);
        case kWmDestroy: {
            std::lock_guard<std::mutex> hold(g_llock);
            g_lists.erase(w);
            return 0;
        }
        default: break;
    }
    Result r = 0;
    bool redraw = false;
    {
        std::lock_guard<std::mutex> hold(g_llock);
        ListData& d = List(w);
        switch (msg) {
            case kWmSetFont:
                d.font = static_cast<Font>(wp);
                redraw = true;
                break;
            case kLbAddString: {
                const char* text = reinterpret_cast<const char*>(lp);
                std::string t = text ? text : "";
                size_t at = d.rows.size();
                if (WindowStyle(w) & kLbsSort)
                    at = static_cast<size_t>(std::upper_bound(d.rows.begin(), d.rows.end(), t, LessNoCase) -
                                             d.rows.begin());
                d.rows.insert(d.rows.begin() + static_cast<std::ptrdiff_t>(at), t);
                if (d.selection >= static_cast<int32_t>(at)) ++d.selection;
                r = static_cast<Result>(at);
                redraw = true;
                break;
            }
            case kLbResetContent:
                d.rows.clear();
                d.selection = -1;
                d.top = 0;
                redraw = true;
                break;
            case kLbSetCurSel: {
                int32_t row = static_cast<int32_t>(static_cast<intptr_t>(wp));
                if (row < 0 || row >= static_cast<int32_t>(d.rows.size())) {
                    d.selection = -1;
                    r = row == -1 ? 0 : kLbErr;
                } else {
                    d.selection = row;
                    r = row;
                }
                redraw = true;
                break;
            }
            case kLbGetCurSel: r = d.selection < 0 ? kLbErr : d.selection; break;
            case kLbGetText:
            case kLbGetTextLen: {
                size_t row = static_cast<size_t>(wp);
                if (row >= d.rows.size()) {
                    r = kLbErr;
                    break;
                }
                if (msg == kLbGetText && lp)
                    std::memcpy(reinterpret_cast<char*>(lp), d.rows[row].c_str(), d.rows[row].size() + 1);
                r = static_cast<Result>(d.rows[row].size());
                break;
            }
            case kLbGetCount: r = static_cast<Result>(d.rows.size()); break;
            case kLbSetTabStops: {
                const int32_t* stops = reinterpret_cast<const int32_t*>(lp);
                d.tabs.assign(stops, stops + (stops ? wp : 0));
                r = 1;
                break;
            }
            default: return DefWindowProc(w, msg, wp, lp);
        }
    }
    if (redraw) InvalidateRect(w, nullptr, true);
    return r;
}

}  // namespace detail

namespace hooks {

void SetShift(bool down) {
    std::lock_guard<std::mutex> hold(g_mlock);
    g_shift = down;
}

void SetMenuChooser(MenuChooser chooser, void* arg) {
    std::lock_guard<std::mutex> hold(g_mlock);
    g_chooser = chooser;
    g_chooserArg = arg;
}

void ScriptMenuChoice(uint32_t command) {
    std::lock_guard<std::mutex> hold(g_mlock);
    g_script.push_back(command);
}

std::vector<MenuSeen> MenusSeen() {
    std::lock_guard<std::mutex> hold(g_mlock);
    return g_seen;
}

void ClearMenus() {
    std::lock_guard<std::mutex> hold(g_mlock);
    g_seen.clear();
    g_script.clear();
    g_chooser = nullptr;
    g_chooserArg = nullptr;
    g_helpPath.clear();
    g_helpOwner = 0;
}

int32_t LiveMenus() {
    std::lock_guard<std::mutex> hold(g_mlock);
    return static_cast<int32_t>(g_menus.size());
}

std::vector<std::string> ListBoxRows(Wnd listBox) {
    if (!IsWindow(listBox)) return {};
    std::lock_guard<std::mutex> hold(g_llock);
    return List(listBox).rows;
}

int32_t ListBoxSelection(Wnd listBox) {
    if (!IsWindow(listBox)) return -1;
    std::lock_guard<std::mutex> hold(g_llock);
    return List(listBox).selection;
}

void ListBoxChoose(Wnd listBox, int32_t row) {
    if (!IsWindow(listBox)) return;
    SendMessage(listBox, kLbSetCurSel, static_cast<WParam>(row), 0);
    if (detail::WindowStyle(listBox) & kLbsNotify)
        SendMessage(GetOwner(listBox), kWmCommand, MakeWParam(detail::WindowId(listBox), kLbnSelChange),
                    static_cast<LParam>(listBox));
}

std::vector<int32_t> ListBoxTabStops(Wnd listBox) {
    std::lock_guard<std::mutex> hold(g_llock);
    auto it = g_lists.find(listBox);
    return it == g_lists.end() ? std::vector<int32_t>{} : it->second.tabs;
}

Font ListBoxFont(Wnd listBox) {
    std::lock_guard<std::mutex> hold(g_llock);
    auto it = g_lists.find(listBox);
    return it == g_lists.end() ? 0 : it->second.font;
}

std::string LastHelpPath(Wnd* owner) {
    std::lock_guard<std::mutex> hold(g_mlock);
    if (owner) *owner = g_helpOwner;
    return g_helpPath;
}

}  // namespace hooks
}  // namespace pl
