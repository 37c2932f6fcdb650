// Editing on the panel: the click dispatch, the value boxes (list, step,
// drag), the right-click switches, the latch buttons, and ApplyEdit, the one
// road every box change takes into the assignment. A modal panel waits for
// what follows a press where it is made; an event-driven one keeps what is
// under way in its state and goes on when the button-up, the menu's command
// or a timer arrives.
#include <cstdint>

#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "params/coupling.h"
#include "params/descriptors.h"
#include "params/labels.h"
#include "platform/platform.h"

namespace qv {
namespace {

namespace L = layout;

constexpr int32_t kFirstEditId = 5800;
constexpr const char* kTovText = "This Function Not Available In TOV!";

// Each box's edit id: two apart from 5800 in box order (the Key box's is
// KeySource's ParamNumber, 5816).
constexpr int32_t EditIdOf(int32_t box) { return kFirstEditId + 2 * box; }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void TovMessage(PanelHost& host) { host.MessageBox(kTovText, "WARNING!", kMbWarning); }

int32_t MiddleY(const L::Box& r) { return r.top + (r.bottom - r.top) / 2; }

// Takes every pending mouse message off the queue so that the click which
// closed a menu never reaches the panel; gives up after 500 ms.
void DrainMouseMessages() {
    uint32_t start = pl::TickCount();
    for (;;) {
        pl::Msg m;
        while (pl::PeekMessageRange(&m, pl::kWmMouseMove, pl::kWmMouseWheel, true)) {}
        if (pl::TickCount() - start >= 500) return;
        pl::Sleep(50);
        if (!pl::PeekMessageRange(&m, pl::kWmMouseMove, pl::kWmMouseWheel, false)) return;
    }
}

}  // namespace

// The value of the edit in progress (its box's), -1 for none. The edit id is
// read once: the drag thread comes here too, and the panel's may end the edit
// meanwhile.
int32_t PanelState::EditedParam() const {
    const int32_t id = edit.EditId;
    if (id < kFirstEditId || id >= EditIdOf(L::kBoxCount)) return -1;
    return BoxParam(static_cast<PanelBox>((id - kFirstEditId) / 2)).number;
}

// The highest value of a box: the key sources the host offers, or the value's rows.
int32_t PanelState::HighestOf(const ParamDescriptor& d) const {
    return d.number == kParamKeySource ? Host().KeySourceHighest() : d.highest;
}

// The boxes of every changed slot, each once.
void PanelState::RedrawChanged(pl::Dc into, const ChangeList& c) {
    bool drawn[L::kBoxCount] = {};
    for (int32_t i = 0; i < c.count; ++i) {
        const PanelBox box = SlotParam(c.item[i].param).box;
        if (box == kNoBox || drawn[box]) continue;
        drawn[box] = true;
        DrawValueBox(box, into, 1);
    }
}

// A modal panel tracks the list owned by a hidden window of its own and has
// the choice back at once; an event-driven one lets the menu post its choice
// to the panel window (ListChosen) and returns.
void PanelState::ShowValueList(int32_t box) {
    pl::Wnd panel = Window();
    const Instance* shown = Host().Shown();
    if (!shown) return;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    int32_t lowest = edit.lowest, highest = edit.highest, current = edit.value;
    int32_t screenWidth, screenHeight;
    Host().ScreenSize(&screenWidth, &screenHeight);
    int32_t stride = (highest > 300 && screenWidth < 1024) ? 2 : 1;
    pl::Wnd owner = panel;
    if (Modal()) {
        owner = pl::CreateWindowEx(0, kMessageClass, "", pl::kWsPopup, 0, 0, 100, 100, panel);
        if (!owner) return;
        pl::SetWindowData(owner, this);
    }
    Host().Tell(PanelNote::kPopupOpening);
    const LabelTable labels = LabelsOf(d, Host().Preferences().showLimitInDb);
    const bool keys = box == L::kKeyBox;
    const Instance& s = *shown;
    // The Eq boxes show "Off" while their band is off, so "Off" is marked as well.
    bool offMarked = (box == L::kEqHiBox && s.LiveParams.v[KeyEqHiOn] == 0) ||
                     (box == L::kEqLoBox && s.LiveParams.v[KeyEqLoOn] == 0);
    bool notOnInput = !Host().ChannelKeysAllowed();
    pl::Menu menu = pl::CreatePopupMenu();
    int32_t n = 0;
    for (int32_t v = lowest; v <= highest; v += stride, ++n) {
        uint32_t flags = pl::kMfString;
        if (n > 0 && n % 30 == 0) flags |= pl::kMfMenuBarBreak;  // columns of 30
        if (v == current || (offMarked && v == 0)) flags |= pl::kMfChecked;
        // Channel keys are for assignments on input channels only.
        if (keys && v >= 3 && notOnInput) flags |= pl::kMfGrayed | pl::kMfDisabled;
        pl::AppendMenu(menu, flags, kFirstListCommand + static_cast<uint32_t>(v - lowest),
                       keys ? Host().KeySourceText(v) : LabelText(labels, v));
        // Let the host's audio run while a long list is built.
        if (Modal() && Host().Transport() != 0) pl::Sleep(0);
    }
    pl::SetMenuDefaultItem(menu, kFirstListCommand + static_cast<uint32_t>(d.defaultValue - lowest));
    int32_t x, y;
    pl::GetCursorPos(&x, &y);
    if (!Modal()) {
        listOpen = true;
        listBox = box;
        listLowest = lowest;
        pl::TrackPopupMenu(menu, pl::kTpmRightButton, x, y, panel);
        pl::DestroyMenu(menu);
        Host().Tell(PanelNote::kPopupClosed);
        return;
    }
    uint32_t cmd = pl::TrackPopupMenu(menu, pl::kTpmReturnCmd | pl::kTpmNoNotify | pl::kTpmRightButton, x, y, owner);
    pl::DestroyWindow(owner);
    pl::DestroyMenu(menu);
    DrainMouseMessages();
    Host().Tell(PanelNote::kPopupClosed);
    if (cmd == 0 || !IsOpen()) return;  // nothing chosen, or the panel went meanwhile
    int32_t v = static_cast<int32_t>(cmd - kFirstListCommand) + lowest;
    if (v == current) return;
    edit.value = v;
    ApplyEdit();
}

// The choice of an event-driven panel's value list: the box's edit is set up
// again (another press may have come between), and the value goes in as one
// gesture; a value the box already shows changes nothing.
bool PanelState::ListChosen(uint32_t command) {
    if (command < kFirstListCommand || !listOpen) return false;
    listOpen = false;
    const Instance* s = Host().Shown();
    if (!s) return true;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(listBox));
    const int32_t v = static_cast<int32_t>(command - kFirstListCommand) + listLowest;
    if (v > HighestOf(d) || v == LiveValue(*s, d)) return true;
    edit.lowest = 0;
    edit.highest = HighestOf(d);
    edit.defaultValue = d.defaultValue;
    edit.value = v;
    edit.rect = L::kBoxes[listBox].text;
    edit.EditId = EditIdOf(listBox);
    Host().BeginGesture(d.number);
    ApplyEdit();
    Host().EndGesture();
    return true;
}

// `y`: where the press was, within the box's text rectangle. A button-up
// within 200 ms makes it a step, a longer hold a drag.
void PanelState::StepOrDrag(int32_t y) {
    pl::Wnd panel = Window();
    const L::Box r = edit.rect;
    Host().ShowLevelLines(EditedParam());
    if (!Modal()) {
        // The button-up (Proc) or the hold timer (HoldElapsed) goes on.
        pressPending = true;
        pressY = y;
        pl::SetTimer(panel, kHoldTimer, kHoldMs);
        return;
    }
    int32_t released = TimedWait(static_cast<int32_t>(kHoldMs), pl::kWmLButtonUp);
    if (!IsOpen() || Window() != panel) {
        Host().EndLevelLines();  // the panel closed under the wait
        Host().EndGesture();
        return;
    }
    if (released)
        Step(y, r);
    else
        StartDrag(r);
}

// The button came up in time: one step up or down from where it was pressed.
void PanelState::Step(int32_t y, const L::Box& r) {
    if (pressPending) {
        pressPending = false;
        pl::KillTimer(Window(), kHoldTimer);
    }
    int32_t v = edit.value + (y < MiddleY(r) ? 1 : -1);
    edit.value = Clamp(v, edit.lowest, edit.highest);
    Host().EraseViewBLines();
    ApplyEdit();  // also when the value stayed at its limit
    Host().EndLevelLines();
    edit.EditId = 0;
    Host().EndGesture();
}

void PanelState::HoldElapsed() {
    pl::KillTimer(Window(), kHoldTimer);
    if (!pressPending) return;  // a tick that came after the button-up
    pressPending = false;
    StartDrag(edit.rect);
}

void PanelState::CancelPress() {
    if (!pressPending) return;
    pressPending = false;
    pl::KillTimer(Window(), kHoldTimer);
    Host().EndLevelLines();
    edit.EditId = 0;
    Host().EndGesture();
}

// The button is held: the cursor becomes a lever on the box's right edge.
void PanelState::StartDrag(const L::Box& r) {
    pl::Wnd panel = Window();
    const int32_t mid = MiddleY(r);
    pl::ShowCursor(false);
    pl::Point at{r.right, mid};
    pl::ClientToScreen(panel, &at);
    pl::SetCursorPos(at.x, at.y);
    pl::Point tl{r.right, r.top}, br{r.right + 1, r.bottom + 1};
    pl::ClientToScreen(panel, &tl);
    pl::ClientToScreen(panel, &br);
    pl::Rect clip{tl.x, tl.y, br.x, br.y};
    pl::ClipCursor(&clip);
    pl::TrackMouseLeave(panel);
    pl::SetCursor(g_res.dragCursor);
    pl::ShowCursor(true);
    drag.anchorY = mid;
    if (!Modal()) slowTickPassed = false;
    // Stored last, with release: it announces the anchor and the edit's words
    // to the drag thread, which a resume does not always order (it may still
    // be ticking after the end of the drag before, and is then not resumed).
    drag.dragging.StoreRelease(1);
    Host().DragStarted();
    if (!Modal()) pl::SetTimer(panel, kDragTimer, kDragTickMs);  // the panel ticks itself
}

// The press at (x, y) on a box: its left half opens the value list, its
// right half steps or drags.
void PanelState::BoxClick(int32_t box, int32_t x, int32_t y) {
    int32_t t = Host().Transport();
    bool allowed;
    if (box == L::kKeyBox) {
        allowed = t == 0 || (t == 1 && Host().LiveMix());
    } else if (box == L::kPkLimitBox || box == L::kNormalizeBox) {
        if ((t == 0 || t == 1) && Host().LiveMix()) {
            TovMessage(Host());
            return;
        }
        allowed = t == 0 || t == 1;
    } else {
        allowed = t == 0 || t == 1;
    }
    const Instance* s = Host().Shown();
    if (!allowed || !s) return;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    edit.lowest = 0;
    edit.highest = HighestOf(d);
    edit.defaultValue = d.defaultValue;
    edit.value = LiveValue(*s, d);
    edit.rect = L::kBoxes[box].text;
    edit.EditId = EditIdOf(box);
    const L::Box& r = edit.rect;
    const bool list = x <= r.left + (r.right - r.left) / 2;
    if (list && !Modal()) {
        ShowValueList(box);  // the gesture comes with the choice
        return;
    }
    Host().BeginGesture(d.number);
    if (list) {
        ShowValueList(box);
        Host().EndGesture();
    } else {
        StepOrDrag(y);  // a drag's gesture ends with the drag
    }
}

void PanelState::ToggleButton(int32_t button) {
    int32_t t = Host().Transport();
    const Instance* s = Host().Shown();
    if ((t != 0 && t != 1) || !s) return;
    const ParamDescriptor& d = ButtonParam(static_cast<PanelButton>(button));
    Host().BeginGesture(d.number);
    if (d.number != kParamKeyListen) {
        const int32_t param = d.number;
        const int32_t flag = s->LiveParams.v[param] ? 0 : 1;
        Host().Edit(param, flag);
        DrawParamButton(param, flag);
        if (t == 1) Host().ClearMeter();
    } else {
        Host().SwitchKeyListen(s->KeyListen == 0);
    }
    Host().EndGesture();
    Host().EditsDone();
}

// A right click on one of the four boxes that have a switch; false when none was hit.
bool PanelState::RightClickToggle(int32_t x, int32_t y) {
    for (const ParamDescriptor& flag : kParams) {
        if (flag.text != TextRule::kFlag || flag.box == kNoBox) continue;
        if (!L::kBoxes[flag.box].text.Contains(x, y)) continue;
        int32_t t = Host().Transport();
        if (t > 1 || !Host().Shown()) return true;  // taken, and nothing happens
        bool limiter = flag.number == PkLimitOn || flag.number == NormalizeOn;
        if (limiter && Host().LiveMix()) {
            TovMessage(Host());
            return true;
        }
        Host().BeginGesture(flag.number);
        RedrawChanged(dc, Host().FlipSwitch(flag.number));
        if (limiter && t == 1) Host().ClearMeter();
        Host().EndGesture();
        Host().EditsDone();
        return true;
    }
    return false;
}

void PanelState::ApplyEdit() {
    int32_t id = edit.EditId;
    pl::Wnd w = Window();
    // Nothing to apply without an edit, a shown instance and its panel.
    if (!Host().Shown() || id < kFirstEditId || id >= EditIdOf(L::kBoxCount) || !w) return;
    const int32_t box = (id - kFirstEditId) / 2;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    // The value comes from the box being edited, but the drag thread may have
    // computed it for the box edited before (a press on another box while a
    // drag runs): it is kept within this box's own range, as the tables it
    // indexes are.
    int32_t v = Clamp(edit.value, 0, HighestOf(d));
    // The panel keeps one context of its own (host font, transparent text);
    // the drag thread draws through it too, one call at a time.
    pl::Dc into = pl::GetDC(w);
    if (!into) return;
    if (d.number == kParamKeySource) {
        Host().SetKeySource(v);
        DrawValueBox(box, into, 1);
        pl::ReleaseDC(w, into);
        return;
    }
    const ParamSet& p = Host().Shown()->LiveParams;
    const int32_t before = p.v[d.number];
    RedrawChanged(into, Host().Edit(d.number, v));
    if ((d.number == KeyEqHi || d.number == KeyEqLo) && pl::ShiftDown()) {
        // With Shift the two corners move together, by the same difference.
        const ParamDescriptor& other = SlotParam(d.number == KeyEqHi ? KeyEqLo : KeyEqHi);
        RedrawChanged(into, Host().Edit(other.number, Clamp(p.v[other.number] + (v - before), 0, other.highest)));
    }
    if (d.number == PkLimit && Host().Transport() == 1) Host().ClearMeter();
    pl::ReleaseDC(w, into);
}

void PanelState::LeftButton(pl::Wnd w, int32_t x, int32_t y) {
    // A press ends what an earlier one left waiting (an event-driven panel's).
    CancelPress();
    listOpen = false;
    if (L::kCloseButton.Contains(x, y)) {
        if (closeBarCloses) Close();
        return;
    }
    if (L::kChannelDisplay.Contains(x, y)) {
        OpenSelector();
        return;
    }
    for (int32_t b = 0; b < L::kBoxCount; ++b)
        if (L::kBoxes[b].hit.Contains(x, y)) {
            BoxClick(b, x, y);
            return;
        }
    // Buttons are tried in this order: Gate On, Rvrs, Comp On, Key Listen, ByPass.
    constexpr int32_t kButtonOrder[] = {L::kGateOnButton, L::kRvrsButton, L::kCompOnButton, L::kKeyListenButton,
                                        L::kBypassButton};
    for (int32_t b : kButtonOrder)
        if (L::kButtons[b].hit.Contains(x, y)) {
            ToggleButton(b);
            return;
        }
    if (L::kOptionsButton.Contains(x, y)) {
        ShowOptionsMenu();
        return;
    }
    // Anywhere else a modal panel is moved with the mouse, as by a title bar
    // (the system's move runs a loop of its own); where a host's event loop
    // runs the panel, the host places it.
    if (!Modal()) return;
    pl::Point p{x, y};
    pl::ClientToScreen(w, &p);
    pl::SendMessage(w, pl::kWmNcLButtonDown, pl::kHtCaption, pl::MakeLParam(p.x, p.y));
    pl::SetFocus(w);
}

void PanelState::RightButton(int32_t x, int32_t y) {
    if (drag.dragging == 1) {
        // A right click during a drag puts the default back and ends the drag
        // without ParamsEdited; the level lines stay until the button-up.
        if (!Modal()) pl::KillTimer(Window(), kDragTimer);
        drag.dragging = 0;
        Host().DragEnded();
        pl::ClipCursor(nullptr);
        pl::SetCursor(pl::ArrowCursor());
        edit.value = edit.defaultValue;
        ApplyEdit();
        Host().EndGesture();
        return;
    }
    if (RightClickToggle(x, y)) return;
    Host().Tell(Host().Transport() == 1 ? PanelNote::kRightClickPlaying : PanelNote::kRightClick);
}

void PanelState::DragStep() {
    // With acquire: the drag's start stored it last, after the anchor and the
    // edit's words read below.
    if (drag.dragging.LoadAcquire() != 1) return;
    pl::Wnd w = Window();
    if (!w) return;
    pl::Point p;
    pl::GetCursorPos(&p.x, &p.y);
    if (!pl::ScreenToClient(w, &p)) return;
    int32_t anchor = drag.anchorY;
    if (p.y == anchor) return;
    int32_t step = p.y > anchor ? (p.y - anchor) / 2 : (anchor - p.y) / 2;
    if (pl::ShiftDown()) step *= 2;
    if (step == 0) return;
    int32_t v = edit.value + (p.y > anchor ? -step : step);
    // The slowest speeds run at half rate: the drag thread sleeps one tick
    // more, an event-driven panel lets every other tick pass.
    if (Modal()) {
        if (step <= 2) {
            pl::Sleep(kDragTickMs);
            if (drag.dragging != 1) return;  // the drag ended during the sleep
        }
    } else {
        slowTickPassed = step <= 2 && !slowTickPassed;
        if (slowTickPassed) return;
    }
    edit.value = Clamp(v, edit.lowest, edit.highest);
    Host().EraseViewBLines();
    ApplyEdit();
    Host().ShowLevelLines(EditedParam());
}

}  // namespace qv
