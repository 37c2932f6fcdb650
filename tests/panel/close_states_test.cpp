// Closing the panel from every state it can be in leaves nothing behind:
// no drag, no ticking drag thread, no window, menu, context or confinement.
// And one scripted editing session, kept as a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "host/level_lines.h"
#include "host/table.h"
#include "host/workers.h"
#include "panel/panel_internal.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;
namespace L = qv::layout;
using qv::g_slot;

namespace {

uint32_t CloseInsideMenu(const pl::hooks::MenuSeen& m, void*) {
    qv::ClosePanel();
    return m.items.empty() ? 0 : m.items.back().id;  // a choice that must come to nothing
}

}  // namespace

TEST(PanelCloseFromAnyState, NothingLeftBehind) {
    struct State {
        const char* what;
        void (*enter)(TestHost&);
        void (*close)();  // null: the state closes the panel itself
    };
    auto postClose = [] {
        pl::PostMessage(qv::PanelWindow(), pl::kWmClose, 0, 0);
        PumpFor(30);
    };
    const State states[] = {
        {"dragging",
         [](TestHost&) {
             pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmLButtonDown, 230, 120);  // Comp Thrsh
             ASSERT_TRUE(pl::hooks::PumpUntil(Dragging, nullptr, 2000));
             pl::Point p{226, 118};
             pl::ClientToScreen(qv::PanelWindow(), &p);
             pl::hooks::SetCursorPos(p.x, p.y);  // the value runs while the panel closes
             PumpFor(100);
         },
         postClose},
        {"value list open",
         [](TestHost&) {
             pl::hooks::SetMenuChooser(CloseInsideMenu, nullptr);
             Click(L::kBoxes[L::kOutLevelBox].text.left + 2, 110);
         },
         nullptr},
        {"options menu open",
         [](TestHost&) {
             pl::hooks::SetMenuChooser(CloseInsideMenu, nullptr);
             Click(L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
         },
         nullptr},
        {"selector open", [](TestHost&) { Click(L::kChannelDisplay.left + 5, L::kChannelDisplay.top + 5); }, postClose},
        {"peak list open", [](TestHost&) { Options(5018); }, postClose},
        {"preset list open", [](TestHost&) { Options(5006); }, postClose},
        {"about open",
         [](TestHost&) {
             // The About loop runs inside the command; the close comes meanwhile.
             pl::Wnd panel = qv::PanelWindow();
             std::thread later([panel] {
                 pl::Sleep(150);
                 pl::PostMessage(panel, pl::kWmClose, 0, 0);
             });
             Options(5020);
             later.join();
         },
         nullptr},
    };
    for (const State& s : states) {
        TestHost h;
        int32_t windows = pl::hooks::LiveWindows();
        int32_t contexts = pl::hooks::LiveContexts();
        h.viewA.window = h.MakeWaveView();
        h.answerWaveViews = true;
        int32_t slot = h.Create(4);
        g_slot[slot].LiveParams.v[qv::CompThreshold] = 200;
        ShowPanel(h, slot, 4);
        ASSERT_TRUE(qv::PanelIsOpen());
        s.enter(h);
        if (s.close) s.close();
        PumpFor(30);
        EXPECT_FALSE(qv::PanelIsOpen()) << s.what;
        EXPECT_EQ(qv::OriginalPanel().State().drag.dragging, 0) << s.what;
        EXPECT_FALSE(pl::hooks::CursorClip(nullptr)) << s.what;
        EXPECT_EQ(pl::hooks::CursorShowCount(), 0) << s.what;
        EXPECT_EQ(qv::LevelLinesShowing(), 0) << s.what;
        EXPECT_EQ(pl::hooks::LiveMenus(), 0) << s.what;
        EXPECT_EQ(qv::SelectorWindow(), 0u) << s.what;
        EXPECT_EQ(qv::PeakListWindow(), 0u) << s.what;
        EXPECT_EQ(qv::PresetWindow(), 0u) << s.what;
        EXPECT_EQ(qv::NoticeWindow(), 0u) << s.what;
        EXPECT_EQ(pl::hooks::LiveWindows(), windows + 1) << s.what << ": only the wave view is left";
        EXPECT_EQ(pl::hooks::LiveContexts(), contexts) << s.what;
        EXPECT_EQ(qv::g_table.FindPeaksArmed, 0) << s.what;
        // The drag thread has suspended itself: its tick count stands still.
        PumpFor(200);
        uint32_t ticks = qv::DragTickCount();
        PumpFor(250);
        EXPECT_EQ(qv::DragTickCount(), ticks) << s.what;
        pl::hooks::ClearMenus();
    }
}

// The scripted editing session (the one the tool draws its edited panel
// with), each step checked, kept as a PNG beside the test program for people
// to look at.
TEST(PanelSnapshot, EditingSession) {
    TestHost h;
    int32_t slot = h.Create(4);
    ShowPanel(h, slot, 4);
    pl::Wnd w = qv::PanelWindow();
    struct Seen {
        const qv::ParamSet& p;
        int32_t thresh, attack, gateOn, eqHiOn;
    } seen{g_slot[slot].LiveParams, 0, 0, 0, 0};
    seen.thresh = seen.p.v[qv::GateThreshold];
    seen.attack = seen.p.v[qv::CompAttack];
    seen.gateOn = seen.p.v[qv::GateOn];
    seen.eqHiOn = seen.p.v[qv::KeyEqHiOn];
    auto check = [](SessionStep step, void* arg) {
        const Seen& s = *static_cast<const Seen*>(arg);
        switch (step) {
            case SessionStep::kThresholdStepped: EXPECT_EQ(s.p.v[qv::GateThreshold], s.thresh - 3); break;
            case SessionStep::kRatioChosen: EXPECT_EQ(s.p.v[qv::CompRatio], 10); break;
            case SessionStep::kOutLevelChosen: EXPECT_EQ(s.p.v[qv::OutLevel], 290); break;
            case SessionStep::kAttackDragged:
                EXPECT_EQ(s.p.v[qv::CompAttack], s.attack + 25) << "five ticks of 5, and let go before a sixth";
                EXPECT_FALSE(Dragging());
                break;
            case SessionStep::kGateOnPressed: EXPECT_EQ(s.p.v[qv::GateOn], 1 - s.gateOn); break;
            case SessionStep::kEqHiSwitched: EXPECT_EQ(s.p.v[qv::KeyEqHiOn], 1 - s.eqHiOn); break;
        }
    };
    ASSERT_TRUE(EditSession(check, &seen));
    std::filesystem::path out = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "panel_session.png";
    ASSERT_TRUE(pl::hooks::SnapshotPng(w, out.c_str()));
    EXPECT_GT(std::filesystem::file_size(out), 10000u);
}
