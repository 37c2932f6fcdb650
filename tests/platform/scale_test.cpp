// The headless backend at a scale, and what a presenter needs of it: scales
// clamped, drawing on the device pixels of a scaled window with the changed
// rectangles kept, the panel drawn at 2 (not blown up from 1), menus as
// windows that answer by messages, list boxes under the user's hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "platform/headless/present.h"
#include "platform/platform.h"
#include "tests/support/panel_session.h"

namespace present = pl::present;

namespace {

// The messages a window of class "SC_REC" received, in order.
std::vector<pl::Msg> g_seen;
pl::Result Recording(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    if (msg == pl::kWmCommand || msg == pl::kWmExitMenuLoop) g_seen.push_back(pl::Msg{w, msg, wp, lp});
    return pl::DefWindowProc(w, msg, wp, lp);
}

struct Window {
    pl::Wnd w = 0;
    Window(int32_t width, int32_t height, double scale) {
        pl::RegisterClass(pl::WndClass{"SC_REC", Recording, 0, pl::GetStockObject(pl::kBlackBrush), 0});
        w = pl::CreateWindowEx(0, "SC_REC", "", pl::kWsPopup | pl::kWsVisible, 10, 10, width, height, 0);
        present::SetWindowScale(w, scale);
        qvtest::PumpFor(5);  // erased black
        present::TakeDirty(w);
        g_seen.clear();
    }
    ~Window() {
        pl::DestroyWindow(w);
        pl::UnregisterClass("SC_REC");
        pl::hooks::ClearMenus();
    }
};

std::vector<uint32_t> Pixels(pl::Wnd w, int32_t* width, int32_t* height) {
    present::WindowInfo info;
    present::Info(w, &info);
    std::vector<uint32_t> px(static_cast<size_t>(info.width) * info.height);
    present::CopyPixels(w, pl::Rect{0, 0, info.width, info.height}, px.data(), info.width);
    *width = info.width;
    *height = info.height;
    return px;
}

bool operator==(const pl::Rect& a, const pl::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(Scale, ClampedToItsRange) {
    struct Case {
        double asked, taken;
    };
    const Case cases[] = {{1, 1},     {1.5, 1.5},        {2, 2},        {3.25, 3.25}, {0, 1},
                          {-1, 1},    {std::nan(""), 1}, {0.5, 1},      {4, 4},       {4.01, 4},
                          {1e300, 4}, {INFINITY, 4},     {-INFINITY, 1}};
    for (const Case& c : cases) EXPECT_EQ(present::ClampScale(c.asked), c.taken) << c.asked;
    // Edges that meet at 1 meet at any scale: 0..535 is 0..803 at 1.5, however it is cut.
    EXPECT_EQ(present::Scaled(535, 1.5), 803);
    EXPECT_EQ(present::Scaled(211, 2), 422);
    EXPECT_EQ(present::Scaled(7, 0), 7) << "no scale is 1";
}

// Logical coordinates in, device pixels out; what was drawn is what changed.
TEST(Scale, DrawingLandsOnTheScaledPixels) {
    Window win(40, 30, 2.0);
    pl::Rect client;
    pl::GetClientRect(win.w, &client);
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 30);
    int32_t w, h;
    Pixels(win.w, &w, &h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);

    pl::Dc dc = pl::GetDC(win.w);
    const pl::Rect r{5, 5, 10, 8};
    pl::FillRect(dc, &r, pl::GetStockObject(pl::kWhiteBrush));
    const std::vector<pl::Rect> filled = present::TakeDirty(win.w);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_TRUE(filled[0] == (pl::Rect{10, 10, 20, 16}));
    EXPECT_EQ(pl::hooks::ReadPixel(win.w, 9, 10), pl::Rgb(0, 0, 0));
    EXPECT_EQ(pl::hooks::ReadPixel(win.w, 10, 10), pl::Rgb(255, 255, 255));
    EXPECT_EQ(pl::hooks::ReadPixel(win.w, 19, 15), pl::Rgb(255, 255, 255));
    EXPECT_EQ(pl::hooks::ReadPixel(win.w, 20, 15), pl::Rgb(0, 0, 0));
    EXPECT_EQ(pl::GetPixel(dc, 5, 5), pl::Rgb(255, 255, 255)) << "read back in logical pixels";

    // A line one logical pixel wide is two device pixels wide.
    pl::SelectObject(dc, pl::GetStockObject(pl::kWhitePen));
    pl::MoveToEx(dc, 2, 20, nullptr);
    pl::LineTo(dc, 12, 20);
    const std::vector<pl::Rect> line = present::TakeDirty(win.w);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_TRUE(line[0] == (pl::Rect{4, 40, 24, 42}));
    EXPECT_EQ(pl::hooks::ReadPixel(win.w, 23, 41), pl::Rgb(255, 255, 255));
    EXPECT_EQ(pl::hooks::ReadPixel(win.w, 24, 41), pl::Rgb(0, 0, 0)) << "the end point is not drawn";
    EXPECT_TRUE(present::TakeDirty(win.w).empty()) << "taken, nothing is left";

    // Text: laid out in logical pixels, drawn with the font at twice the size.
    auto inkRows = [](pl::Wnd wnd) {
        int32_t ww, hh;
        std::vector<uint32_t> px = Pixels(wnd, &ww, &hh);
        int rows = 0;
        for (int32_t y = 0; y < hh; ++y) {
            bool ink = false;
            for (int32_t x = 0; x < ww; ++x) ink = ink || px[static_cast<size_t>(y) * ww + x] != 0;
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    Window one(40, 30, 1.0), two(40, 30, 2.0);
    for (pl::Wnd wnd : {one.w, two.w}) {
        pl::Dc d = pl::GetDC(wnd);
        pl::SetTextColor(d, pl::Rgb(255, 255, 255));
        pl::SetBkMode(d, pl::kTransparent);
        pl::Rect t{0, 0, 40, 30};
        pl::DrawText(d, "Hg", -1, &t, pl::kDtSingleLine | pl::kDtVCenter | pl::kDtCenter);
        pl::ReleaseDC(wnd, d);
    }
    const int rows1 = inkRows(one.w), rows2 = inkRows(two.w);
    EXPECT_GT(rows1, 8);
    EXPECT_GE(rows2, 2 * rows1 - 2) << "as tall again, within a pixel of rounding each side";
    EXPECT_LE(rows2, 2 * rows1 + 2);
    pl::ReleaseDC(win.w, dc);
}

// The panel at 2: the same picture as at 1 (each 2 x 2 block's mean is the
// pixel at 1, give or take the text's hinting), with details a blown-up
// picture cannot have (blocks whose four pixels differ).
TEST(Scale, ThePanelIsDrawnAtTwoNotBlownUp) {
    qv::formats::Engine engine{true};
    qv::formats::EnginePanel host{engine, qv::formats::PanelEditEvents{nullptr, nullptr, nullptr, nullptr}};
    ASSERT_TRUE(engine.Activate(48000));
    qv::PanelInitResources(host);
    qv::OpenPanel(0, 0);
    const pl::Wnd panel = qv::PanelWindow();
    qvtest::PumpFor(20);
    int32_t w1, h1, w2, h2;
    const std::vector<uint32_t> one = Pixels(panel, &w1, &h1);
    present::SetWindowScale(panel, 2.0);
    qvtest::PumpFor(20);
    const std::vector<uint32_t> two = Pixels(panel, &w2, &h2);
    qv::ClosePanel();
    qv::PanelReleaseResources();
    ASSERT_EQ(w2, 2 * w1);
    ASSERT_EQ(h2, 2 * h1);
    // The picture at 2 brought to 1 (each 2 x 2 block's mean) against the
    // picture at 1, both softened over 3 x 3 pixels so that text placed half
    // a pixel apart (the font hinted at its size) counts as the same: the
    // pixels more than 32 levels apart in a channel, with the picture where
    // it is and moved by one pixel at 1.
    std::vector<double> down(static_cast<size_t>(w1) * h1 * 3), at1(down.size());
    for (int32_t y = 0; y < h1; ++y)
        for (int32_t x = 0; x < w1; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t* p = &two[static_cast<size_t>(2 * y) * w2 + 2 * x];
                double mean = 0;
                for (uint32_t q : {p[0], p[1], p[w2], p[w2 + 1]}) mean += (q >> (8 * c)) & 0xFF;
                down[(static_cast<size_t>(y) * w1 + x) * 3 + c] = mean / 4;
                at1[(static_cast<size_t>(y) * w1 + x) * 3 + c] =
                    (one[static_cast<size_t>(y) * w1 + x] >> (8 * c)) & 0xFF;
            }
    auto soft = [&](const std::vector<double>& img, int32_t x, int32_t y, int c) {
        double sum = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t xx = std::clamp(x + dx, 0, w1 - 1), yy = std::clamp(y + dy, 0, h1 - 1);
                sum += img[(static_cast<size_t>(yy) * w1 + xx) * 3 + c];
            }
        return sum / 9;
    };
    auto far = [&](int32_t shift) {
        size_t n = 0;
        for (int32_t y = 1; y < h1 - 1; ++y)
            for (int32_t x = 1; x + shift < w1 - 1; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::fabs(soft(down, x + shift, y, c) - soft(at1, x, y, c)) > 32) {
                        ++n;
                        break;
                    }
        return n;
    };
    size_t detailed = 0;
    for (int32_t y = 0; y < h1; ++y)
        for (int32_t x = 0; x < w1; ++x) {
            const uint32_t* p = &two[static_cast<size_t>(2 * y) * w2 + 2 * x];
            detailed += (p[0] != p[1] || p[0] != p[w2] || p[0] != p[w2 + 1]) ? 1 : 0;
        }
    const size_t blocks = static_cast<size_t>(w1) * h1, atPlace = far(0), moved = far(1);
    std::printf(
        "[   INFO   ] panel at 2: %zu of %zu pixels far from the picture at 1 (%zu when moved by one); "
        "%zu blocks with detail\n",
        atPlace, blocks, moved, detailed);
    EXPECT_LT(atPlace * 50, blocks) << "the picture at 2 is the picture at 1, within 2 %";
    EXPECT_GT(2 * moved, 5 * atPlace) << "and the comparison sees a picture out of place";
    EXPECT_GT(detailed, blocks / 4) << "drawn at 2, not blown up";
}

namespace {
struct Menu {
    pl::Menu m = pl::CreatePopupMenu();
    Menu() {
        pl::AppendMenu(m, pl::kMfString, 1, "One");
        pl::AppendMenu(m, pl::kMfSeparator, 0, nullptr);
        pl::AppendMenu(m, pl::kMfGrayed, 2, "Two");
        pl::AppendMenu(m, pl::kMfChecked, 3, "Three");
    }
    ~Menu() { pl::DestroyMenu(m); }
};
pl::Wnd OpenMenuWindow(pl::Wnd family) {
    for (const present::WindowInfo& w : present::Family(family))
        if (present::IsMenuWindow(w.wnd)) return w.wnd;
    return 0;
}
void ClickItem(pl::Wnd menu, uint32_t id) {
    pl::Rect r;
    ASSERT_TRUE(present::MenuItemRect(menu, id, &r));
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    pl::hooks::InjectMouse(menu, pl::kWmMouseMove, x, y);
    pl::hooks::InjectMouse(menu, pl::kWmLButtonDown, x, y);
    pl::hooks::InjectMouse(menu, pl::kWmLButtonUp, x, y);
    qvtest::PumpFor(5);
}
std::vector<uint32_t> Seen() {
    std::vector<uint32_t> out;
    for (const pl::Msg& m : g_seen) out.push_back(m.message == pl::kWmCommand ? pl::LoWord(m.wp) : m.message);
    return out;
}
}  // namespace

// In a presented family a menu is a window: the call returns at once and
// the choice, or none, comes back by messages.
TEST(MenuWindows, AnswerByMessages) {
    Window owner(300, 200, 1.0);
    ASSERT_TRUE(present::SetPresented(owner.w, true));
    {
        Menu menu;
        EXPECT_EQ(pl::TrackPopupMenu(menu.m, pl::kTpmReturnCmd, 50, 60, owner.w), 0u) << "no answer yet";
    }  // the menu may go at once
    pl::Wnd w = OpenMenuWindow(owner.w);
    ASSERT_NE(w, 0u);
    pl::Rect r;
    pl::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    qvtest::PumpFor(5);
    // A release that was not over the menu before, and a greyed item, choose nothing.
    pl::Rect item;
    ASSERT_TRUE(present::MenuItemRect(w, 3, &item));
    pl::hooks::InjectMouse(w, pl::kWmLButtonUp, item.left + 2, item.top + 2);
    qvtest::PumpFor(5);
    ASSERT_TRUE(pl::IsWindow(w)) << "a release unarmed chooses nothing";
    ClickItem(w, 2);
    EXPECT_TRUE(pl::IsWindow(w)) << "a greyed item is not chosen";
    ClickItem(w, 3);
    EXPECT_FALSE(pl::IsWindow(w));
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{3, pl::kWmExitMenuLoop}));

    // Escape, a cancel, and a second menu over the first end it with no choice.
    Menu menu;
    for (int way = 0; way < 3; ++way) {
        g_seen.clear();
        EXPECT_EQ(pl::TrackPopupMenu(menu.m, 0, 10, 10, owner.w), 1u) << "opened";
        const pl::Wnd m = OpenMenuWindow(owner.w);
        ASSERT_NE(m, 0u);
        if (way == 0) pl::hooks::InjectKey(m, pl::kVkEscape);
        if (way == 1) pl::PostMessage(m, pl::kWmCancelMode, 0, 0);
        if (way == 2) pl::TrackPopupMenu(menu.m, 0, 20, 20, owner.w);
        qvtest::PumpFor(5);
        EXPECT_FALSE(pl::IsWindow(m)) << way;
        EXPECT_EQ(Seen(), (std::vector<uint32_t>{pl::kWmExitMenuLoop})) << way;
        if (way == 2) pl::PostMessage(OpenMenuWindow(owner.w), pl::kWmCancelMode, 0, 0);
        qvtest::PumpFor(5);
    }

    // Not presented, the chooser answers as ever.
    present::SetPresented(owner.w, false);
    pl::hooks::ScriptMenuChoice(1);
    EXPECT_EQ(pl::TrackPopupMenu(menu.m, pl::kTpmReturnCmd, 10, 10, owner.w), 1u);
    EXPECT_EQ(OpenMenuWindow(owner.w), 0u);
}

// A press selects the row under it, the wheel scrolls, the arrow keys move
// the selection; each selection the user makes is told to the parent.
TEST(ListBoxes, TakeTheUsersHand) {
    Window parent(200, 200, 1.0);
    pl::Wnd list = pl::CreateChildWindow("LISTBOX", "", pl::kWsVisible | pl::kLbsNotify, 0, 0, 120, 60, parent.w, 77);
    ASSERT_NE(list, 0u);
    for (const char* row : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"})
        pl::SendMessage(list, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>(row));
    qvtest::PumpFor(5);
    pl::Dc dc = pl::GetDC(list);
    pl::TextMetrics tm{};
    pl::GetTextMetrics(dc, &tm);
    pl::ReleaseDC(list, dc);
    const int32_t row = tm.height;
    g_seen.clear();
    pl::hooks::InjectMouse(list, pl::kWmLButtonDown, 5, row + 2);
    qvtest::PumpFor(5);
    EXPECT_EQ(pl::hooks::ListBoxSelection(list), 1);
    // Three rows a notch down: the row at the top is now the fourth.
    pl::PostMessage(list, pl::kWmMouseWheel, pl::MakeWParam(0, static_cast<uint32_t>(-pl::kWheelDelta) & 0xFFFF), 0);
    pl::hooks::InjectMouse(list, pl::kWmLButtonDown, 5, 2);
    qvtest::PumpFor(5);
    EXPECT_EQ(pl::hooks::ListBoxSelection(list), 3);
    pl::hooks::InjectKey(list, pl::kVkDown);
    qvtest::PumpFor(5);
    EXPECT_EQ(pl::hooks::ListBoxSelection(list), 4);
    ASSERT_EQ(g_seen.size(), 3u) << "each selection told";
    for (const pl::Msg& m : g_seen) {
        EXPECT_EQ(m.message, pl::kWmCommand);
        EXPECT_EQ(m.wp, pl::MakeWParam(77, pl::kLbnSelChange));
    }
}
