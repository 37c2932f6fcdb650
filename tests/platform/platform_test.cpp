// The window system where the panel depends on its exact behaviour: handles
// that outlive their window, paints from the message loop, owned windows,
// class lifetimes, a window's data, timers, XOR lines, clipped copies and
// centred text. These tests use
// only the layer's own calls, so the same file runs over the headless backend
// and, built for Windows, over the real system: both must pass it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

int g_paints = 0;
pl::Wnd g_counted = 0;
pl::Result CountingProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    if (msg == pl::kWmPaint && w == g_counted) ++g_paints;
    return pl::DefWindowProc(w, msg, wp, lp);
}

struct Classes {
    Classes() {
        pl::RegisterClass(pl::WndClass{"PT_OWN", CountingProc, pl::kCsOwnDc, pl::GetStockObject(pl::kBlackBrush), 0});
    }
    ~Classes() { pl::UnregisterClass("PT_OWN"); }
};

// Handles whatever this thread has waiting: posted messages and paints.
void Pump() {
    pl::Msg m;
    for (int i = 0; i < 1000 && pl::PeekMessage(&m, true); ++i) {
        pl::TranslateMessage(&m);
        pl::DispatchMessage(&m);
    }
}

// A window's pixel as its own drawing context reads it.
pl::Color Pixel(pl::Wnd w, int32_t x, int32_t y) {
    pl::Dc dc = pl::GetDC(w);
    pl::Color c = pl::GetPixel(dc, x, y);
    pl::ReleaseDC(w, dc);
    return c;
}

constexpr uint32_t kShown = pl::kWsPopup | pl::kWsVisible;

}  // namespace

TEST(PlatformWindows, StaleHandlesAndOwnedWindows) {
    Classes c;
    pl::Wnd owner = pl::CreateWindowEx(0, "PT_OWN", "o", pl::kWsPopup, 0, 0, 50, 50, 0);
    pl::Wnd owned = pl::CreateWindowEx(0, "PT_OWN", "p", pl::kWsPopup, 0, 0, 20, 20, owner);
    ASSERT_NE(owned, 0u);
    EXPECT_EQ(pl::GetOwner(owned), owner);
    EXPECT_EQ(pl::CreateWindowEx(0, "PT_OWN", "", 0, 0, 0, 5, 5, 0x7FFF), 0u) << "an owner that is no window";
    EXPECT_EQ(pl::CreateWindowEx(0, "PT_NO_SUCH_CLASS", "", 0, 0, 0, 5, 5, 0), 0u) << "a class never registered";
    EXPECT_FALSE(pl::UnregisterClass("PT_OWN")) << "the class is in use";
    pl::Dc dc = pl::GetDC(owner);
    pl::DestroyWindow(owner);
    EXPECT_FALSE(pl::IsWindow(owned)) << "owned windows go with their owner";
    // A new window may take the freed place; the old handle and its context name nothing.
    pl::Wnd next = pl::CreateWindowEx(0, "PT_OWN", "n", kShown, 0, 0, 50, 50, 0);
    EXPECT_NE(next, owner);
    EXPECT_FALSE(pl::IsWindow(owner));
    Pump();  // the new window is erased black
    pl::Rect r{0, 0, 50, 50};
    // Whether the call through the dead context reports a failure differs
    // between systems; what matters is that nothing reaches the new window.
    pl::FillRect(dc, &r, pl::GetStockObject(pl::kWhiteBrush));
    EXPECT_EQ(Pixel(next, 1, 1), pl::Rgb(0, 0, 0));
    pl::DestroyWindow(next);
    EXPECT_TRUE(pl::UnregisterClass("PT_OWN")) << "free once its windows are gone";
    EXPECT_TRUE(
        pl::RegisterClass(pl::WndClass{"PT_OWN", CountingProc, pl::kCsOwnDc, pl::GetStockObject(pl::kBlackBrush), 0}))
        << "and can be registered again";
}

TEST(PlatformWindows, VisibleWindowsArePaintedFromTheLoop) {
    Classes c;
    g_paints = 0;
    pl::Wnd w = pl::CreateWindowEx(0, "PT_OWN", "v", kShown | pl::kWsDlgFrame, 10, 20, 56, 46, 0);
    g_counted = w;
    pl::Rect client;
    pl::GetClientRect(w, &client);
    EXPECT_EQ(client.right, 56 - 2 * pl::kDlgFrame);
    EXPECT_EQ(client.bottom, 46 - 2 * pl::kDlgFrame);
    pl::Point p{0, 0};
    pl::ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 10 + pl::kDlgFrame);
    EXPECT_EQ(p.y, 20 + pl::kDlgFrame);
    Pump();
    EXPECT_EQ(g_paints, 1) << "a window that appears is painted once from the loop";
    Pump();
    EXPECT_EQ(g_paints, 1) << "a validated window asks for no paint";
    pl::InvalidateRect(w, nullptr, false);
    pl::UpdateWindow(w);
    EXPECT_EQ(g_paints, 2) << "UpdateWindow paints at once";
    pl::DestroyWindow(w);
    g_counted = 0;
}

TEST(PlatformMessages, PostedMessagesAndTheQuitMessage) {
    Classes c;
    pl::Wnd w = pl::CreateWindowEx(0, "PT_OWN", "m", pl::kWsPopup, 0, 0, 10, 10, 0);
    uint32_t mine = pl::RegisterMessage("PlatformTestMessage");
    EXPECT_GE(mine, 0xC000u);
    EXPECT_EQ(pl::RegisterMessage("PlatformTestMessage"), mine) << "one name, one number";
    Pump();
    ASSERT_TRUE(pl::PostMessage(w, mine, 7, -3));
    ASSERT_TRUE(pl::PostMessage(w, pl::kWmMouseMove, 0, pl::MakeLParam(5, 6)));
    pl::Msg m;
    // The range peek takes the mouse message and leaves the other waiting.
    ASSERT_TRUE(pl::PeekMessageRange(&m, pl::kWmMouseMove, pl::kWmMouseWheel, true));
    EXPECT_EQ(m.message, pl::kWmMouseMove);
    EXPECT_EQ(m.lp, pl::MakeLParam(5, 6));
    ASSERT_TRUE(pl::PeekMessage(&m, false));
    EXPECT_EQ(m.message, mine) << "a look leaves the message";
    ASSERT_TRUE(pl::PeekMessage(&m, true));
    EXPECT_EQ(m.wnd, w);
    EXPECT_EQ(m.wp, 7u);
    EXPECT_EQ(m.lp, -3);
    pl::PostQuitMessage(4);
    EXPECT_FALSE(pl::GetMessage(&m)) << "the quit message ends a loop";
    EXPECT_EQ(m.message, pl::kMsgQuit);
    EXPECT_EQ(m.wp, 4u);
    pl::DestroyWindow(w);
}

TEST(PlatformWindows, DataIsEachWindowsOwn) {
    Classes c;
    pl::Wnd a = pl::CreateWindowEx(0, "PT_OWN", "a", pl::kWsPopup, 0, 0, 10, 10, 0);
    pl::Wnd b = pl::CreateWindowEx(0, "PT_OWN", "b", pl::kWsPopup, 0, 0, 10, 10, 0);
    int first = 0, second = 0;
    EXPECT_EQ(pl::GetWindowData(a), nullptr) << "none until set";
    EXPECT_TRUE(pl::SetWindowData(a, &first));
    EXPECT_TRUE(pl::SetWindowData(b, &second));
    EXPECT_EQ(pl::GetWindowData(a), &first);
    EXPECT_EQ(pl::GetWindowData(b), &second);
    pl::DestroyWindow(a);
    EXPECT_EQ(pl::GetWindowData(a), nullptr) << "a handle that names no window";
    EXPECT_FALSE(pl::SetWindowData(a, &first));
    EXPECT_EQ(pl::GetWindowData(b), &second);
    pl::DestroyWindow(b);
}

namespace {

// The timer messages each window received, by id.
struct TimerTick {
    pl::Wnd w;
    pl::WParam id;
};
std::vector<TimerTick> g_timerTicks;
pl::Result TimerProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    if (msg == pl::kWmTimer) g_timerTicks.push_back(TimerTick{w, wp});
    return pl::DefWindowProc(w, msg, wp, lp);
}
int TicksOf(pl::Wnd w, pl::WParam id) {
    return static_cast<int>(std::count_if(g_timerTicks.begin(), g_timerTicks.end(),
                                          [&](const TimerTick& t) { return t.w == w && t.id == id; }));
}

// Serves this thread's queue, waiting on it between looks, until `done` or
// the time is up.
template <typename Done>
bool PumpTimers(uint32_t ms, Done done) {
    const uint32_t start = pl::TickCount();
    for (;;) {
        Pump();
        if (done()) return true;
        const uint32_t spent = pl::TickCount() - start;
        if (spent >= ms) return false;
        pl::WaitMessage(ms - spent < 10 ? ms - spent : 10);
    }
}

}  // namespace

// Timers come through the loop as kWmTimer with their id, each window's
// own; a killed timer stops, the others go on, and a window's timers go with it.
TEST(PlatformTimers, FireByWindowAndIdUntilKilled) {
    ASSERT_TRUE(pl::RegisterClass("PT_TIMER", TimerProc));
    g_timerTicks.clear();
    pl::Wnd a = pl::CreateWindowEx(0, "PT_TIMER", "a", pl::kWsPopup, 0, 0, 10, 10, 0);
    pl::Wnd b = pl::CreateWindowEx(0, "PT_TIMER", "b", pl::kWsPopup, 0, 0, 10, 10, 0);
    ASSERT_TRUE(pl::SetTimer(a, 7, 20));
    ASSERT_TRUE(pl::SetTimer(b, 7, 30));
    ASSERT_TRUE(pl::SetTimer(b, 9, 25));
    EXPECT_TRUE(PumpTimers(3000, [&] { return TicksOf(a, 7) >= 3 && TicksOf(b, 7) >= 3 && TicksOf(b, 9) >= 3; }));
    EXPECT_EQ(TicksOf(a, 9), 0) << "no timer 9 on window a";
    EXPECT_EQ(static_cast<size_t>(TicksOf(a, 7) + TicksOf(b, 7) + TicksOf(b, 9)), g_timerTicks.size());

    EXPECT_TRUE(pl::KillTimer(a, 7));
    EXPECT_FALSE(pl::KillTimer(a, 7)) << "no longer running";
    const int aAtKill = TicksOf(a, 7), bAtKill = TicksOf(b, 7);
    EXPECT_TRUE(PumpTimers(3000, [&] { return TicksOf(b, 7) >= bAtKill + 4; })) << "b's timers go on";
    EXPECT_LE(TicksOf(a, 7), aAtKill + 1) << "at most a message taken before the kill";

    pl::DestroyWindow(b);
    const size_t atDestroy = g_timerTicks.size();
    PumpTimers(120, [] { return false; });
    EXPECT_EQ(g_timerTicks.size(), atDestroy) << "the timers went with their window";
    EXPECT_FALSE(pl::SetTimer(b, 1, 10)) << "no window";
    pl::DestroyWindow(a);
    pl::UnregisterClass("PT_TIMER");
}

TEST(PlatformDrawing, XorLinesCopiesAndText) {
    Classes c;
    pl::Wnd w = pl::CreateWindowEx(0, "PT_OWN", "d", kShown, 0, 0, 100, 40, 0);
    Pump();
    pl::Dc dc = pl::GetDC(w);
    EXPECT_EQ(pl::GetDC(w), dc) << "one lasting context for an own-context class";
    pl::Rect all{0, 0, 100, 40};
    pl::Brush grey = pl::CreateSolidBrush(pl::Rgb(10, 20, 30));
    pl::FillRect(dc, &all, grey);
    pl::Pen white = pl::CreatePen(pl::kPsSolid, 1, pl::Rgb(255, 255, 255));
    pl::Object oldPen = pl::SelectObject(dc, white);
    EXPECT_EQ(pl::SetROP2(dc, pl::kR2XorPen), pl::kR2CopyPen);
    for (int pass = 0; pass < 2; ++pass) {
        pl::MoveToEx(dc, 5, 7, nullptr);
        pl::LineTo(dc, 20, 7);
        EXPECT_EQ(pl::GetPixel(dc, 5, 7), pass == 0 ? pl::Rgb(245, 235, 225) : pl::Rgb(10, 20, 30));
        EXPECT_EQ(pl::GetPixel(dc, 20, 7), pl::Rgb(10, 20, 30)) << "the end point is not drawn";
    }
    pl::SelectObject(dc, oldPen);
    // A copy from a bitmap is clipped to the window.
    pl::Bitmap b = pl::LoadBitmap("Meter_On_Bit");
    ASSERT_NE(b, 0u) << "the library's own picture, found by name";
    int32_t bw = 0, bh = 0;
    ASSERT_TRUE(pl::GetBitmapSize(b, &bw, &bh));
    EXPECT_EQ(bw, 87);
    pl::Dc mem = pl::CreateCompatibleDC(dc);
    pl::Object oldBmp = pl::SelectObject(mem, b);
    EXPECT_TRUE(pl::BitBlt(dc, 90, 35, 87, 7, mem, 0, 0, pl::kSrcCopy));
    EXPECT_EQ(pl::GetPixel(dc, 93, 37), pl::GetPixel(mem, 3, 2));
    pl::SelectObject(mem, oldBmp);
    pl::DeleteDC(mem);
    pl::DeleteObject(b);
    // Centred single-line text lies in the middle of its rectangle.
    pl::FillRect(dc, &all, grey);
    pl::Font f = pl::CreateFont(-11, 400, "DejaVu Sans");
    pl::SelectObject(dc, f);
    pl::SetBkMode(dc, pl::kTransparent);
    pl::SetTextColor(dc, pl::Rgb(255, 255, 255));
    pl::Rect r{0, 0, 100, 40};
    pl::DrawText(dc, "Hi", -1, &r, pl::kDtSingleLine | pl::kDtCenter | pl::kDtVCenter);
    int32_t left = 100, right = -1, top = 40, bottom = -1;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x)
            if (pl::GetPixel(dc, x, y) != pl::Rgb(10, 20, 30)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, 50, 2);
    EXPECT_NEAR((top + bottom) / 2.0, 20, 3);
    // Word breaks: three words in a narrow rectangle take three lines.
    pl::Rect narrow{0, 0, 30, 0};
    EXPECT_EQ(pl::DrawText(dc, "aaa bbb ccc", -1, &narrow, pl::kDtWordBreak | pl::kDtCalcRect),
              3 * pl::DrawText(dc, "aaa", -1, &narrow, pl::kDtCalcRect));
    pl::DestroyWindow(w);
    pl::DeleteObject(f);
    pl::DeleteObject(white);
    pl::DeleteObject(grey);
}

// Text metrics and vertical centring as the system has them: the font's own
// ascent and descent rounded to the nearest pixel, and an odd pixel of room
// above a centred line.
TEST(PlatformDrawing, TextMetricsAndCentring) {
    Classes c;
    pl::Wnd w = pl::CreateWindowEx(0, "PT_OWN", "t", kShown, 0, 0, 60, 30, 0);
    Pump();
    pl::Dc dc = pl::GetDC(w);
    pl::Font f = pl::CreateFont(-11, 400, "DejaVu Sans");
    pl::Object old = pl::SelectObject(dc, f);
    pl::TextMetrics tm{};
    ASSERT_TRUE(pl::GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.ascent, 10);
    EXPECT_EQ(tm.descent, 3);
    EXPECT_EQ(tm.height, 13);
    EXPECT_EQ(tm.aveCharWidth, 6);
    pl::SetBkMode(dc, pl::kTransparent);
    pl::SetTextColor(dc, pl::Rgb(255, 255, 255));
    auto inkTop = [&](int32_t height) {
        pl::Rect all{0, 0, 60, 30};
        pl::FillRect(dc, &all, pl::GetStockObject(pl::kBlackBrush));
        pl::Rect r{0, 0, 60, height};
        pl::DrawText(dc, "0", -1, &r, pl::kDtSingleLine | pl::kDtCenter | pl::kDtVCenter);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 60; ++x)
                if (pl::GetPixel(dc, x, y) != pl::Rgb(0, 0, 0)) return y;
        return -1;
    };
    int32_t top17 = inkTop(17), top18 = inkTop(18), top19 = inkTop(19);
    ASSERT_GE(top17, 0);
    EXPECT_EQ(top18, top17 + 1) << "an odd pixel of room goes above the line";
    EXPECT_EQ(top19, top18);
    pl::SelectObject(dc, old);
    pl::DestroyWindow(w);
    pl::DeleteObject(f);
}

// A window asked for at a nonsense size is kept within what a screen shows.
TEST(PlatformWindows, SizeIsKeptWithinTheScreenLimit) {
    ASSERT_TRUE(pl::RegisterClass("TEST_SIZE", [](pl::Wnd w, uint32_t m, pl::WParam wp, pl::LParam lp) -> pl::Result {
        return pl::DefWindowProc(w, m, wp, lp);
    }));
    const std::pair<int32_t, int32_t> cases[] = {{2000000000, 211}, {535, 2000000000}, {-50, -5}};
    for (auto [w, h] : cases) {
        pl::Wnd win = pl::CreateWindowEx(0, "TEST_SIZE", "", pl::kWsPopup, 0, 0, w, h, 0);
        ASSERT_NE(win, 0u);
        pl::Rect r;
        ASSERT_TRUE(pl::GetWindowRect(win, &r));
        EXPECT_LE(r.right - r.left, 4096) << w;
        EXPECT_LE(r.bottom - r.top, 4096) << h;
        EXPECT_GE(r.right - r.left, 0) << w;
        EXPECT_GE(r.bottom - r.top, 0) << h;
        pl::DestroyWindow(win);
    }
    pl::UnregisterClass("TEST_SIZE");
}

// Threads start suspended, run when resumed, may suspend themselves, and
// report their exit code once they end.
TEST(PlatformThreads, SuspendedStartSelfSuspendAndExitCode) {
    static std::atomic<int> steps{0};
    steps = 0;
    pl::Thread t = pl::CreateSuspendedThread(
        [](void*) -> uint32_t {
            steps = 1;
            pl::SuspendSelf();
            steps = 2;
            return 7;
        },
        nullptr);
    ASSERT_NE(t, 0u);
    pl::Sleep(30);
    EXPECT_EQ(steps.load(), 0) << "nothing runs before the first resume";
    EXPECT_EQ(pl::ThreadExitCode(t), pl::kStillActive);
    pl::ResumeThread(t);
    for (int i = 0; i < 500 && steps.load() != 1; ++i) pl::Sleep(2);
    pl::Sleep(30);
    EXPECT_EQ(steps.load(), 1) << "the thread waits in its own suspension";
    pl::ResumeThread(t);
    for (int i = 0; i < 1000 && pl::ThreadExitCode(t) == pl::kStillActive; ++i) pl::Sleep(2);
    EXPECT_EQ(steps.load(), 2);
    EXPECT_EQ(pl::ThreadExitCode(t), 7u);
    pl::CloseThread(t);
}

TEST(PlatformMemory, MovableBlocksKeepTheirBytes) {
    uint32_t h = pl::AllocMovable(196608);
    ASSERT_NE(h, 0u);
    auto* p = static_cast<uint8_t*>(pl::LockMovable(h));
    ASSERT_NE(p, nullptr);
    p[0] = 0x5A;
    p[196607] = 0xA5;
    EXPECT_EQ(static_cast<uint8_t*>(pl::LockMovable(h)), p) << "a locked block stays at its address";
    pl::UnlockMovable(h);
    pl::UnlockMovable(h);
    pl::FreeMovable(h);
    auto* z = static_cast<uint8_t*>(pl::AllocFixed(64));
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(std::all_of(z, z + 64, [](uint8_t b) { return b == 0; })) << "fixed blocks start zeroed";
    pl::FreeFixed(z);
}
