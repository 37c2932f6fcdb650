// The panel over one Engine, as a plug-in format shows it: the values it
// draws are the Engine's, its edits go into the Engine with the panel's links
// and are told to the format, the key source is Self or the side-chain, and
// what belongs to the original host gives a notice. Several such panels are
// open at once, each with its own state; they run from the host's loop, so
// no gesture waits or pumps messages inside a window procedure.
#include "formats/panel/engine_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/params.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/support/panel_session.h"

using namespace qv;
using namespace qv::formats;
using qvtest::Click;
using qvtest::PumpFor;
namespace L = qv::layout;

namespace {

// What the format heard, one line per event.
struct Heard {
    std::vector<std::string> lines;
    static void Begin(void* c, int32_t param) {
        static_cast<Heard*>(c)->lines.push_back("begin " + std::to_string(param));
    }
    static void Changed(void* c, int32_t param, int32_t value) {
        static_cast<Heard*>(c)->lines.push_back(std::to_string(param) + "=" + std::to_string(value));
    }
    static void End(void* c) { static_cast<Heard*>(c)->lines.push_back("end"); }
};

// An active Engine with a side-chain input, and its panel open.
struct Open {
    Engine engine{true};
    Heard heard;
    EnginePanel panel{engine, PanelEditEvents{Heard::Begin, Heard::Changed, Heard::End, &heard}};
    explicit Open(std::initializer_list<std::pair<int32_t, int32_t>> values = {}) {
        EXPECT_TRUE(engine.Activate(48000));
        for (auto [p, v] : values) engine.Set(p, v, false);
        panel.View().Open(0, 0);
        PumpFor(20);
    }
    ~Open() {
        panel.View().Close();
        pl::hooks::ClearMenus();
    }
    void Choose(int32_t box, uint32_t choice) {
        pl::hooks::ScriptMenuChoice(choice);
        const L::Box& t = L::kBoxes[box].text;
        Click(panel.View().Window(), t.left + 2, t.top + 5);
    }
};

// The lit picture of a button where the panel shows it.
bool Lit(pl::Wnd panel, int32_t button) {
    const L::Box& r = L::kButtons[button].picture;
    pl::Bitmap b = pl::LoadBitmap(L::kButtons[button].resource);
    pl::Dc mem = pl::CreateCompatibleDC(0);
    pl::Object old = pl::SelectObject(mem, b);
    bool same = true;
    for (int32_t y = r.top; y < r.bottom && same; ++y)
        for (int32_t x = r.left; x < r.right && same; ++x)
            same = pl::GetPixel(mem, x - r.left, y - r.top) == pl::hooks::ReadPixel(panel, x, y);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
    pl::DeleteObject(b);
    return same;
}

}  // namespace

TEST(EnginePanel, DrawsTheEnginesValues) {
    Open o({{GateOn, 1}, {CompOn, 0}});
    ASSERT_TRUE(o.panel.View().IsOpen());
    EXPECT_TRUE(Lit(o.panel.View().Window(), L::kGateOnButton));
    EXPECT_FALSE(Lit(o.panel.View().Window(), L::kCompOnButton));
    char label[32];
    o.panel.ChannelLabel(label, sizeof label);
    EXPECT_STREQ(label, "Quorvanel SC");
}

// A Normalize level chosen from its list switches the limiter on first, as
// on the original host's panel; the format hears the gesture and every value.
TEST(EnginePanel, EditsGoIntoTheEngineWithTheLinks) {
    Open o({{PkLimitOn, 0}, {PkLimit, 0}, {NormalizeOn, 0}});
    o.Choose(L::kNormalizeBox, 5100 + 50);
    EXPECT_EQ(o.engine.Value(Normalize), 50);
    EXPECT_EQ(o.engine.Value(PkLimitOn), 1);
    EXPECT_EQ(o.engine.Value(PkLimit), 100);
    EXPECT_EQ(o.engine.Value(NormalizeOn), 1);
    const std::vector<std::string> heard{"begin 21", "21=50", "19=100", "18=1", "20=1", "end"};
    EXPECT_EQ(o.heard.lines, heard);

    // A button: the gate switched on, and lit.
    o.heard.lines.clear();
    const L::Box& gate = L::kButtons[L::kGateOnButton].hit;
    Click(o.panel.View().Window(), gate.left + 2, gate.top + 2);
    EXPECT_EQ(o.engine.Value(GateOn), 1);
    EXPECT_TRUE(Lit(o.panel.View().Window(), L::kGateOnButton));
    EXPECT_EQ(o.heard.lines, (std::vector<std::string>{"begin 6", "6=1", "end"}));
}

// The Key box offers Self and the side-chain only.
TEST(EnginePanel, KeySourceIsSelfOrTheSideChain) {
    Open o;
    o.Choose(L::kKeyBox, 5100 + 1);
    const auto menus = pl::hooks::MenusSeen();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 2u);
    EXPECT_EQ(menus[0].items[0].text, "Self");
    EXPECT_EQ(menus[0].items[1].text, "Side-chain");
    EXPECT_EQ(o.engine.Value(kParamKeySource), kKeySideChain);
}

// Find Peaks belongs to the original host: a notice says so, nothing runs.
TEST(EnginePanel, OriginalHostCommandsGiveANotice) {
    Open o;
    pl::hooks::ScriptMenuChoice(5016);  // Find Peaks
    Click(o.panel.View().Window(), L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
    PumpFor(20);
    ASSERT_NE(o.panel.View().NoticeWindow(), 0u);
    EXPECT_NE(std::string(EnginePanel::NoticeFor(PanelCommand::kFindPeaks)).find("Find Peaks"), std::string::npos);
}

namespace {

// What a test leaves behind, counted by the headless layer.
struct Live {
    int32_t windows = pl::hooks::LiveWindows();
    int32_t objects = pl::hooks::LiveDrawingObjects();
    int32_t contexts = pl::hooks::LiveContexts();
    int32_t classes = pl::hooks::RegisteredClasses();
    int32_t timers = pl::hooks::LiveTimers();
    int32_t menus = pl::hooks::LiveMenus();
    bool operator==(const Live&) const = default;
};

// The value box's text rectangle as the panel window shows it, pixel by pixel.
std::vector<pl::Color> BoxPixels(pl::Wnd w, int32_t box) {
    const L::Box& t = L::kBoxes[box].text;
    std::vector<pl::Color> px;
    for (int32_t y = t.top; y <= t.bottom; ++y)
        for (int32_t x = t.left; x <= t.right; ++x) px.push_back(pl::hooks::ReadPixel(w, x, y));
    return px;
}

bool TwoPanelDragging(void* panel) { return static_cast<Panel*>(panel)->State().drag.dragging == 1; }

struct ValueReached {
    const Engine* engine;
    int32_t param, want;
    static bool Done(void* a) {
        const ValueReached& r = *static_cast<const ValueReached*>(a);
        return r.engine->Value(r.param) >= r.want;
    }
};

bool NoticeGone(void* panel) { return static_cast<Panel*>(panel)->NoticeWindow() == 0; }

}  // namespace

// Two panels over two Engines: each draws its own Engine's values, an edit
// on one reaches only its Engine and its format, and closing them in either
// order (one by its close bar) leaves the other working and nothing behind.
TEST(EnginePanels, TwoAtOnceEachWithItsOwnState) {
    for (bool firstGoesFirst : {true, false}) {
        const Live before;
        auto a =
            std::make_unique<Open>(std::initializer_list<std::pair<int32_t, int32_t>>{{GateOn, 1}, {OutLevel, 290}});
        auto b =
            std::make_unique<Open>(std::initializer_list<std::pair<int32_t, int32_t>>{{GateOn, 0}, {OutLevel, 100}});
        const pl::Wnd wa = a->panel.View().Window(), wb = b->panel.View().Window();
        ASSERT_NE(wa, 0u);
        ASSERT_NE(wb, 0u);
        ASSERT_NE(wa, wb);
        EXPECT_TRUE(Lit(wa, L::kGateOnButton));
        EXPECT_FALSE(Lit(wb, L::kGateOnButton));
        EXPECT_NE(BoxPixels(wa, L::kOutLevelBox), BoxPixels(wb, L::kOutLevelBox)) << "each shows its own Out Level";

        // A button on b, a list choice on a: each reaches its own Engine only.
        const std::vector<pl::Color> aOut = BoxPixels(wa, L::kOutLevelBox);
        const L::Box& gate = L::kButtons[L::kGateOnButton].hit;
        Click(wb, gate.left + 2, gate.top + 2);
        EXPECT_EQ(b->engine.Value(GateOn), 1);
        EXPECT_EQ(a->engine.Value(GateOn), 1);
        EXPECT_TRUE(Lit(wb, L::kGateOnButton));
        EXPECT_TRUE(a->heard.lines.empty());
        a->Choose(L::kOutLevelBox, 5100 + 200);
        EXPECT_EQ(a->engine.Value(OutLevel), 200);
        EXPECT_EQ(b->engine.Value(OutLevel), 100);
        EXPECT_NE(BoxPixels(wa, L::kOutLevelBox), aOut) << "a redrew its box";
        EXPECT_EQ(b->heard.lines, (std::vector<std::string>{"begin 6", "6=1", "end"}));

        // One goes by its close bar, the other keeps working, then goes too.
        std::unique_ptr<Open>& first = firstGoesFirst ? a : b;
        std::unique_ptr<Open>& second = firstGoesFirst ? b : a;
        const pl::Wnd firstWindow = first->panel.View().Window();
        const pl::Wnd secondWindow = second->panel.View().Window();
        Click(firstWindow, L::kCloseButton.left + 2, L::kCloseButton.top + 2);
        EXPECT_FALSE(first->panel.View().IsOpen());
        EXPECT_FALSE(pl::IsWindow(firstWindow));
        first.reset();
        ASSERT_TRUE(second->panel.View().IsOpen());
        const int32_t compOn = second->engine.Value(CompOn);
        const L::Box& comp = L::kButtons[L::kCompOnButton].hit;
        Click(secondWindow, comp.left + 2, comp.top + 2);
        EXPECT_EQ(second->engine.Value(CompOn), 1 - compOn);
        EXPECT_EQ(Lit(secondWindow, L::kCompOnButton), compOn == 0);
        second.reset();
        EXPECT_TRUE(Live{} == before) << (firstGoesFirst ? "a closed first" : "b closed first");
    }
}

// Click and hold on a value box of a panel that runs from the host's loop:
// a button-up before the hold timer steps once, a longer hold becomes a drag
// that the panel's own timer ticks, and the list's choice comes back as a
// command. None of it waits or pumps inside a window procedure, and no timer
// is left running.
TEST(EnginePanels, EventDrivenGesturesNeverWait) {
    Open o({{GateAttack, 10}, {CompAttack, 20}});
    Panel& view = o.panel.View();
    const pl::Wnd w = view.Window();
    const uint64_t nested = pl::hooks::NestedWaits();
    const int32_t timers = pl::hooks::LiveTimers();

    // A click on Gate Attack's right half, above the middle: one step up.
    Click(w, 100, 27);
    EXPECT_EQ(o.engine.Value(GateAttack), 11);
    EXPECT_FALSE(TwoPanelDragging(&view));
    EXPECT_EQ(pl::hooks::LiveTimers(), timers) << "the button-up ended the hold timer";
    const std::string gate = std::to_string(GateAttack), comp = std::to_string(CompAttack);
    EXPECT_EQ(o.heard.lines, (std::vector<std::string>{"begin " + gate, gate + "=11", "end"}));

    // Held: the hold timer starts a drag, the drag timer's ticks raise Comp
    // Attack with the lever at the top of its column, the button-up ends it.
    o.heard.lines.clear();
    const L::Box& attack = L::kBoxes[L::kCompAttackBox].text;
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, attack.right - 3, attack.top + 7);
    ASSERT_TRUE(pl::hooks::PumpUntil(TwoPanelDragging, &view, 2000));
    pl::Point top{attack.right, attack.top};
    pl::ClientToScreen(w, &top);
    pl::hooks::SetCursorPos(top.x, top.y);
    ValueReached risen{&o.engine, CompAttack, 30};
    ASSERT_TRUE(pl::hooks::PumpUntil(ValueReached::Done, &risen, 2000));
    pl::hooks::InjectMouse(w, pl::kWmLButtonUp, attack.right, attack.top);
    PumpFor(30);
    EXPECT_FALSE(TwoPanelDragging(&view));
    const int32_t dragged = o.engine.Value(CompAttack);
    PumpFor(200);
    EXPECT_EQ(o.engine.Value(CompAttack), dragged) << "no tick after the drag";
    EXPECT_EQ(pl::hooks::LiveTimers(), timers);
    ASSERT_GE(o.heard.lines.size(), 4u);
    EXPECT_EQ(o.heard.lines.front(), "begin " + comp);
    EXPECT_EQ(o.heard.lines[1], comp + "=25") << "a tick moves by half the lever's distance";
    EXPECT_EQ(o.heard.lines.back(), "end");

    // The value list: tracked without returning its choice, owned by the
    // panel window; the choice arrives as the window's command.
    pl::hooks::ClearMenus();
    o.Choose(L::kGateAttackBox, 5100 + 40);
    const auto menus = pl::hooks::MenusSeen();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].flags & pl::kTpmReturnCmd, 0u);
    EXPECT_EQ(menus[0].owner, w);
    EXPECT_EQ(o.engine.Value(GateAttack), 40);
    // Dismissed: nothing changes, nothing is heard.
    o.heard.lines.clear();
    o.Choose(L::kGateAttackBox, 0);
    EXPECT_EQ(o.engine.Value(GateAttack), 40);
    EXPECT_TRUE(o.heard.lines.empty());

    EXPECT_EQ(pl::hooks::NestedWaits(), nested) << "a gesture waited or pumped inside the window procedure";
}

// The same click on a modal panel over the same kind of host waits for its
// button-up inside the window procedure: the count above sees such a wait.
TEST(EnginePanels, AModalPanelsWaitIsCounted) {
    Open o({{GateAttack, 10}});
    o.panel.View().Close();
    Panel modal(o.panel, PanelMode::kModal);
    modal.Open(0, 0);
    PumpFor(20);
    const uint64_t nested = pl::hooks::NestedWaits();
    Click(modal.Window(), 100, 27);
    EXPECT_EQ(o.engine.Value(GateAttack), 11);
    EXPECT_GT(pl::hooks::NestedWaits(), nested);
}

// A tick at a distance from the anchor moves by half the distance; the
// slowest speeds (steps of 1 and 2) let every other tick pass instead of
// sleeping.
TEST(EnginePanels, DragTicksAtHalfRateWhenSlow) {
    struct Case {
        int32_t dy;
        int32_t afterFirst, afterSecond;
    };
    const Case cases[] = {{-10, 5, 10}, {-2, 0, 1}, {-4, 0, 2}, {6, -3, -6}, {0, 0, 0}};
    Open o;
    Panel& view = o.panel.View();
    PanelState& st = view.State();
    const uint64_t nested = pl::hooks::NestedWaits();
    for (const Case& c : cases) {
        o.engine.Set(GateThreshold, 200, false);
        st.edit = EditState{5806, 0, 320, 320, 200, L::kBoxes[L::kGateThrshBox].text};
        st.slowTickPassed = false;
        const int32_t anchor = 127;
        st.drag = DragState{1, anchor};
        pl::Point at{109, anchor + c.dy};
        pl::ClientToScreen(view.Window(), &at);
        pl::hooks::SetCursorPos(at.x, at.y);
        view.DragStep();
        EXPECT_EQ(o.engine.Value(GateThreshold), 200 + c.afterFirst) << c.dy;
        view.DragStep();
        EXPECT_EQ(o.engine.Value(GateThreshold), 200 + c.afterSecond) << c.dy;
    }
    st.drag = DragState{};
    EXPECT_EQ(pl::hooks::NestedWaits(), nested) << "no tick sleeps";
}

// The About window and the notices of a panel run from the host's loop:
// About opens and returns, the next press closes it and does nothing else; a
// timed notice goes by its own timer; a message box is a notice that stays.
TEST(EnginePanels, AboutAndNoticesWithoutALoop) {
    Open o({{GateOn, 0}, {KeyEqHiOn, 0}});
    Panel& view = o.panel.View();
    const pl::Wnd w = view.Window();
    const uint64_t nested = pl::hooks::NestedWaits();
    // Each press would switch something at once if it reached the panel:
    // Gate On (left), Eq Hi's switch (right).
    const L::Box& gate = L::kButtons[L::kGateOnButton].hit;
    const L::Box& eqHi = L::kBoxes[L::kEqHiBox].text;
    struct Press {
        uint32_t msg;
        int32_t x, y;
    };
    for (Press press : {Press{pl::kWmLButtonDown, gate.left + 2, gate.top + 2},
                        Press{pl::kWmRButtonDown, eqHi.left + 3, eqHi.top + 3}, Press{pl::kWmKeyDown, 0, 0}}) {
        pl::hooks::ScriptMenuChoice(5020);  // About
        Click(w, L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
        const pl::Wnd about = view.AboutWindow();
        ASSERT_NE(about, 0u) << "About is open once the command has returned";
        if (press.msg == pl::kWmKeyDown)
            pl::hooks::InjectKey(about, 27);
        else
            pl::hooks::InjectMouse(w, press.msg, press.x, press.y);
        PumpFor(30);
        EXPECT_EQ(view.AboutWindow(), 0u) << press.msg;
        EXPECT_FALSE(pl::IsWindow(about)) << press.msg;
        EXPECT_EQ(o.engine.Value(GateOn), 0) << press.msg << ": the press did nothing else";
        EXPECT_EQ(o.engine.Value(KeyEqHiOn), 0) << press.msg << ": the press did nothing else";
    }

    view.ShowPanelNotice("Timed", 60);
    EXPECT_NE(view.NoticeWindow(), 0u) << "shown, and the call returned";
    EXPECT_TRUE(pl::hooks::PumpUntil(NoticeGone, &view, 2000));

    EXPECT_EQ(o.panel.MessageBox("The Preset Could Not Be Saved!", "ERROR!", kMbError), pl::kIdOk);
    const pl::Wnd notice = view.NoticeWindow();
    ASSERT_NE(notice, 0u);
    PumpFor(150);
    EXPECT_EQ(view.NoticeWindow(), notice) << "a message box's notice stays";
    EXPECT_EQ(pl::hooks::NestedWaits(), nested);
}
