// The headless window system where the panel depends on its exact behaviour:
// handles that outlive their window, paints from the message loop, owned
// windows, class lifetimes, XOR lines, clipped copies and centred text.
#include <gtest/gtest.h>

#include "platform/headless/hooks.h"
#include "platform/platform.h"

namespace {

int g_paints = 0;
pl::Result CountingProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    if (msg == pl::kWmPaint) ++g_paints;
    return pl::DefWindowProc(w, msg, wp, lp);
}

struct Classes {
    Classes() {
        pl::RegisterClass(pl::WndClass{"PT_OWN", CountingProc, pl::kCsOwnDc, pl::GetStockObject(pl::kBlackBrush), 0});
    }
    ~Classes() { pl::UnregisterClass("PT_OWN"); }
};

}  // namespace

TEST(PlatformWindows, StaleHandlesAndOwnedWindows) {
    Classes c;
    pl::Wnd owner = pl::CreateWindowEx(0, "PT_OWN", "o", pl::kWsPopup, 0, 0, 50, 50, 0);
    pl::Wnd owned = pl::CreateWindowEx(0, "PT_OWN", "p", pl::kWsPopup, 0, 0, 20, 20, owner);
    ASSERT_NE(owned, 0u);
    EXPECT_EQ(pl::CreateWindowEx(0, "PT_OWN", "", 0, 0, 0, 5, 5, 0x7FFF), 0u) << "an owner that is no window";
    EXPECT_FALSE(pl::UnregisterClass("PT_OWN")) << "the class is in use";
    pl::Dc dc = pl::GetDC(owner);
    pl::DestroyWindow(owner);
    EXPECT_FALSE(pl::IsWindow(owned)) << "owned windows go with their owner";
    // A new window may take the freed slot; the old handle and its context name nothing.
    pl::Wnd next = pl::CreateWindowEx(0, "PT_OWN", "n", pl::kWsPopup, 0, 0, 50, 50, 0);
    EXPECT_NE(next, owner);
    EXPECT_FALSE(pl::IsWindow(owner));
    pl::Rect r{0, 0, 50, 50};
    EXPECT_FALSE(pl::FillRect(dc, &r, pl::GetStockObject(pl::kWhiteBrush)));
    EXPECT_EQ(pl::hooks::ReadPixel(next, 1, 1), pl::Rgb(0, 0, 0));
    pl::DestroyWindow(next);
}

TEST(PlatformWindows, VisibleWindowsArePaintedFromTheLoop) {
    Classes c;
    g_paints = 0;
    pl::Wnd w = pl::CreateWindowEx(0, "PT_OWN", "v", pl::kWsPopup | pl::kWsVisible | pl::kWsDlgFrame, 10, 20, 56, 46, 0);
    pl::Rect client;
    pl::GetClientRect(w, &client);
    EXPECT_EQ(client.right, 50);
    EXPECT_EQ(client.bottom, 40);
    pl::Point p{0, 0};
    pl::ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 13);
    EXPECT_EQ(p.y, 23);
    pl::Msg m;
    ASSERT_TRUE(pl::PeekMessage(&m, true));
    EXPECT_EQ(m.message, pl::kWmPaint);
    pl::DispatchMessage(&m);
    EXPECT_EQ(g_paints, 1);
    EXPECT_FALSE(pl::PeekMessage(&m, true)) << "a validated window asks for no paint";
    pl::InvalidateRect(w, nullptr, false);
    pl::UpdateWindow(w);
    EXPECT_EQ(g_paints, 2);
    pl::DestroyWindow(w);
}

TEST(PlatformDrawing, XorLinesCopiesAndText) {
    Classes c;
    pl::Wnd w = pl::CreateWindowEx(0, "PT_OWN", "d", pl::kWsPopup, 0, 0, 100, 40, 0);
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
        EXPECT_EQ(pl::hooks::ReadPixel(w, 5, 7), pass == 0 ? pl::Rgb(245, 235, 225) : pl::Rgb(10, 20, 30));
        EXPECT_EQ(pl::hooks::ReadPixel(w, 20, 7), pl::Rgb(10, 20, 30)) << "the end point is not drawn";
    }
    pl::SelectObject(dc, oldPen);
    // A copy from a bitmap is clipped to the window.
    pl::Bitmap b = pl::LoadBitmap("Meter_On_Bit");
    pl::Dc mem = pl::CreateCompatibleDC(dc);
    pl::Object oldBmp = pl::SelectObject(mem, b);
    EXPECT_TRUE(pl::BitBlt(dc, 90, 35, 87, 7, mem, 0, 0, pl::kSrcCopy));
    EXPECT_EQ(pl::hooks::ReadPixel(w, 93, 37), pl::GetPixel(mem, 3, 2));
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
            if (pl::hooks::ReadPixel(w, x, y) != pl::Rgb(10, 20, 30)) {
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

// A window asked for at a nonsense size is kept within what a screen shows.
TEST(PlatformWindows, SizeIsKeptWithinTheScreenLimit) {
    ASSERT_TRUE(pl::RegisterClass("TEST_SIZE", [](pl::Wnd, uint32_t, pl::WParam, pl::LParam) -> pl::Result { return 0; }));
    const std::pair<int32_t, int32_t> cases[] = {{2000000000, 211}, {535, 2000000000}, {-50, -5}};
    for (auto [w, h] : cases) {
        pl::Wnd win = pl::CreateWindow("TEST_SIZE", "", 0, 0, w, h, 0);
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
