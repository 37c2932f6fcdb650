// The X11 presenter through a real X server (x11_test.sh starts Xvfb): the
// test is the host, with a connection and a parent window of its own; the
// panel is shown in it as a plug-in format opens it (EnginePanel over an
// Engine). The window's pixels are read back from the server and compared
// with the headless render; the user's hand is XTEST's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"
#include "formats/panel/hosted_panel.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "platform/headless/present.h"
#include "platform/platform.h"
#include "platform/x11/presenter.h"
#include "tests/support/panel_session.h"

// Last: Xlib's macros (None, Bool, Status...) would meet names in the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace qv;
using pl::x11::Presenter;
namespace L = qv::layout;
namespace present = pl::present;

namespace {

// --- the host: its own connection and a parent window ---

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct Host {
    Display* dpy = XOpenDisplay(nullptr);
    Window parent = 0;
    explicit Host(int x = 40, int y = 40, int w = 1300, int h = 700) {
        if (!dpy) return;
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, 0, 0x303030);
        XSelectInput(dpy, parent, KeyPressMask);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
    }
    ~Host() {
        if (!dpy) return;
        if (parent) XDestroyWindow(dpy, parent);
        XCloseDisplay(dpy);
    }
    void DestroyParent() {
        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
        parent = 0;
    }
    // A window's top left on the screen.
    void RootOf(Window w, int* x, int* y) const {
        Window child;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, x, y, &child);
    }
    // The user's hand.
    void MoveTo(int x, int y) const {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
    }
    void Button(unsigned button, bool down) const {
        XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
        XSync(dpy, False);
    }
    void Key(KeySym sym) const {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }
    void Pointer(int* x, int* y) const {
        Window r, c;
        int wx, wy;
        unsigned mask;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &c, x, y, &wx, &wy, &mask);
    }
    // The window's pixels as the server has them (0x00RRGGBB).
    std::vector<uint32_t> Pixels(Window w, int width, int height) const {
        std::vector<uint32_t> out;
        XImage* image =
            XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return out;
        out.reserve(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    int RootChildren() const {
        Window r, p, *children = nullptr;
        unsigned n = 0;
        XQueryTree(dpy, DefaultRootWindow(dpy), &r, &p, &children, &n);
        if (children) XFree(children);
        return static_cast<int>(n);
    }
    bool Exists(Window w) const {
        XErrorHandler before = XSetErrorHandler(IgnoreErrors);
        XWindowAttributes a;
        const bool ok = XGetWindowAttributes(dpy, w, &a) != 0;
        XSync(dpy, False);
        XSetErrorHandler(before);
        return ok;
    }
};

// The headless surface of a window, as the renderer drew it.
std::vector<uint32_t> Rendered(pl::Wnd w, int* width, int* height) {
    present::WindowInfo info;
    if (!present::Info(w, &info)) return {};
    std::vector<uint32_t> px(static_cast<size_t>(info.width) * info.height);
    present::CopyPixels(w, pl::Rect{0, 0, info.width, info.height}, px.data(), info.width);
    *width = info.width;
    *height = info.height;
    return px;
}

// Ticks until `done` (or the time is up); true when it was done.
bool TickUntil(Presenter& p, const std::function<bool()>& done, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        p.Tick();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}
void TickFor(Presenter& p, int ms) {
    TickUntil(
        p, [] { return false; }, ms);
}

// Pixels that differ between the server's copy and the render.
struct Comparison {
    size_t compared = 0, differing = 0;
};
Comparison Compare(const Host& host, Presenter& p, pl::Wnd w) {
    int width = 0, height = 0;
    std::vector<uint32_t> drawn = Rendered(w, &width, &height);
    std::vector<uint32_t> shown = host.Pixels(p.Window(), width, height);
    Comparison c;
    if (shown.size() != drawn.size()) return Comparison{drawn.size(), drawn.size()};
    c.compared = drawn.size();
    for (size_t i = 0; i < drawn.size(); ++i) c.differing += drawn[i] != shown[i] ? 1 : 0;
    return c;
}

// --- the panel, open over an Engine ---

struct ShownPanel {
    formats::Engine engine{true};
    formats::EnginePanel panel{engine, formats::PanelEditEvents{nullptr, nullptr, nullptr, nullptr}};
    ShownPanel() {
        EXPECT_TRUE(engine.Activate(48000));
        PanelInitResources(panel);
        qv::OpenPanel(0, 0);
    }
    ~ShownPanel() {
        ClosePanel();
        PanelReleaseResources();
        pl::hooks::ClearMenus();
    }
    pl::Wnd Window() const { return PanelWindow(); }
};

// A screen point of the panel's logical point (x, y), in the middle of its device pixels.
void PanelPoint(const Host& host, const Presenter& p, int x, int y, int* rx, int* ry) {
    int ox, oy;
    host.RootOf(p.Window(), &ox, &oy);
    const double s = p.Scale();
    *rx = ox + present::Scaled(x, s) + static_cast<int>(s / 2);
    *ry = oy + present::Scaled(y, s) + static_cast<int>(s / 2);
}
void ClickPanel(const Host& host, Presenter& p, int x, int y, unsigned button = 1) {
    int rx, ry;
    PanelPoint(host, p, x, y, &rx, &ry);
    host.MoveTo(rx, ry);
    host.Button(button, true);
    host.Button(button, false);
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

bool Presented(Presenter& p) {
    const uint64_t before = p.Count().puts;
    p.Tick();
    return p.Count().puts == before && p.Count().puts > 0;
}

class ScaledPanel : public ::testing::TestWithParam<double> {};

}  // namespace

// The window's pixels, read back from the server, are the renderer's, at 100,
// 150 and 200 %: the face, the lit buttons and every text. An idle panel puts
// nothing; a meter change puts the meter's columns only.
TEST_P(ScaledPanel, ThePixelsShownAreTheRenderersPixels) {
    const double scale = GetParam();
    Host host;
    ASSERT_NE(host.dpy, nullptr);
    ShownPanel open;
    open.engine.Set(GateOn, 1, false);
    open.engine.Set(CompThreshold, 250, false);
    std::string why;
    auto p = Presenter::Open(nullptr, host.parent, open.Window(), scale, &why);
    ASSERT_TRUE(p) << why;
    RepaintPanel();
    int32_t w, h;
    p->Size(&w, &h);
    EXPECT_EQ(w, present::Scaled(L::kFaceWidth, scale));
    EXPECT_EQ(h, present::Scaled(L::kFaceHeight, scale));
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    Comparison c = Compare(host, *p, open.Window());
    EXPECT_EQ(c.compared, static_cast<size_t>(w) * static_cast<size_t>(h));
    EXPECT_EQ(c.differing, 0u) << "of " << c.compared << " pixels at " << scale;
    std::printf("[   INFO   ] scale %.1f: %zu pixels compared, %zu differ\n", scale, c.compared, c.differing);

    // Idle: nothing is put.
    const Presenter::Counters idle = p->Count();
    TickFor(*p, 200);
    EXPECT_EQ(p->Count().puts, idle.puts) << "an idle panel puts nothing";
    EXPECT_GT(p->Count().ticks, idle.ticks + 10);

    // The meter lights 40 columns: only they are put, and the window is still the render.
    DrawMeterWidth(0, 40);
    TickFor(*p, 50);
    const uint64_t area = p->Count().pixels - idle.pixels;
    EXPECT_GT(area, 0u);
    EXPECT_LE(area, static_cast<uint64_t>(present::Scaled(40, scale) + 2) *
                        static_cast<uint64_t>(present::Scaled(L::kMeter.Height(), scale) + 2));
    c = Compare(host, *p, open.Window());
    EXPECT_EQ(c.differing, 0u) << "after the meter's change";
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledPanel, ::testing::Values(1.0, 1.5, 2.0));

// A host that changes the scale while the panel is open gets the panel at
// the new size, drawn at the new scale.
TEST(X11Presenter, AScaleChangedWhileOpen) {
    Host host;
    ShownPanel open;
    auto p = Presenter::Open(nullptr, host.parent, open.Window(), 1.0);
    ASSERT_TRUE(p);
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    ASSERT_TRUE(p->SetScale(2.0));
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    int32_t w, h;
    p->Size(&w, &h);
    EXPECT_EQ(w, 2 * L::kFaceWidth);
    EXPECT_EQ(h, 2 * L::kFaceHeight);
    XWindowAttributes a;
    XGetWindowAttributes(host.dpy, p->Window(), &a);
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    EXPECT_EQ(Compare(host, *p, open.Window()).differing, 0u);
}

// Clicks and a drag from XTEST reach the panel as its messages: a step on
// a value box, and a drag that holds the pointer to the box's edge while the
// value follows it (the host's drag ticks stand in for the panel's own).
TEST_P(ScaledPanel, ClicksAndDragsReachThePanel) {
    const double scale = GetParam();
    Host host;
    ShownPanel open;
    auto p = Presenter::Open(nullptr, host.parent, open.Window(), scale);
    ASSERT_TRUE(p);
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));

    // The lower half of the arrow strip steps down.
    const L::Box& thr = L::kBoxes[kGateThrshBox].text;
    const int32_t before = open.engine.Value(GateThreshold);
    ClickPanel(host, *p, thr.right - 2, thr.bottom - 3);
    EXPECT_TRUE(TickUntil(*p, [&] { return open.engine.Value(GateThreshold) == before - 1; }))
        << open.engine.Value(GateThreshold);

    // Held, the arrow strip starts a drag: the pointer is confined to the
    // box's right edge, wherever the hand goes.
    const L::Box& att = L::kBoxes[kCompAttackBox].text;
    int rx, ry;
    PanelPoint(host, *p, att.right - 2, att.top + 4, &rx, &ry);
    host.MoveTo(rx, ry);
    host.Button(1, true);
    ASSERT_TRUE(TickUntil(*p, [] { return qvtest::Dragging(); }));
    TickFor(*p, 50);
    int ox, oy;
    host.RootOf(p->Window(), &ox, &oy);
    const int edge = ox + present::Scaled(att.right, scale);
    const int away = ox + present::Scaled(L::kFaceWidth, scale) + 100;
    host.MoveTo(away, oy + present::Scaled(att.top, scale) - present::Scaled(40, scale));
    TickFor(*p, 50);
    int px, py;
    host.Pointer(&px, &py);
    EXPECT_GE(px, edge) << "the pointer is held to the box's edge";
    EXPECT_LT(px, edge + present::Scaled(1, scale));
    EXPECT_GE(py, oy + present::Scaled(att.top, scale));
    const int32_t start = open.engine.Value(CompAttack);
    for (int i = 0; i < 6; ++i) {
        host.MoveTo(px, py - present::Scaled(40, scale));
        TickFor(*p, 20);
        DragStep();
    }
    EXPECT_GT(open.engine.Value(CompAttack), start) << "the value follows the pointer";
    host.Button(1, false);
    EXPECT_TRUE(TickUntil(*p, [] { return !qvtest::Dragging(); }));
    TickFor(*p, 30);
    host.MoveTo(away, oy + 10);
    TickFor(*p, 30);
    host.Pointer(&px, &py);
    EXPECT_EQ(px, away) << "let go, the pointer is free again";
}

// The options menu opens as an override-redirect window of its own beside
// the panel, drawn as the renderer drew it; a click on an item chooses it,
// a press outside closes the menu with no choice.
TEST_P(ScaledPanel, TheOptionsMenuIsAWindowOfItsOwn) {
    const double scale = GetParam();
    Host host;
    ShownPanel open;
    open.engine.Set(PkLimitOn, 1, false);  // the box shows its value, in % or dB
    RepaintPanel();
    auto p = Presenter::Open(nullptr, host.parent, open.Window(), scale);
    ASSERT_TRUE(p);
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    auto openMenu = [&] {
        const L::Box& o = L::kOptionsButton;
        ClickPanel(host, *p, (o.left + o.right) / 2, o.top + 5);
        pl::Wnd menu = 0;
        TickUntil(*p, [&] {
            for (const present::WindowInfo& w : present::Family(open.Window()))
                if (present::IsMenuWindow(w.wnd)) menu = w.wnd;
            return menu != 0 && p->PopupWindow(menu) != 0;
        });
        return menu;
    };
    const pl::Wnd menu = openMenu();
    ASSERT_NE(menu, 0u);
    const Window xmenu = p->PopupWindow(menu);
    TickFor(*p, 50);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host.dpy, xmenu, &a));
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.map_state, IsViewable);
    int ox, oy, mx, my;
    host.RootOf(p->Window(), &ox, &oy);
    host.RootOf(xmenu, &mx, &my);
    EXPECT_EQ(mx - ox, present::Scaled(L::kOptionsButton.right + 4, scale)) << "beside the options button";
    int w = 0, h = 0;
    std::vector<uint32_t> drawn = Rendered(menu, &w, &h);
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(Differing(host.Pixels(xmenu, w, h), drawn), 0u) << "the menu as the renderer drew it";

    // "PeakLimit/Normalize Display As Db": the Pk Limit box's text changes.
    pl::Rect item;
    ASSERT_TRUE(present::MenuItemRect(menu, 5010, &item));
    const L::Box& pk = L::kBoxes[kPkLimitBox].text;
    const int bx = ox + present::Scaled(pk.left, scale), by = oy + present::Scaled(pk.top, scale);
    auto boxPixels = [&] {
        XImage* image = XGetImage(host.dpy, DefaultRootWindow(host.dpy), bx, by,
                                  static_cast<unsigned>(present::Scaled(pk.Width(), scale)),
                                  static_cast<unsigned>(present::Scaled(pk.Height(), scale)), AllPlanes, ZPixmap);
        std::vector<uint32_t> px;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) px.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return px;
    };
    const std::vector<uint32_t> percent = boxPixels();
    host.MoveTo(mx + present::Scaled((item.left + item.right) / 2, scale),
                my + present::Scaled((item.top + item.bottom) / 2, scale));
    TickFor(*p, 30);
    host.Button(1, true);
    host.Button(1, false);
    EXPECT_TRUE(TickUntil(*p, [&] { return !pl::IsWindow(menu); }));
    EXPECT_EQ(open.panel.Preferences().showLimitInDb, 1);
    TickFor(*p, 30);
    EXPECT_FALSE(host.Exists(xmenu)) << "the menu's window went with it";
    EXPECT_NE(boxPixels(), percent) << "the box shows decibels now";

    // A press outside every window of ours closes the menu; nothing is chosen.
    const pl::Wnd again = openMenu();
    ASSERT_NE(again, 0u);
    host.MoveTo(ox + present::Scaled(L::kFaceWidth, scale) + 60, oy + 20);
    TickFor(*p, 30);
    host.Button(1, true);
    host.Button(1, false);
    EXPECT_TRUE(TickUntil(*p, [&] { return !pl::IsWindow(again); }));
    EXPECT_EQ(open.panel.Preferences().showLimitInDb, 1);
}

namespace {

// A window of the platform's own that records what reaches it.
struct Recorder {
    static std::vector<pl::Msg>& Seen() {
        static thread_local std::vector<pl::Msg> seen;
        return seen;
    }
    static std::atomic<bool>& WantsTyping() {
        static std::atomic<bool> wants{false};
        return wants;
    }
    static pl::Result Proc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
        switch (msg) {
            case pl::kWmGetDlgCode: return WantsTyping() ? pl::kDlgcWantChars : 0;
            case pl::kWmPaint: {
                pl::PaintInfo ps;
                pl::Dc dc = pl::BeginPaint(w, &ps);
                pl::Rect r{0, 0, 400, 400};
                pl::FillRect(dc, &r, static_cast<pl::Brush>(pl::GetStockObject(pl::kLtGrayBrush)));
                pl::EndPaint(w, &ps);
                return 0;
            }
            case pl::kWmMouseMove:
            case pl::kWmLButtonDown:
            case pl::kWmLButtonUp:
            case pl::kWmLButtonDblClk:
            case pl::kWmRButtonDown:
            case pl::kWmRButtonUp:
            case pl::kWmMouseWheel:
            case pl::kWmMouseLeave:
            case pl::kWmKeyDown:
            case pl::kWmKeyUp:
            case pl::kWmChar: Seen().push_back(pl::Msg{w, msg, wp, lp}); return 0;
            default: return pl::DefWindowProc(w, msg, wp, lp);
        }
    }
    pl::Wnd wnd = 0;
    explicit Recorder(int32_t x = 100, int32_t y = 100) {
        pl::RegisterClass(pl::WndClass{"X11_RECORDER", Proc, pl::kCsDblClks, 0, 0});
        wnd = pl::CreateWindowEx(0, "X11_RECORDER", "", pl::kWsPopup | pl::kWsVisible, x, y, 200, 100, 0);
        Seen().clear();
    }
    ~Recorder() {
        pl::DestroyWindow(wnd);
        pl::UnregisterClass("X11_RECORDER");
    }
    std::vector<uint32_t> Messages(bool moves = false) const {
        std::vector<uint32_t> out;
        for (const pl::Msg& m : Seen())
            if (moves || m.message != pl::kWmMouseMove) out.push_back(m.message);
        return out;
    }
    const pl::Msg* Last(uint32_t message) const {
        const pl::Msg* last = nullptr;
        for (const pl::Msg& m : Seen())
            if (m.message == message) last = &m;
        return last;
    }
};

int32_t LoOf(pl::LParam lp) { return static_cast<int16_t>(static_cast<uint32_t>(lp) & 0xFFFF); }
int32_t HiOf(pl::LParam lp) { return static_cast<int16_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF); }

}  // namespace

// Buttons, double clicks (the class asks for them), the wheel and the leave
// notice, with positions divided back by the scale.
TEST(X11Presenter, PointerInputBecomesMessages) {
    Host host;
    Recorder rec(100, 100);
    auto p = Presenter::Open(nullptr, host.parent, rec.wnd, 2.0);
    ASSERT_TRUE(p);
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    int ox, oy;
    host.RootOf(p->Window(), &ox, &oy);
    host.MoveTo(ox + 61, oy + 41);
    host.Button(1, true);
    host.Button(1, false);
    host.Button(1, true);
    host.Button(1, false);
    host.Button(3, true);
    host.Button(3, false);
    host.Button(4, true);
    host.Button(4, false);
    TickUntil(*p, [&] { return rec.Messages().size() >= 7; });
    const std::vector<uint32_t> expected{pl::kWmLButtonDown, pl::kWmLButtonUp, pl::kWmLButtonDblClk, pl::kWmLButtonUp,
                                         pl::kWmRButtonDown, pl::kWmRButtonUp, pl::kWmMouseWheel};
    EXPECT_EQ(rec.Messages(), expected);
    const pl::Msg* down = rec.Last(pl::kWmLButtonDown);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(LoOf(down->lp), 30) << "device 61 at 200 % is logical 30";
    EXPECT_EQ(HiOf(down->lp), 20);
    EXPECT_EQ(down->wp & pl::kMkLButton, pl::kMkLButton);
    const pl::Msg* wheel = rec.Last(pl::kWmMouseWheel);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(static_cast<int16_t>(pl::HiWord(wheel->wp)), pl::kWheelDelta) << "a notch away from the user";
    EXPECT_EQ(LoOf(wheel->lp), 100 + 30) << "the wheel's position is on the screen";
    EXPECT_EQ(HiOf(wheel->lp), 100 + 20);

    pl::TrackMouseLeave(rec.wnd);
    host.MoveTo(ox + 500, oy + 300);
    EXPECT_TRUE(TickUntil(*p, [&] { return rec.Last(pl::kWmMouseLeave) != nullptr; }));
    EXPECT_EQ(pl::hooks::MouseLeaveTracked(), 0u) << "one notice per request";
}

// Keys stay the host's unless the window with the focus takes typing.
TEST(X11Presenter, KeysOnlyWhileAWindowTakesTyping) {
    Host host;
    Recorder rec;
    auto p = Presenter::Open(nullptr, host.parent, rec.wnd, 1.0);
    ASSERT_TRUE(p);
    pl::SetFocus(rec.wnd);
    ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    int ox, oy;
    host.RootOf(p->Window(), &ox, &oy);
    host.MoveTo(ox + 20, oy + 20);
    auto hostKeys = [&] {
        int n = 0;
        XEvent ev;
        while (XCheckTypedWindowEvent(host.dpy, host.parent, KeyPress, &ev)) ++n;
        return n;
    };
    hostKeys();

    Recorder::WantsTyping() = false;
    TickFor(*p, 30);
    host.Key(XK_a);
    TickFor(*p, 50);
    EXPECT_EQ(hostKeys(), 1) << "the host has the key";
    EXPECT_EQ(rec.Last(pl::kWmKeyDown), nullptr);

    Recorder::WantsTyping() = true;
    TickFor(*p, 30);
    host.Key(XK_a);
    ASSERT_TRUE(TickUntil(*p, [&] { return rec.Last(pl::kWmChar) != nullptr; }));
    EXPECT_EQ(rec.Last(pl::kWmKeyDown)->wp, static_cast<pl::WParam>('A'));
    EXPECT_EQ(rec.Last(pl::kWmChar)->wp, static_cast<pl::WParam>('a'));
    EXPECT_EQ(hostKeys(), 0) << "the typing window took it";

    Recorder::WantsTyping() = false;
    TickFor(*p, 30);
    Recorder::Seen().clear();
    host.Key(XK_b);
    TickFor(*p, 50);
    EXPECT_EQ(hostKeys(), 1) << "typing over, the keys are the host's again";
    EXPECT_EQ(rec.Last(pl::kWmKeyDown), nullptr);
}

// Presenters on two threads at once, each with its connection and window:
// each shows its own window's pixels, and each click reaches its own.
TEST(X11Presenter, SeveralAtOnceOnTheirOwnThreads) {
    Host host;
    Host other(40, 800, 600, 300);
    ASSERT_NE(other.parent, 0u);
    std::atomic<int> ready{0}, clicks[2] = {0, 0};
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> windows[2] = {0, 0};
    auto run = [&](int i, Window parent, pl::Color colour) {
        struct Painted {
            static pl::Result Proc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
                if (msg == pl::kWmLButtonDown) ++*reinterpret_cast<std::atomic<int>*>(Counter(w));
                return pl::DefWindowProc(w, msg, wp, lp);
            }
            static void*& Counter(pl::Wnd) {
                static thread_local void* counter = nullptr;
                return counter;
            }
        };
        Painted::Counter(0) = &clicks[i];
        const std::string cls = "X11_PAINTED" + std::to_string(i);
        const pl::Brush brush = pl::CreateSolidBrush(colour);
        pl::RegisterClass(pl::WndClass{cls.c_str(), Painted::Proc, 0, brush, 0});
        pl::Wnd w = pl::CreateWindowEx(0, cls.c_str(), "", pl::kWsPopup | pl::kWsVisible, 0, 0, 120, 80, 0);
        auto p = Presenter::Open(nullptr, parent, w, i == 0 ? 1.0 : 2.0);
        if (p) {
            TickUntil(*p, [&] { return Presented(*p); });
            windows[i] = p->Window();
            ++ready;
            while (!stop) {
                p->Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            p->Close();
        } else {
            ++ready;
        }
        pl::DestroyWindow(w);
        pl::UnregisterClass(cls.c_str());
        pl::DeleteObject(brush);
    };
    std::thread a(run, 0, host.parent, pl::Rgb(200, 30, 30));
    std::thread b(run, 1, other.parent, pl::Rgb(30, 200, 30));
    while (ready < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(windows[0], 0u);
    ASSERT_NE(windows[1], 0u);
    const std::vector<uint32_t> red = host.Pixels(windows[0], 120, 80);
    const std::vector<uint32_t> green = host.Pixels(windows[1], 240, 160);
    EXPECT_EQ(Differing(red, std::vector<uint32_t>(120 * 80, 0xC81E1E)), 0u);
    EXPECT_EQ(Differing(green, std::vector<uint32_t>(240 * 160, 0x1EC81E)), 0u);
    for (int i = 0; i < 2; ++i) {
        int ox, oy;
        host.RootOf(windows[i], &ox, &oy);
        host.MoveTo(ox + 10, oy + 10);
        host.Button(1, true);
        host.Button(1, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (clicks[i] == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(clicks[1], 1);
}

namespace {
enum class Order {
    kPresenterFirst,   // the presenter goes, then the panel
    kPanelFirst,       // the panel goes, the presenter ticks, then goes
    kParentFirst,      // the host destroys the parent, the presenter ticks, then everything goes
    kParentUntouched,  // the parent goes and the presenter goes without a Tick
    kMenuOpen,         // the presenter goes with the options menu open
    kClosedTwice,      // Close, Close, and the destructor
};
class Teardown : public ::testing::TestWithParam<Order> {};
}  // namespace

// Every order of going leaves no window behind, on the server or in the
// headless table, and the panel opens again.
TEST_P(Teardown, LeavesNothingBehind) {
    const int windowsBefore = pl::hooks::LiveWindows();
    Host host;
    const int rootBefore = host.RootChildren();
    {
        ShownPanel open;
        auto p = Presenter::Open(nullptr, host.parent, open.Window(), 2.0);
        ASSERT_TRUE(p);
        ASSERT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
        const Window embedded = p->Window();
        switch (GetParam()) {
            case Order::kPresenterFirst: p.reset(); break;
            case Order::kPanelFirst:
                ClosePanel();
                EXPECT_FALSE(p->Tick()) << "nothing to show";
                EXPECT_FALSE(p->Tick());
                p.reset();
                break;
            case Order::kParentFirst:
                host.DestroyParent();
                EXPECT_TRUE(TickUntil(*p, [&] { return !p->Tick(); })) << "the window went with its parent";
                EXPECT_EQ(p->Window(), 0u);
                p.reset();
                break;
            case Order::kParentUntouched:
                host.DestroyParent();
                p.reset();
                break;
            case Order::kMenuOpen: {
                ClickPanel(host, *p, L::kOptionsButton.left + 20, L::kOptionsButton.top + 5);
                ASSERT_TRUE(TickUntil(*p, [&] { return host.RootChildren() > rootBefore; }));
                p.reset();
                bool menus = false;
                for (const present::WindowInfo& w : present::Family(open.Window()))
                    menus = menus || present::IsMenuWindow(w.wnd);
                EXPECT_FALSE(menus) << "the menu ended with the presenter";
                break;
            }
            case Order::kClosedTwice:
                p->Close();
                p->Close();
                EXPECT_FALSE(p->Tick());
                EXPECT_EQ(p->Fd(), -1);
                EXPECT_FALSE(p->SetScale(2));
                p.reset();
                break;
        }
        if (host.parent) {
            EXPECT_FALSE(host.Exists(embedded)) << "the embedded window is gone";
        }
        EXPECT_EQ(host.RootChildren(), rootBefore - (host.parent ? 0 : 1)) << "no pop-up window is left";
    }
    EXPECT_EQ(pl::hooks::LiveWindows(), windowsBefore);
    // The panel opens and shows again.
    Host again;
    ShownPanel open;
    auto p = Presenter::Open(nullptr, again.parent, open.Window(), 1.0);
    ASSERT_TRUE(p);
    EXPECT_TRUE(TickUntil(*p, [&] { return Presented(*p); }));
    EXPECT_EQ(Compare(again, *p, open.Window()).differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, Teardown,
                         ::testing::Values(Order::kPresenterFirst, Order::kPanelFirst, Order::kParentFirst,
                                           Order::kParentUntouched, Order::kMenuOpen, Order::kClosedTwice));

// What a host may hand over wrongly has an answer: no presenter, and why.
TEST(X11Presenter, BadInputIsRefused) {
    Host host;
    Recorder rec;
    std::string why;
    struct Case {
        const char* display;
        unsigned long parent;
        pl::Wnd top;
        const char* what;
    };
    Host gone;
    const Window goneParent = gone.parent;
    gone.DestroyParent();
    const Case cases[] = {
        {nullptr, 0, rec.wnd, "no parent"},
        {nullptr, 0x1FFFFFFF, rec.wnd, "a parent id that was never a window"},
        {nullptr, goneParent, rec.wnd, "a parent that is gone already"},
        {nullptr, host.parent, 0, "no window to show"},
        {nullptr, host.parent, 0x7FFFF, "a handle that names no window"},
        {":99999", host.parent, rec.wnd, "a display that is not there"},
    };
    const int rootBefore = host.RootChildren();
    for (const Case& c : cases) {
        why.clear();
        EXPECT_EQ(Presenter::Open(c.display, c.parent, c.top, 1.0, &why), nullptr) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_EQ(host.RootChildren(), rootBefore);

    // A scale of 0, a negative one, NaN, infinity and absurd ones are clamped.
    struct ScaleCase {
        double asked, taken;
    };
    const ScaleCase scales[] = {{0, 1},   {-2, 1},   {std::nan(""), 1}, {INFINITY, 4},
                                {1e9, 4}, {0.25, 1}, {1.25, 1.25},      {3, 3}};
    for (const ScaleCase& s : scales) {
        auto p = Presenter::Open(nullptr, host.parent, rec.wnd, s.asked);
        ASSERT_TRUE(p) << s.asked;
        EXPECT_EQ(p->Scale(), s.taken) << s.asked;
        int32_t w, h;
        p->Size(&w, &h);
        EXPECT_EQ(w, present::Scaled(200, s.taken)) << s.asked;
        EXPECT_EQ(h, present::Scaled(100, s.taken)) << s.asked;
        EXPECT_TRUE(p->Tick());
    }
}

// --- the panel as a plug-in format shows it (formats/panel/hosted_panel.h) ---

namespace {

// What the panel tells its format, in order.
struct EditLog {
    std::vector<std::string> said;
    static void Begin(void* c, int32_t n) { static_cast<EditLog*>(c)->said.push_back("begin " + std::to_string(n)); }
    static void Changed(void* c, int32_t n, int32_t v) {
        static_cast<EditLog*>(c)->said.push_back(std::to_string(n) + "=" + std::to_string(v));
    }
    static void End(void* c) { static_cast<EditLog*>(c)->said.push_back("end"); }
    formats::PanelEditEvents Events() { return formats::PanelEditEvents{Begin, Changed, End, this}; }
};

void TickPanel(formats::HostedPanel& panel, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        panel.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

// The X window a host's parent holds (the panel's), 0 for none.
Window ChildOf(const Host& host, Window parent) {
    Window r, p, *children = nullptr;
    unsigned n = 0;
    XQueryTree(host.dpy, parent, &r, &p, &children, &n);
    const Window first = n > 0 ? children[0] : 0;
    if (children) XFree(children);
    return first;
}

}  // namespace

// The panel opens inside a window of the host's only, once; its size follows
// its scale; a host's window that goes first closes it at the next tick.
TEST(HostedPanel, OpensInsideTheHostsWindowOnly) {
    Host host;
    ASSERT_TRUE(host.dpy);
    EditLog log;
    formats::HostedPanel panel(false, formats::kStandard, log.Events());
    std::string why;
    for (unsigned long parent : {0UL, 0x1FFFFFFFUL}) {
        why.clear();
        EXPECT_FALSE(panel.Open(parent, 1.0, &why)) << parent;
        EXPECT_FALSE(why.empty()) << parent;
        EXPECT_FALSE(panel.IsOpen());
        EXPECT_EQ(panel.View().Window(), 0u) << "no panel window is left behind";
    }
    ASSERT_TRUE(panel.Open(host.parent, 2.0, &why)) << why;
    EXPECT_FALSE(panel.Open(host.parent, 1.0)) << "open already";
    uint32_t w = 0, h = 0;
    panel.Size(&w, &h);
    EXPECT_EQ(w, 2u * L::kFaceWidth);
    EXPECT_EQ(h, 2u * L::kFaceHeight);
    EXPECT_GE(panel.Fd(), 0);
    EXPECT_TRUE(panel.SetScale(1.0));
    panel.Size(&w, &h);
    EXPECT_EQ(w, static_cast<uint32_t>(L::kFaceWidth));
    EXPECT_FALSE(panel.SetScale(std::nan("")));
    panel.Close();
    panel.Close();
    EXPECT_EQ(panel.Fd(), -1);
    EXPECT_FALSE(panel.Tick());

    Host other;
    ASSERT_TRUE(panel.Open(other.parent, 1.0));
    other.DestroyParent();
    for (int i = 0; i < 500 && panel.Tick(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(panel.View().Window(), 0u);
    EXPECT_TRUE(log.said.empty());
}

// What the plug-in's Engine holds is drawn as given (no links move with it)
// and never told back as an edit: the panel then looks exactly as one opened
// on that state, and so does the screen.
TEST(HostedPanel, WhatTheEngineHoldsIsDrawnAndNeverToldBack) {
    Host host;
    ASSERT_TRUE(host.dpy);
    EditLog log;
    formats::HostedPanel panel(true, formats::kStandard, log.Events());
    ASSERT_TRUE(panel.Open(host.parent, 1.0));
    TickPanel(panel, 100);
    const pl::Wnd w = panel.View().Window();
    int width = 0, height = 0;
    const std::vector<uint32_t> before = Rendered(w, &width, &height);

    // Normalize on without the limiter: an edit's links would switch it on.
    EXPECT_TRUE(panel.Adopt(NormalizeOn, 1));
    EXPECT_EQ(panel.Mirror().Value(PkLimitOn), 0);
    EXPECT_TRUE(panel.Adopt(GateOn, 1));
    EXPECT_TRUE(panel.Adopt(kParamKeySource, 1));
    EXPECT_TRUE(panel.Adopt(kParamKeyListen, 1));
    EXPECT_FALSE(panel.Adopt(9999, 0));
    EXPECT_FALSE(panel.Adopt(GateOn, 2));
    // The same values again (a format adopts every value on each tick): nothing changes or is drawn.
    EXPECT_FALSE(panel.Adopt(GateOn, 1));
    EXPECT_FALSE(panel.Adopt(kParamKeySource, 1));
    EXPECT_FALSE(panel.Adopt(kParamKeyListen, 1));
    panel.ShowMeter(40);
    TickPanel(panel, 100);
    const std::vector<uint32_t> after = Rendered(w, &width, &height);
    EXPECT_GT(Differing(before, after), 0u);
    EXPECT_TRUE(log.said.empty());

    uint8_t chunk[kSingleChunkBytes];
    panel.Mirror().Save(chunk);
    formats::HostedPanel fresh(true, formats::kStandard, formats::PanelEditEvents{});
    ASSERT_TRUE(fresh.AdoptChunk(chunk, sizeof chunk));
    EXPECT_FALSE(fresh.AdoptChunk(chunk, sizeof chunk - 1));
    EXPECT_TRUE(fresh.Adopt(kParamKeyListen, 1));  // a listen is no state
    Host second(60, 800);
    ASSERT_TRUE(fresh.Open(second.parent, 1.0));
    fresh.ShowMeter(40);
    TickPanel(fresh, 100);
    int fw = 0, fh = 0;
    const std::vector<uint32_t> freshPixels = Rendered(fresh.View().Window(), &fw, &fh);
    EXPECT_EQ(Differing(after, freshPixels), 0u);

    const Window shown = ChildOf(host, host.parent);
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(Differing(host.Pixels(shown, width, height), after), 0u);
}

// A press on the panel is told as a gesture with every value its links
// moved: a right click on Normalize's box switches the limiter on first.
TEST(HostedPanel, EditsAreToldWithEveryValueTheirLinksMove) {
    Host host;
    ASSERT_TRUE(host.dpy);
    EditLog log;
    formats::HostedPanel panel(false, formats::kStandard, log.Events());
    ASSERT_TRUE(panel.Open(host.parent, 2.0));
    TickPanel(panel, 100);
    const Window shown = ChildOf(host, host.parent);
    ASSERT_NE(shown, 0u);
    int ox = 0, oy = 0;
    host.RootOf(shown, &ox, &oy);
    const L::Box& t = L::kBoxes[kNormalizeBox].text;
    host.MoveTo(ox + 2 * (t.left + 4), oy + 2 * (t.top + 5));
    host.Button(3, true);
    host.Button(3, false);
    TickPanel(panel, 300);
    const std::vector<std::string> expected = {"begin " + std::to_string(NormalizeOn), std::to_string(PkLimitOn) + "=1",
                                               std::to_string(NormalizeOn) + "=1", "end"};
    EXPECT_EQ(log.said, expected);
    EXPECT_EQ(panel.Mirror().Value(PkLimitOn), 1);
    EXPECT_EQ(panel.Mirror().Value(NormalizeOn), 1);

    // The close bar: the host's window holds the panel, and only the host closes it.
    const L::Box& bar = L::kCloseButton;
    host.MoveTo(ox + 2 * (bar.left + 3), oy + 2 * (bar.top + 3));
    host.Button(1, true);
    host.Button(1, false);
    TickPanel(panel, 200);
    EXPECT_TRUE(panel.IsOpen());
    EXPECT_NE(panel.View().Window(), 0u);
}
