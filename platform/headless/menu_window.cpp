// Menus as windows of their own, for the families a presenter shows: the
// tracked menu's items in columns, drawn by us, chosen with the mouse or the
// keys. The choice goes to the owner as kWmCommand, and the menu's end as
// kWmExitMenuLoop, as the window closes; nothing here waits.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/internal.h"
#include "platform/headless/present.h"
#include "platform/platform.h"

namespace pl {
namespace {

using detail::MenuItemData;

// The menu's look, in logical pixels.
constexpr int32_t kBorder = 1;
// Kept clear between the frame and the items on all four sides, so the first item starts at
// kBorder + kPadding = 3.
constexpr int32_t kPadding = 2;
constexpr int32_t kCheckRoom = 20;  // left of the text: the check mark
constexpr int32_t kRightRoom = 16;
constexpr int32_t kSeparatorHeight = 7;
constexpr Color kBackground = Rgb(242, 242, 242);
constexpr Color kFrame = Rgb(128, 128, 128);
constexpr Color kHighlight = Rgb(0, 120, 215);
constexpr Color kText = Rgb(0, 0, 0);
constexpr Color kGreyText = Rgb(160, 160, 160);
constexpr Color kRule = Rgb(204, 204, 204);

// One item and the place LayOut gave it. Left and top are inside, right and bottom outside, so
// neighbouring rows share an edge without overlapping.
struct Placed {
    MenuItemData item;
    Rect rect;  // client, logical
};
// The state of one open menu, kept in g_windows under its window. Paint and MenuWindowProc work on
// a copy; changes go through SetHot, Arm and Close, which look the entry up again under the lock.
struct MenuWindow {
    std::vector<Placed> items;
    uint32_t flags = 0;
    Wnd owner = 0;
    int32_t hot = -1;  // the highlighted item, -1 for none
    // A release chooses once the pointer moved over the menu or pressed in
    // it: the release of the press that opened a menu under the pointer
    // chooses nothing.
    bool armed = false;
    // Client x of the one-pixel line before each column after the first.
    std::vector<int32_t> columnRules;
};

// Guards g_windows and g_open. It is not recursive, so it is released before calls that post,
// invalidate or destroy: one that came back into MenuWindowProc would lock it a second time on the
// same thread.
std::mutex g_lock;
std::map<Wnd, MenuWindow> g_windows;
Wnd g_open = 0;  // the menu window open now

bool Selectable(const MenuItemData& i) { return !(i.flags & (kMfSeparator | kMfGrayed | kMfDisabled)); }

// The item height and widths need the font: the stock one, bold for the default item.
struct Measure {
    Dc dc = 0;
    Font bold = 0;
    // Stands when there is no context or its metrics cannot be read.
    int32_t lineHeight = 16;
    Measure() {
        dc = CreateCompatibleDC(0);
        bold = CreateFont(-12, 700, "");
        TextMetrics tm{};
        if (dc && GetTextMetrics(dc, &tm)) lineHeight = tm.height + 4;
    }
    ~Measure() {
        if (dc) DeleteDC(dc);
        if (bold) DeleteObject(bold);
    }
    int32_t Width(const MenuItemData& i) {
        int32_t cx = 0, cy = 0;
        // The bold font is selected for this one measurement only and the old one put back, so the
        // next item is measured in the normal font. Without a bold font the default item is
        // measured in the normal one too.
        Object old = i.isDefault && bold ? SelectObject(dc, bold) : 0;
        GetTextExtent(dc, i.text.c_str(), -1, &cx, &cy);
        if (old) SelectObject(dc, old);
        return cx;
    }
};

// Lays the items out in columns (kMfMenuBarBreak starts one); returns the
// client size.
void LayOut(MenuWindow& m, int32_t* width, int32_t* height) {
    // Rows are placed at once, but a column's left and right wait for finishColumn, since its
    // width depends on its widest text. With a line height of 16 and a widest text of 50, two
    // items take rows 3 to 19 and 19 to 35 and columns 3 to 89 (20 + 50 + 16), which gives a
    // client of 92 by 38.
    Measure measure;
    int32_t x = kBorder + kPadding, tallest = 0;
    size_t first = 0;
    // Closes the column of items first to end - 1, where top is the y below its last row. It moves
    // x to the column's right edge, so the caller must set first and y for the next column.
    auto finishColumn = [&](size_t end, int32_t top) {
        int32_t widest = 0;
        for (size_t i = first; i < end; ++i)
            if (!(m.items[i].item.flags & kMfSeparator)) widest = std::max(widest, measure.Width(m.items[i].item));
        const int32_t w = kCheckRoom + widest + kRightRoom;
        for (size_t i = first; i < end; ++i) {
            m.items[i].rect.left = x;
            m.items[i].rect.right = x + w;
        }
        tallest = std::max(tallest, top);
        x += w;
    };
    int32_t y = kBorder + kPadding;
    for (size_t i = 0; i < m.items.size(); ++i) {
        // A break on the very first item is ignored; it would only put an empty column in front.
        if (i > 0 && (m.items[i].item.flags & kMfMenuBarBreak)) {
            finishColumn(i, y);
            // finishColumn has already moved x past the column, so the rule stands on its right
            // edge and the next column starts one pixel further on.
            m.columnRules.push_back(x);
            x += 1;
            first = i;
            y = kBorder + kPadding;
        }
        const int32_t h = (m.items[i].item.flags & kMfSeparator) ? kSeparatorHeight : measure.lineHeight;
        m.items[i].rect.top = y;
        m.items[i].rect.bottom = y + h;
        y += h;
    }
    // The last column has no break after it to close it. An empty menu also passes here and still
    // gets a small size, 42 by 6.
    finishColumn(m.items.size(), y);
    *width = x + kPadding + kBorder;
    *height = tallest + kPadding + kBorder;
}

void FillColour(Dc dc, const Rect& r, Color c) {
    Brush b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Paint(Wnd w) {
    MenuWindow m;
    {
        // Drawing works on a copy, so the lock is not held during the drawing calls. If the entry
        // is gone, m stays empty and only the frame and background are drawn.
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_windows.find(w);
        if (it != g_windows.end()) m = it->second;
    }
    PaintInfo ps;
    Dc dc = BeginPaint(w, &ps);
    Rect client;
    GetClientRect(w, &client);
    // The whole client is filled in the frame colour and then all but the outer pixel in the
    // background colour, which leaves the border.
    FillColour(dc, client, kFrame);
    FillColour(dc, Rect{kBorder, kBorder, client.right - kBorder, client.bottom - kBorder}, kBackground);
    SetBkMode(dc, kTransparent);
    Font bold = CreateFont(-12, 700, "");
    Pen rule = CreatePen(kPsSolid, 1, kRule);
    Object oldPen = SelectObject(dc, rule);
    for (int32_t x : m.columnRules) {
        MoveToEx(dc, x, kBorder + kPadding, nullptr);
        LineTo(dc, x, client.bottom - kBorder - kPadding);
    }
    for (size_t i = 0; i < m.items.size(); ++i) {
        const Placed& p = m.items[i];
        const Rect& r = p.rect;
        if (p.item.flags & kMfSeparator) {
            const int32_t mid = (r.top + r.bottom) / 2;
            MoveToEx(dc, r.left + 4, mid, nullptr);
            LineTo(dc, r.right - 4, mid);
            continue;
        }
        const bool hot = static_cast<int32_t>(i) == m.hot;
        if (hot) FillColour(dc, r, kHighlight);
        const Color ink = hot ? Rgb(255, 255, 255) : (Selectable(p.item) ? kText : kGreyText);
        SetTextColor(dc, ink);
        Object oldFont = p.item.isDefault && bold ? SelectObject(dc, bold) : 0;
        // The text may run into half of the right-hand room, leaving 8 pixels before the item's
        // edge.
        Rect t{r.left + kCheckRoom, r.top, r.right - kRightRoom / 2, r.bottom};
        DrawText(dc, p.item.text.c_str(), -1, &t, kDtSingleLine | kDtVCenter);
        if (oldFont) SelectObject(dc, oldFont);
        if (p.item.flags & kMfChecked) {
            // A tick, two pixels thick.
            Pen tick = CreatePen(kPsSolid, 1, ink);
            Object before = SelectObject(dc, tick);
            // The tick runs from x 5 over 8 to 15 within the item, so it stays inside the 20
            // pixels of kCheckRoom. The second pass draws the same line one pixel lower.
            const int32_t cx = r.left + 5, cy = (r.top + r.bottom) / 2;
            for (int32_t d = 0; d < 2; ++d) {
                MoveToEx(dc, cx, cy - 1 + d, nullptr);
                LineTo(dc, cx + 3, cy + 2 + d);
                LineTo(dc, cx + 10, cy - 5 + d);
            }
            SelectObject(dc, before);
            DeleteObject(tick);
        }
    }
    SelectObject(dc, oldPen);
    DeleteObject(rule);
    if (bold) DeleteObject(bold);
    EndPaint(w, &ps);
}

// Returns separators and greyed items as well, so callers that choose or highlight must still ask
// Selectable. The border, the padding and the column rules give -1.
int32_t ItemAt(const MenuWindow& m, int32_t x, int32_t y) {
    for (size_t i = 0; i < m.items.size(); ++i) {
        const Rect& r = m.items[i].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int32_t>(i);
    }
    return -1;
}

// Ends the menu: the choice (0 for none) goes to the owner, then its end;
// the window goes.
void Close(Wnd w, uint32_t choice) {
    Wnd owner = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_windows.find(w);
        // A second Close of the same window ends here, so the owner is not told twice.
        if (it == g_windows.end()) return;
        owner = it->second.owner;
        // The entry goes before the window does: from here on MenuWindowProc passes this window's
        // messages to DefWindowProc, and its kWmDestroy case finds nothing left to do.
        g_windows.erase(it);
        if (g_open == w) g_open = 0;
    }
    // The command is posted ahead of the exit notice, so the owner's queue holds the choice before
    // the end of the menu.
    if (choice != 0) PostMessage(owner, kWmCommand, MakeWParam(choice, 0), 0);
    PostMessage(owner, kWmExitMenuLoop, 1, 0);
    DestroyWindow(w);
}

void SetHot(Wnd w, int32_t hot) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_windows.find(w);
        if (it == g_windows.end()) return;
        // Pointing at an item that cannot be chosen clears the highlight. This keeps hot either -1
        // or a selectable item, which the Return key relies on.
        if (hot >= 0 && !Selectable(it->second.items[static_cast<size_t>(hot)].item)) hot = -1;
        changed = it->second.hot != hot;
        it->second.hot = hot;
    }
    // Repaints only on a real change, so moving the mouse within one item does not redraw the
    // menu.
    if (changed) InvalidateRect(w, nullptr, false);
}

void Arm(Wnd w) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_windows.find(w);
    if (it != g_windows.end()) it->second.armed = true;
}

// The halves of lParam are read as signed 16-bit values, so a point left of or above the client
// comes out negative (0xFFFF is -1) and the press test for outside works.
int32_t X(LParam lp) { return static_cast<int16_t>(static_cast<uint32_t>(lp) & 0xFFFF); }
int32_t Y(LParam lp) { return static_cast<int16_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF); }

}  // namespace

namespace detail {

Wnd OpenMenuWindow(const std::vector<MenuItemData>& items, uint32_t flags, int32_t x, int32_t y, Wnd owner) {
    Wnd before;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        before = g_open;
    }
    // The earlier menu ends without a choice, and its owner still gets kWmExitMenuLoop. This
    // happens before the new window is made, so it stays closed even if that fails.
    if (before) Close(before, 0);
    MenuWindow m;
    for (const MenuItemData& i : items) m.items.push_back(Placed{i, Rect{}});
    m.flags = flags;
    m.owner = owner;
    int32_t width, height;
    LayOut(m, &width, &height);
    Wnd w = CreateWindowEx(kWsExTopmost, kMenuClass, "", kWsPopup, x, y, width, height, owner);
    if (!w) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The entry can be made only once the handle exists; messages during creation go to
        // DefWindowProc. It must be in place before ShowWindow, so that painting finds the items.
        g_windows[w] = m;
        g_open = w;
    }
    ShowWindow(w, true);
    return w;
}

Result MenuWindowProc(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    MenuWindow m;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_windows.find(w);
        if (it == g_windows.end()) return DefWindowProc(w, msg, wp, lp);
        // A snapshot from before this message: what Arm and SetHot change below is seen from the
        // next message on.
        m = it->second;
    }
    const bool rightToo = (m.flags & kTpmRightButton) != 0;
    switch (msg) {
        case kWmPaint: Paint(w); return 0;
        case kWmMouseMove:
            Arm(w);
            SetHot(w, ItemAt(m, X(lp), Y(lp)));
            return 0;
        case kWmLButtonDown:
        case kWmRButtonDown: {
            Rect client;
            GetClientRect(w, &client);
            const int32_t x = X(lp), y = Y(lp);
            if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) {
                Close(w, 0);  // a press outside the menu dismisses it
            } else {
                Arm(w);
                SetHot(w, ItemAt(m, x, y));
            }
            return 0;
        }
        case kWmLButtonUp:
        case kWmRButtonUp: {
            if (msg == kWmRButtonUp && !rightToo) return 0;
            const int32_t i = ItemAt(m, X(lp), Y(lp));
            // A release on a separator, a greyed item or the padding chooses nothing and leaves
            // the menu open.
            if (m.armed && i >= 0 && Selectable(m.items[static_cast<size_t>(i)].item))
                Close(w, m.items[static_cast<size_t>(i)].item.id);
            return 0;
        }
        case kWmKeyDown: {
            const int32_t n = static_cast<int32_t>(m.items.size());
            if (wp == kVkEscape) {
                Close(w, 0);
            } else if (wp == kVkReturn) {
                if (m.hot >= 0) Close(w, m.items[static_cast<size_t>(m.hot)].item.id);
            } else if ((wp == kVkDown || wp == kVkUp) && n > 0) {
                const int32_t step = wp == kVkDown ? 1 : -1;
                // With no highlight the search starts just outside the list, so the first step
                // lands on item 0 going down and on item n - 1 going up.
                int32_t at = m.hot < 0 ? (step > 0 ? -1 : n) : m.hot;
                // At most n steps, one full round: a menu without a selectable item leaves the
                // loop with its highlight unchanged.
                for (int32_t k = 0; k < n; ++k) {
                    // Adding n keeps the remainder from going negative: up from item 0 of 4 gives
                    // (0 - 1 + 4) % 4 = 3.
                    at = (at + step + n) % n;
                    if (Selectable(m.items[static_cast<size_t>(at)].item)) {
                        SetHot(w, at);
                        break;
                    }
                }
            }
            return 0;
        }
        case kWmCancelMode: Close(w, 0); return 0;
        case kWmDestroy: {
            // Gone with its owner: the owner hears nothing more.
            std::lock_guard<std::mutex> hold(g_lock);
            // Reached with an entry only when the window is destroyed without Close; no message is
            // posted to the owner here.
            g_windows.erase(w);
            if (g_open == w) g_open = 0;
            return 0;
        }
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

}  // namespace detail

namespace present {

bool IsMenuWindow(Wnd w) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_windows.count(w) == 1;
}

// The rectangle is in logical client pixels. With several items of the same id the first one
// counts, and *r is left untouched when the result is false.
bool MenuItemRect(Wnd menu, uint32_t id, Rect* r) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_windows.find(menu);
    if (it == g_windows.end() || !r) return false;
    for (const Placed& p : it->second.items)
        if (!(p.item.flags & kMfSeparator) && p.item.id == id) {
            *r = p.rect;
            return true;
        }
    return false;
}

}  // namespace present
}  // namespace pl
