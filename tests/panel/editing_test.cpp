// Editing on the panel through injected input: the box click, the step, the
// drag and its speeds, the value list, the coupled boxes, the right-click
// switches and the buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/level_lines.h"
#include "host/prefs.h"
#include "host/table.h"
#include "host/workers.h"
#include "panel/panel_internal.h"
#include "params/derive.h"
#include "params/labels.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;
namespace L = qv::layout;
using qv::g_slot;

namespace {

// A panel open on one assignment, with the calls of the opening forgotten.
struct ShownPanel {
    TestHost h;
    int32_t slot;
    explicit ShownPanel(const HostOptions& o = HostOptions(), int32_t channel = 4) : h(o) {
        slot = h.Create(channel);
        ShowPanel(h, slot, channel);
        h.ClearCalls();
    }
    pl::Wnd W() const { return qv::PanelWindow(); }
    qv::SharedInt& P(int32_t param) { return g_slot[slot].LiveParams.v[param]; }
    qv::SharedInt& Base(int32_t param) { return g_slot[slot].BaseParams.v[param]; }
    // Opens the box's list (left half of its text) with `choice` scripted (0: none).
    void Choose(int32_t box, uint32_t choice) {
        pl::hooks::ScriptMenuChoice(choice);
        const L::Box& t = L::kBoxes[box].text;
        Click(t.left + 2, t.top + 5);
    }
    std::string Text(int32_t param) { return qv::BoxText(g_slot[slot].LiveParams, param, qv::g_prefs.showLimitInDb); }
};

int32_t Checked(const pl::hooks::MenuSeen& m, std::vector<uint32_t>* ids = nullptr) {
    int32_t n = 0;
    for (const auto& i : m.items)
        if (i.flags & pl::kMfChecked) {
            ++n;
            if (ids) ids->push_back(i.id);
        }
    return n;
}

}  // namespace

// The left half of the text rectangle opens the list, the right half steps:
// Gate Attack's text runs from 56 to 108, so 82 is the last list pixel.
TEST(BoxClick, ListOrStepAtTheMiddle) {
    struct Case {
        int32_t x;
        bool list;
    };
    for (Case c : {Case{82, true}, Case{83, false}, Case{56, true}, Case{118, false}}) {
        ShownPanel p;
        p.P(qv::GateAttack) = 10;
        pl::hooks::ClearMenus();
        Click(c.x, 27);
        EXPECT_EQ(pl::hooks::MenusSeen().size(), c.list ? 1u : 0u) << c.x;
        EXPECT_EQ(p.P(qv::GateAttack), c.list ? 10 : 11) << c.x;
        EXPECT_EQ(Count(p.h, qv::kCmdPopupOpening), c.list ? 1 : 0) << "PopupOpening";
        EXPECT_EQ(Count(p.h, qv::kCmdPopupClosed), c.list ? 1 : 0) << "PopupClosed";
    }
}

// A click above the middle (y 28 of 18..38) raises, at or below it lowers;
// a value at its limit is still applied: recorded and reported.
TEST(BoxClick, StepUpDownAndClampStillRecorded) {
    struct Case {
        int32_t y, from, want;
    };
    for (Case c : {Case{27, 0, 1}, Case{28, 5, 4}, Case{28, 0, 0}, Case{18, 120, 120}}) {
        ShownPanel p;
        p.h.Set(qv::kRecLinkMode, 1);
        p.P(qv::GateAttack) = c.from;
        p.Base(qv::GateAttack) = 77;  // shows that the record was written
        Click(100, c.y);
        EXPECT_EQ(p.P(qv::GateAttack), c.want) << c.y << " from " << c.from;
        EXPECT_EQ(p.Base(qv::GateAttack), c.want);
        ASSERT_EQ(Count(p.h, qv::kCmdLinkEdit), 1) << "LinkEdit";
        for (const HostCall& call : p.h.calls)
            if (call.code == qv::kCmdLinkEdit) {
                EXPECT_EQ(call.Word(qv::LinkEditBlock::kParam), qv::GateAttack);
                EXPECT_EQ(call.Word(qv::LinkEditBlock::kValue), c.want);
            }
        EXPECT_EQ(qv::OriginalPanel().State().edit.EditId, 0) << "the click path ends idle";
        EXPECT_EQ(Count(p.h, qv::kCmdParamsEdited), 0) << "a click sends no ParamsEdited";
    }
}

// A step goes by its own press: a right click served while the step waits
// for its button-up, far below the box, leaves the direction as it was.
TEST(BoxClick, StepGoesByItsOwnPress) {
    ShownPanel p;
    p.P(qv::GateAttack) = 10;
    pl::hooks::InjectMouse(p.W(), pl::kWmLButtonDown, 100, 27);   // above Gate Attack's middle: up
    pl::hooks::InjectMouse(p.W(), pl::kWmRButtonDown, 300, 190);  // the face, below everything
    pl::hooks::InjectMouse(p.W(), pl::kWmLButtonUp, 100, 27);
    PumpFor(50);
    EXPECT_EQ(Count(p.h, 19u), 1) << "the right click was served during the wait";
    EXPECT_EQ(p.P(qv::GateAttack), 11);
}

// One tick of the drag at a distance from the anchor: half the distance,
// doubled with Shift; steps of 1 and 2 wait one more tick first.
TEST(Drag, TickSpeeds) {
    struct Case {
        int32_t dy;  // cursor below (+) or above (-) the anchor
        bool shift;
        int32_t change;
        bool slow;
    };
    const Case cases[] = {{-1, false, 0, false},  {-2, false, 1, true},   {-3, false, 1, true}, {-10, false, 5, false},
                          {-10, true, 10, false}, {10, false, -5, false}, {-2, true, 2, true},  {0, false, 0, false}};
    ShownPanel p;
    for (const Case& c : cases) {
        p.P(qv::GateThreshold) = 200;
        qv::OriginalPanel().State().edit = qv::EditState{5806, 0, 320, 320, 200, L::kBoxes[L::kGateThrshBox].text};
        int32_t anchor = 127;
        qv::OriginalPanel().State().drag = qv::DragState{1, anchor};
        pl::Point at{109, anchor + c.dy};
        pl::ClientToScreen(p.W(), &at);
        pl::hooks::SetCursorPos(at.x, at.y);
        pl::hooks::SetShift(c.shift);
        auto t0 = std::chrono::steady_clock::now();
        qv::DragStep();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(p.P(qv::GateThreshold), 200 + c.change) << c.dy << (c.shift ? " shift" : "");
        if (c.slow) {
            EXPECT_GE(ms, 75) << c.dy << ": the slow speeds wait a tick";
        }
    }
    qv::OriginalPanel().State().drag = qv::DragState{};
    pl::hooks::SetShift(false);
}

// Held past 200 ms the click becomes a drag: the cursor is hidden, set on
// the box's right edge and held to that one-pixel column; a right click puts
// the default back and ends the drag, and the button-up sends nothing more.
TEST(Drag, HoldConfineMoveAndRightClickReset) {
    ShownPanel p;
    p.P(qv::GateRelease) = 10;
    uint32_t ticks = qv::DragTickCount();
    pl::hooks::InjectMouse(p.W(), pl::kWmLButtonDown, 100, 55);  // Gate Rel, above its middle (61)
    ASSERT_TRUE(pl::hooks::PumpUntil(Dragging, nullptr, 2000));
    pl::Rect clip;
    ASSERT_TRUE(pl::hooks::CursorClip(&clip));
    pl::Point tl{109, 51};
    pl::ClientToScreen(p.W(), &tl);
    EXPECT_EQ(clip.left, tl.x);
    EXPECT_EQ(clip.right, tl.x + 1);
    EXPECT_EQ(clip.top, tl.y);
    EXPECT_EQ(clip.bottom, tl.y + 21);
    int32_t cx, cy;
    pl::GetCursorPos(&cx, &cy);
    EXPECT_EQ(cx, tl.x);
    EXPECT_EQ(cy, tl.y + 10) << "on the edit rectangle's middle";
    EXPECT_EQ(pl::hooks::CursorShowCount(), 0) << "hidden and shown again";
    EXPECT_STREQ(pl::hooks::CursorName(), "PlusMinusCursor");
    EXPECT_EQ(pl::hooks::MouseLeaveTracked(), p.W());
    // The user pushes the lever up; the cursor stays inside its column.
    pl::hooks::SetCursorPos(tl.x + 40, tl.y - 30);
    pl::GetCursorPos(&cx, &cy);
    EXPECT_EQ(cx, tl.x);
    EXPECT_EQ(cy, tl.y);
    struct Risen {
        qv::SharedInt* v;
        static bool Done(void* a) { return *static_cast<Risen*>(a)->v >= 20; }
    } risen{&p.P(qv::GateRelease)};
    EXPECT_TRUE(pl::hooks::PumpUntil(Risen::Done, &risen, 2000)) << "5 per tick";
    EXPECT_GT(qv::DragTickCount(), ticks);
    EXPECT_EQ(qv::LevelLinesShowing(), 0) << "Gate Rel is no level";

    pl::hooks::InjectMouse(p.W(), pl::kWmRButtonDown, 100, 55);
    PumpFor(20);
    EXPECT_EQ(qv::OriginalPanel().State().drag.dragging, 0);
    EXPECT_EQ(p.P(qv::GateRelease), 48) << ".500, the default";
    EXPECT_FALSE(pl::hooks::CursorClip(&clip));
    pl::hooks::InjectMouse(p.W(), pl::kWmLButtonUp, 100, 55);
    PumpFor(200);  // the drag thread takes its last tick
    EXPECT_EQ(Count(p.h, qv::kCmdParamsEdited), 0) << "no ParamsEdited after a right-click reset";
    EXPECT_EQ(Count(p.h, qv::kCmdPanelRightClick) + Count(p.h, qv::kCmdPanelRightClickPlaying), 0)
        << "the right click was the drag's";
    EXPECT_EQ(p.P(qv::GateRelease), 48);
}

// A drag ended by the button-up (or the mouse leaving) frees the cursor and
// sends ParamsEdited once.
TEST(Drag, ButtonUpOrLeaveEndsTheDrag) {
    for (uint32_t end : {pl::kWmLButtonUp, pl::kWmMouseLeave}) {
        ShownPanel p;
        p.h.viewA.window = p.h.MakeWaveView();
        p.h.viewB.window = p.h.MakeWaveView();
        p.h.answerWaveViews = true;
        p.P(qv::CompThreshold) = 200;
        qv::FullRefresh(p.slot);
        pl::hooks::InjectMouse(p.W(), pl::kWmLButtonDown, 230, 120);  // Comp Thrsh, a level box
        ASSERT_TRUE(pl::hooks::PumpUntil(Dragging, nullptr, 2000));
        EXPECT_EQ(qv::LevelLinesShowing(), 1);
        pl::hooks::InjectMouse(p.W(), end, 230, 120);
        PumpFor(200);
        EXPECT_EQ(qv::OriginalPanel().State().drag.dragging, 0);
        EXPECT_EQ(Count(p.h, qv::kCmdParamsEdited), 1) << end;
        EXPECT_FALSE(pl::hooks::CursorClip(nullptr));
        EXPECT_STREQ(pl::hooks::CursorName(), "IDC_ARROW");
        EXPECT_EQ(qv::LevelLinesShowing(), 0);
    }
}

// Out Level's list: every second value on a narrow screen (201 items in 7
// columns of 30), every value on a wide one (401 in 14); 320 is the default.
TEST(ValueList, OutLevelColumnsAndDefault) {
    struct Case {
        int32_t screen;
        size_t items;
        int32_t columns, stride;
    };
    for (Case c : {Case{800, 201, 7, 2}, Case{1023, 201, 7, 2}, Case{1024, 401, 14, 1}}) {
        ShownPanel p(Screen(c.screen));
        p.P(qv::OutLevel) = 300;
        uint32_t choice = 5100 + 200;  // value 200, on both lists
        p.Choose(L::kOutLevelBox, choice);
        auto menus = pl::hooks::MenusSeen();
        ASSERT_EQ(menus.size(), 1u);
        const auto& m = menus[0];
        ASSERT_EQ(m.items.size(), c.items) << c.screen;
        int32_t columns = 1, defaults = 0;
        for (size_t i = 0; i < m.items.size(); ++i) {
            const auto& it = m.items[i];
            if (it.flags & pl::kMfMenuBarBreak) {
                ++columns;
                EXPECT_EQ(i % 30, 0u);
            }
            int32_t v = static_cast<int32_t>(i) * c.stride;
            EXPECT_EQ(it.id, 5100u + static_cast<uint32_t>(v));
            EXPECT_EQ(it.text, qv::LabelText(qv::kLabelOutLevel, v));
            if (it.isDefault) {
                ++defaults;
                EXPECT_EQ(v, 320);
            }
        }
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(defaults, 1);
        std::vector<uint32_t> checked;
        EXPECT_EQ(Checked(m, &checked), 1);
        EXPECT_EQ(checked[0], 5100u + 300u);
        EXPECT_EQ(m.flags, pl::kTpmReturnCmd | pl::kTpmNoNotify | pl::kTpmRightButton);
        EXPECT_NE(m.owner, p.W()) << "a hidden owner window of its own";
        EXPECT_FALSE(pl::IsWindow(m.owner)) << "and it is gone";
        EXPECT_EQ(pl::hooks::LiveMenus(), 0);
        EXPECT_EQ(p.P(qv::OutLevel), 200);
    }
}

// The channel keys are greyed for an assignment that is not on an input
// channel, and a greyed item cannot be chosen.
TEST(ValueList, KeyItemsGreyedOffInputChannels) {
    struct Case {
        int32_t channel;  // host channel; inputs are identities up to 16
        int32_t greyed;
    };
    for (Case c : {Case{4, 0}, Case{15, 0}, Case{16, 72}, Case{30, 72}}) {
        ShownPanel p(HostOptions(), c.channel);
        p.Choose(L::kKeyBox, 5100 + 5);  // "Chn 3"
        auto m = pl::hooks::MenusSeen().at(0);
        ASSERT_EQ(m.items.size(), 75u);
        int32_t greyed = 0;
        for (size_t i = 0; i < m.items.size(); ++i)
            if (m.items[i].flags & pl::kMfGrayed) {
                ++greyed;
                EXPECT_GE(i, 3u);
                EXPECT_TRUE(m.items[i].flags & pl::kMfDisabled);
            }
        EXPECT_EQ(greyed, c.greyed) << c.channel;
        EXPECT_EQ(g_slot[p.slot].KeySource, c.greyed ? 0 : 5);
    }
}

// Eq Hi shows "Off" while its band is off: "Off" and the frequency are both marked.
TEST(ValueList, EqHiDoubleMarkWhileOff) {
    ShownPanel p;
    p.P(qv::KeyEqHiOn) = 0;
    p.P(qv::KeyEqHi) = 193;
    p.Choose(L::kEqHiBox, 0);
    std::vector<uint32_t> checked;
    EXPECT_EQ(Checked(pl::hooks::MenusSeen().at(0), &checked), 2);
    EXPECT_EQ(checked, (std::vector<uint32_t>{5100u, 5100u + 193u}));
    EXPECT_EQ(pl::hooks::MenusSeen().at(0).items[193].text, "10.0 k");
    EXPECT_EQ(p.P(qv::KeyEqHiOn), 0) << "nothing chosen, nothing changed";
}

// With Shift the two corners move by the same difference, within 0..243,
// and each band's switch follows its value.
TEST(ApplyEdit, ShiftLinkedEqCorners) {
    struct Case {
        int32_t box, from, to, otherFrom, otherWant;
        bool shift;
    };
    const Case cases[] = {
        {L::kEqHiBox, 193, 200, 13, 20, true},  {L::kEqHiBox, 193, 200, 240, 243, true},
        {L::kEqHiBox, 193, 200, 13, 13, false}, {L::kEqLoBox, 13, 3, 193, 183, true},
        {L::kEqLoBox, 20, 0, 10, 0, true},  // both corners to Off
    };
    for (const Case& c : cases) {
        ShownPanel p;
        bool hi = c.box == L::kEqHiBox;
        int32_t self = hi ? qv::KeyEqHi : qv::KeyEqLo, other = hi ? qv::KeyEqLo : qv::KeyEqHi;
        int32_t selfOn = hi ? qv::KeyEqHiOn : qv::KeyEqLoOn, otherOn = hi ? qv::KeyEqLoOn : qv::KeyEqHiOn;
        p.P(self) = c.from;
        p.P(other) = c.otherFrom;
        p.P(otherOn) = 1;
        p.Base(other) = -1;
        pl::hooks::SetShift(c.shift);
        p.Choose(c.box, 5100 + static_cast<uint32_t>(c.to));
        pl::hooks::SetShift(false);
        EXPECT_EQ(p.P(self), c.to);
        EXPECT_EQ(p.P(selfOn), c.to != 0 ? 1 : 0);
        EXPECT_EQ(p.P(other), c.otherWant) << c.from << "->" << c.to;
        EXPECT_EQ(p.P(otherOn), c.otherWant != 0 ? 1 : 0);
        EXPECT_EQ(p.Base(other), c.shift ? c.otherWant : -1) << "recorded under its own slot";
    }
}

// Choosing 0 for Pk Limit switches the limiter and Normalize off; a Normalize
// level switches the limiter on, raising a 0 limit to 100.
// A drag computes its value for the box it started on; a press on another
// box meanwhile makes that box the edited one. The value never leaves the
// edited box's range (Gate Attack has 121 rows; 320 read past its table).
TEST(ApplyEdit, ValueStaysWithinTheEditedBox) {
    ShownPanel p;
    qv::OriginalPanel().State().edit = qv::EditState{5800, 0, 320, 320, 320, L::kBoxes[L::kGateAttackBox].text};
    qv::OriginalPanel().State().ApplyEdit();
    EXPECT_EQ(p.P(qv::GateAttack), 120);
    qv::OriginalPanel().State().edit = qv::EditState{5816, 0, 320, 0, -7, L::kBoxes[L::kKeyBox].text};
    qv::OriginalPanel().State().ApplyEdit();
    EXPECT_EQ(g_slot[p.slot].KeySource, 0);
}

TEST(ApplyEdit, LimiterCoupling) {
    {
        ShownPanel p;
        p.P(qv::PkLimitOn) = 1;
        p.P(qv::NormalizeOn) = 1;
        p.P(qv::PkLimit) = 90;
        p.Choose(L::kPkLimitBox, 5100);
        EXPECT_EQ(p.P(qv::PkLimitOn), 0);
        EXPECT_EQ(p.P(qv::NormalizeOn), 0);
        EXPECT_EQ(p.Text(qv::PkLimit), "Off");
        EXPECT_EQ(p.Text(qv::Normalize), "Off");
        EXPECT_EQ(p.Base(qv::NormalizeOn), 0);
    }
    {
        ShownPanel p;
        p.P(qv::PkLimitOn) = 0;
        p.P(qv::PkLimit) = 0;
        p.P(qv::NormalizeOn) = 0;
        p.Choose(L::kNormalizeBox, 5100 + 50);
        EXPECT_EQ(p.P(qv::Normalize), 50);
        EXPECT_EQ(p.P(qv::NormalizeOn), 1);
        EXPECT_EQ(p.P(qv::PkLimitOn), 1);
        EXPECT_EQ(p.P(qv::PkLimit), 100);
        EXPECT_EQ(p.Base(qv::PkLimit), 100);
    }
}

// On a live-mix host Pk Limit and Normalize answer every click with the TOV
// message and change nothing; nothing else is sent.
TEST(LiveMix, LimiterBoxesRefused) {
    ShownPanel p;
    p.h.Set(qv::kRecLiveMixHost, 1);
    p.P(qv::PkLimitOn) = 1;
    const L::Box& pk = L::kBoxes[L::kPkLimitBox].text;
    const L::Box& nz = L::kBoxes[L::kNormalizeBox].text;
    RightClick(pk.left + 5, pk.top + 5);
    Click(pk.left + 2, pk.top + 5);
    Click(nz.right - 2, nz.top + 5);
    EXPECT_EQ(p.h.Codes(),
              (std::vector<uint32_t>{qv::kCmdShowMessageBox, qv::kCmdShowMessageBox, qv::kCmdShowMessageBox}));
    for (const HostCall& c : p.h.calls) {
        EXPECT_EQ(c.text, "This Function Not Available In TOV!");
        EXPECT_EQ(c.caption, "WARNING!");
    }
    EXPECT_TRUE(pl::hooks::MenusSeen().empty());
    EXPECT_EQ(p.P(qv::PkLimitOn), 1);
}

// Right clicks: the four switches, and elsewhere the host's own right click.
TEST(RightClick, SwitchesAndTheHostsClick) {
    ShownPanel p;
    const L::Box& send = L::kBoxes[L::kSendBox].text;
    for (int32_t t : {0, 1}) {
        qv::g_table.TransportState = t;
        p.h.ClearCalls();
        RightClick(send.left + 3, send.top + 3);
        EXPECT_EQ(p.h.Codes(),
                  std::vector<uint32_t>{t == 1 ? qv::kCmdPanelRightClickPlaying : qv::kCmdPanelRightClick});
    }
    qv::g_table.TransportState = 0;

    p.P(qv::PkLimitOn) = 1;
    p.P(qv::NormalizeOn) = 1;
    p.P(qv::PkLimit) = 0;
    const L::Box& pk = L::kBoxes[L::kPkLimitBox].text;
    p.h.ClearCalls();
    RightClick(pk.left + 3, pk.top + 3);
    EXPECT_EQ(p.P(qv::PkLimitOn), 0);
    EXPECT_EQ(p.P(qv::NormalizeOn), 0) << "Normalize goes with the limiter";
    RightClick(pk.left + 3, pk.top + 3);
    EXPECT_EQ(p.P(qv::PkLimitOn), 1);
    EXPECT_EQ(p.P(qv::PkLimit), 100) << "a 0 limit comes back at 100";
    EXPECT_EQ(Count(p.h, qv::kCmdParamsEdited), 2);

    const L::Box& lo = L::kBoxes[L::kEqLoBox].text;
    int32_t before = p.P(qv::KeyEqLoOn);
    RightClick(lo.left + 3, lo.top + 3);
    EXPECT_EQ(p.P(qv::KeyEqLoOn), before ? 0 : 1);
    EXPECT_EQ(p.P(qv::KeyEqLo), 13) << "only the switch";

    qv::g_table.TransportState = 5;  // an offline pass: taken, and nothing happens
    p.h.ClearCalls();
    RightClick(lo.left + 3, lo.top + 3);
    EXPECT_EQ(p.P(qv::KeyEqLoOn), before ? 0 : 1);
    EXPECT_TRUE(p.h.calls.empty());
    qv::g_table.TransportState = 0;
}

// The latch buttons: each flips its flag, lights or darkens its picture,
// records and reports; Key Listen tells the host which channel listens.
TEST(Buttons, TogglesAndKeyListen) {
    ShownPanel p;
    const L::ButtonPlace& gate = L::kButtons[L::kGateOnButton];
    int32_t was = p.P(qv::GateOn);
    Click(gate.hit.left + 3, gate.hit.top + 3);
    EXPECT_EQ(p.P(qv::GateOn), was ? 0 : 1);
    EXPECT_EQ(p.Base(qv::GateOn), was ? 0 : 1);
    EXPECT_EQ(PanelShowsPicture(gate.resource,
                                {gate.picture.left, gate.picture.top, gate.picture.left + 20, gate.picture.top + 20}),
              !was);
    EXPECT_EQ(p.h.Codes(), std::vector<uint32_t>{qv::kCmdParamsEdited});

    const L::ButtonPlace& kl = L::kButtons[L::kKeyListenButton];
    for (int32_t want : {1, 0}) {
        p.h.ClearCalls();
        Click(kl.hit.left + 3, kl.hit.top + 3);
        EXPECT_EQ(g_slot[p.slot].KeyListen, want);
        EXPECT_EQ(p.h.Get(qv::kRecListenChannel), 4);
        ASSERT_EQ(p.h.Codes(), (std::vector<uint32_t>{qv::kCmdKeyListenSwitched, qv::kCmdParamsEdited}));
        EXPECT_EQ(p.h.calls[0].lParam, want);
    }
    qv::g_table.TransportState = 5;
    p.h.ClearCalls();
    Click(gate.hit.left + 3, gate.hit.top + 3);
    EXPECT_TRUE(p.h.calls.empty()) << "buttons rest during an offline pass";
    qv::g_table.TransportState = 0;
}

// The click that closes a menu never reaches the panel: the mouse messages
// queued meanwhile are drained before the list's value is applied.
TEST(ValueList, ClosingClickIsDrained) {
    ShownPanel p;
    int32_t gate = p.P(qv::GateOn);
    pl::hooks::SetMenuChooser(
        [](const pl::hooks::MenuSeen&, void*) -> uint32_t {
            const L::Box& hit = L::kButtons[L::kGateOnButton].hit;
            pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmLButtonDown, hit.left + 3, hit.top + 3);
            pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmLButtonUp, hit.left + 3, hit.top + 3);
            return 5100 + 7;
        },
        nullptr);
    Click(60, 25);  // Gate Attack's list
    PumpFor(50);
    EXPECT_EQ(p.P(qv::GateAttack), 7);
    EXPECT_EQ(p.P(qv::GateOn), gate) << "the button under the closing click stayed";
    EXPECT_EQ(Count(p.h, qv::kCmdParamsEdited), 0);
}
