// The About window, the timed notice, their gradient and the timed wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "panel/panel_internal.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;

namespace {

// A panel at screen (100, 100), 535 x 211.
int32_t PanelAt100(TestHost& h) {
    qv::PanelRect() = qv::PanelRectangle{100, 100, 535, 211};
    int32_t slot = h.Create(4);
    ShowPanel(h, slot, 4);
    return slot;
}

bool WaitFor(bool (*cond)(), int ms) {
    for (int i = 0; i < ms; ++i) {
        if (cond()) return true;
        pl::Sleep(1);
    }
    return cond();
}

// Returns once the About loop has run past everything posted to its thread
// before the call. The loop serves sent messages only between its own steps
// (after the first paint, and before it takes each posted message), so the
// first send comes back once the loop runs, and the second once the loop has
// taken and handled whatever was posted ahead of the first.
void SettleAboutLoop(pl::Wnd about) {
    pl::SendMessage(about, 0, 0, 0);
    pl::SendMessage(about, 0, 0, 0);
}

}  // namespace

TEST(AboutWindow, PlaceGradientAndWhatClosesIt) {
    TestHost h;
    PanelAt100(h);
    pl::Wnd panel = qv::PanelWindow();
    struct Seen {
        pl::Rect rect{};
        pl::Rect client{};
        int badBands = -1;
        bool openAfterMove = false;
    } seen;
    // The About loop runs on this thread; a second thread plays the user.
    std::thread user([&] {
        if (!WaitFor([] { return pl::hooks::FindWindowByTitle("About") != 0; }, 2000)) return;
        pl::Wnd about = pl::hooks::FindWindowByTitle("About");
        // The window exists before its paint: the gradient is read once the
        // About loop runs, which is after the paint has finished.
        SettleAboutLoop(about);
        pl::GetWindowRect(about, &seen.rect);
        pl::GetClientRect(about, &seen.client);
        // 47 bands of 2 rows, 240 down by 3 each, the last at 102 (column 2 carries no text).
        seen.badBands = 0;
        for (int32_t y = 0; y < seen.client.bottom; ++y) {
            uint32_t v = 240 - 3 * static_cast<uint32_t>(y / 2);
            seen.badBands += pl::hooks::ReadPixel(about, 2, y) != pl::Rgb(v, v, v);
        }
        pl::hooks::InjectMouse(panel, pl::kWmMouseMove, 10, 10);
        SettleAboutLoop(about);  // the move has been handled
        seen.openAfterMove = pl::IsWindow(about);
        // A left press on the close bar: it closes the About window and nothing else.
        pl::hooks::InjectMouse(panel, pl::kWmLButtonDown, qv::layout::kCloseButton.left + 2,
                               qv::layout::kCloseButton.top + 2);
    });
    qv::ShowAbout();
    user.join();
    EXPECT_EQ(seen.rect.left, 217);
    EXPECT_EQ(seen.rect.top, 155);
    EXPECT_EQ(seen.rect.right - seen.rect.left, 300);
    EXPECT_EQ(seen.client.bottom, 94) << "a dialog frame of 3 pixels";
    EXPECT_EQ(seen.badBands, 0);
    EXPECT_TRUE(seen.openAfterMove) << "a mouse move does not close it";
    EXPECT_EQ(pl::hooks::FindWindowByTitle("About"), 0u);
    EXPECT_TRUE(qv::PanelIsOpen()) << "the press that closed the About window did nothing else";
}

TEST(AboutWindow, KeyPressAndRightClickClose) {
    for (uint32_t press : {pl::kWmKeyDown, pl::kWmRButtonDown}) {
        TestHost h;
        PanelAt100(h);
        pl::Wnd panel = qv::PanelWindow();
        std::thread user([&] {
            WaitFor([] { return pl::hooks::FindWindowByTitle("About") != 0; }, 2000);
            if (press == pl::kWmKeyDown)
                pl::hooks::InjectKey(pl::hooks::FindWindowByTitle("About"), 27);
            else
                pl::hooks::InjectMouse(panel, press, 300, 190);
        });
        qv::ShowAbout();
        user.join();
        EXPECT_EQ(pl::hooks::FindWindowByTitle("About"), 0u) << press;
    }
}

TEST(AboutWindow, EndsWhenThePanelCloses) {
    TestHost h;
    PanelAt100(h);
    std::thread user([&] {
        WaitFor([] { return pl::hooks::FindWindowByTitle("About") != 0; }, 2000);
        pl::PostMessage(qv::PanelWindow(), pl::kWmClose, 0, 0);
    });
    qv::ShowAbout();
    user.join();
    EXPECT_FALSE(qv::PanelIsOpen());
    EXPECT_EQ(pl::hooks::FindWindowByTitle("About"), 0u);
}

TEST(Notice, PlaceReplacementAndDuration) {
    TestHost h;
    PanelAt100(h);
    qv::ShowPanelNotice("Preferences Have Been Cleared", -1);
    pl::Wnd first = qv::NoticeWindow();
    ASSERT_NE(first, 0u);
    pl::Rect r;
    pl::GetWindowRect(first, &r);
    EXPECT_EQ(r.left, 287);
    EXPECT_EQ(r.top, 175);
    EXPECT_EQ(r.right - r.left, 160);
    EXPECT_EQ(r.bottom - r.top, 60);
    EXPECT_EQ(pl::hooks::ReadPixel(first, 0, 0), pl::Rgb(240, 240, 240));
    // Some text, dark on the grey, inside the 6-pixel margin.
    int dark = 0;
    for (int32_t y = 6; y < 48; ++y)
        for (int32_t x = 6; x < 148; ++x) dark += (pl::hooks::ReadPixel(first, x, y) & 0xFF) < 80;
    EXPECT_GT(dark, 20);
    qv::ShowPanelNotice("Second", -1);
    EXPECT_FALSE(pl::IsWindow(first)) << "a new notice replaces the old one";
    EXPECT_NE(qv::NoticeWindow(), 0u);
    // A timed notice is gone when the call returns, after its time.
    uint32_t start = pl::TickCount();
    qv::ShowPanelNotice("Timed", 120);
    EXPECT_GE(pl::TickCount() - start, 120u);
    EXPECT_EQ(qv::NoticeWindow(), 0u);
    EXPECT_FALSE(pl::IsWindow(first));
}

TEST(TimedWait, AwaitedMessageAndQuit) {
    TestHost h;
    PanelAt100(h);
    pl::Wnd panel = qv::PanelWindow();
    uint32_t start = pl::TickCount();
    pl::PostMessage(panel, pl::kWmLButtonUp, 0, 0);
    EXPECT_EQ(qv::TimedWait(2000, pl::kWmLButtonUp), 1);
    EXPECT_LT(pl::TickCount() - start, 1000u);
    pl::Msg m;
    EXPECT_FALSE(pl::PeekMessage(&m, false)) << "the awaited message is taken, not left";
    // A quit message ends the wait and is posted again for the outer loop.
    pl::PostQuitMessage(7);
    EXPECT_EQ(qv::TimedWait(2000, pl::kWmLButtonUp), 0);
    ASSERT_TRUE(pl::PeekMessage(&m, true));
    EXPECT_EQ(m.message, pl::kMsgQuit);
    EXPECT_EQ(m.wp, 7u);
    // Nothing comes: the whole time passes.
    start = pl::TickCount();
    EXPECT_EQ(qv::TimedWait(60, pl::kWmLButtonUp), 0);
    EXPECT_GE(pl::TickCount() - start, 60u);
}
