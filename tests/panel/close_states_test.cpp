// Closing the panel from every state it can be in leaves nothing behind:
// no drag, no ticking drag thread, no window, menu, context or confinement.
// And one scripted editing session, kept as a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "host/workers.h"
#include "panel/level_lines.h"
#include "panel/panel_internal.h"
#include "state/assignment.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;
namespace L = qv::layout;
using qv::g_slot;

namespace {

bool Never(void*) { return false; }
void PumpFor(uint32_t ms) { pl::hooks::PumpUntil(Never, nullptr, ms); }
bool Dragging(void*) { return qv::g_drag.dragging == 1; }
void Click(int32_t x, int32_t y) {
    pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmLButtonDown, x, y);
    pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmLButtonUp, x, y);
    PumpFor(30);
}
void Options(uint32_t command) {
    pl::hooks::ScriptMenuChoice(command);
    Click(L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
    PumpFor(20);
}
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
        EXPECT_EQ(qv::g_drag.dragging, 0) << s.what;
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

// A short editing session by click, drag and list, kept as a PNG beside the
// test program for people to look at.
TEST(PanelSnapshot, EditingSession) {
    TestHost h;
    int32_t slot = h.Create(4);
    ShowPanel(h, slot, 4);
    pl::Wnd w = qv::PanelWindow();
    qv::ParamSet& p = g_slot[slot].LiveParams;
    int32_t thresh = p.v[qv::GateThreshold];
    for (int i = 0; i < 3; ++i) Click(100, 130);  // Gate Thrsh down three steps
    EXPECT_EQ(p.v[qv::GateThreshold], thresh - 3);
    pl::hooks::ScriptMenuChoice(5100 + 10);  // Comp Ratio from its list
    Click(175, 90);
    EXPECT_EQ(p.v[qv::CompRatio], 10);
    pl::hooks::ScriptMenuChoice(5100 + 290);  // Out Level from its list
    Click(445, 110);
    EXPECT_EQ(p.v[qv::OutLevel], 290);
    // Drag Comp Attack up.
    int32_t attack = p.v[qv::CompAttack];
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, 230, 25);
    ASSERT_TRUE(pl::hooks::PumpUntil(Dragging, nullptr, 2000));
    pl::Point top{226, 18};
    pl::ClientToScreen(w, &top);
    pl::hooks::SetCursorPos(top.x, top.y);
    PumpFor(400);
    pl::hooks::InjectMouse(w, pl::kWmLButtonUp, 230, 25);
    PumpFor(200);
    EXPECT_GT(p.v[qv::CompAttack], attack);
    const L::ButtonPlace& gate = L::kButtons[L::kGateOnButton];
    Click(gate.hit.left + 3, gate.hit.top + 3);  // Gate On
    const L::Box& hi = L::kBoxes[L::kEqHiBox].text;
    pl::hooks::InjectMouse(w, pl::kWmRButtonDown, hi.left + 3, hi.top + 3);  // Eq Hi switched
    PumpFor(20);
    std::filesystem::path out = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "panel_session.png";
    ASSERT_TRUE(pl::hooks::SnapshotPng(w, out.c_str()));
    EXPECT_GT(std::filesystem::file_size(out), 10000u);
}
