#include "tests/support/panel_session.h"

#include "host/table.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"

namespace qvtest {

namespace {

bool Never(void*) { return false; }

void After(void (*after)(SessionStep, void*), void* arg, SessionStep step) {
    if (after) after(step, arg);
}

// The value of the box edited by the drag under way has come up to `want`.
struct Risen {
    const qv::SharedInt* value;
    int32_t want;
    static bool Done(void* a) {
        const Risen& r = *static_cast<const Risen*>(a);
        return *r.value >= r.want;
    }
};

}  // namespace

void PumpFor(uint32_t ms) { pl::hooks::PumpUntil(Never, nullptr, ms); }

bool Dragging(void*) { return qv::OriginalPanel().State().drag.dragging == 1; }

void Click(int32_t x, int32_t y) { Click(qv::PanelWindow(), x, y); }

void Click(uint32_t window, int32_t x, int32_t y) {
    pl::hooks::InjectMouse(window, pl::kWmLButtonDown, x, y);
    pl::hooks::InjectMouse(window, pl::kWmLButtonUp, x, y);
    PumpFor(30);
}

void RightClick(int32_t x, int32_t y) {
    pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmRButtonDown, x, y);
    PumpFor(20);
}

bool EditSession(void (*after)(SessionStep, void*), void* arg) {
    namespace L = qv::layout;
    const pl::Wnd w = qv::PanelWindow();
    for (int i = 0; i < 3; ++i) Click(100, 130);
    After(after, arg, SessionStep::kThresholdStepped);
    pl::hooks::ScriptMenuChoice(5100 + 10);
    Click(175, 90);
    After(after, arg, SessionStep::kRatioChosen);
    pl::hooks::ScriptMenuChoice(5100 + 290);
    Click(445, 110);
    After(after, arg, SessionStep::kOutLevelChosen);
    // Comp Attack: held past the wait that tells a drag from a click, the
    // lever pushed to the top of its column (5 up per tick), let go once the
    // value has come up by five ticks. The next tick is 80 ms away then.
    const qv::SharedInt& attack = qv::g_slot[qv::PanelAssignmentNow()].LiveParams.v[qv::CompAttack];
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, 230, 25);
    bool dragged = pl::hooks::PumpUntil(Dragging, nullptr, 2000);
    if (dragged) {
        const int32_t highest = qv::OriginalPanel().State().edit.highest;
        Risen risen{&attack, attack + 25 < highest ? attack + 25 : highest};
        pl::Point top{226, 18};
        pl::ClientToScreen(w, &top);
        pl::hooks::SetCursorPos(top.x, top.y);
        dragged = pl::hooks::PumpUntil(Risen::Done, &risen, 2000);
    }
    pl::hooks::InjectMouse(w, pl::kWmLButtonUp, 230, 25);
    PumpFor(200);
    if (!dragged) return false;
    After(after, arg, SessionStep::kAttackDragged);
    const L::ButtonPlace& gate = L::kButtons[L::kGateOnButton];
    Click(gate.hit.left + 3, gate.hit.top + 3);
    After(after, arg, SessionStep::kGateOnPressed);
    const L::Box& hi = L::kBoxes[L::kEqHiBox].text;
    RightClick(hi.left + 3, hi.top + 3);
    After(after, arg, SessionStep::kEqHiSwitched);
    pl::hooks::ClearMenus();
    return true;
}

}  // namespace qvtest
