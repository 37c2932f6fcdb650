// Editing on the panel: the click dispatch, the value boxes (list, step,
// drag), the right-click switches, the latch buttons, and ApplyEdit, the one
// road every box change takes into the assignment.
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
constexpr uint32_t kFirstListCommand = 5100;
constexpr const char* kTovText = "This Function Not Available In TOV!";

// Each box's edit id: two apart from 5800 in box order (the Key box's is
// KeySource's ParamNumber, 5816).
constexpr int32_t EditIdOf(int32_t box) { return kFirstEditId + 2 * box; }

int32_t Transport() { return Host().Transport(); }
bool LiveMix() { return Host().LiveMix(); }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The value of the edit in progress (its box's), -1 for none. The edit id is
// read once: the drag thread comes here too, and the panel's may end the edit
// meanwhile.
int32_t EditedParam() {
    const int32_t id = g_edit.EditId;
    if (id < kFirstEditId || id >= EditIdOf(L::kBoxCount)) return -1;
    return BoxParam(static_cast<PanelBox>((id - kFirstEditId) / 2)).number;
}

// The highest value of a box: the key sources the host offers, or the value's rows.
int32_t HighestOf(const ParamDescriptor& d) {
    return d.number == kParamKeySource ? Host().KeySourceHighest() : d.highest;
}

void Redraw(pl::Dc dc, int32_t box) { DrawValueBox(box, dc, 1); }

// The boxes of every changed slot, each once.
void RedrawChanged(pl::Dc dc, const ChangeList& c) {
    bool drawn[L::kBoxCount] = {};
    for (int32_t i = 0; i < c.count; ++i) {
        const PanelBox box = SlotParam(c.item[i].param).box;
        if (box == kNoBox || drawn[box]) continue;
        drawn[box] = true;
        Redraw(dc, box);
    }
}

void TovMessage() { Host().MessageBox(kTovText, "WARNING!", kMbWarning); }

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

void ShowValueList(int32_t box) {
    pl::Wnd panel = PanelWindow();
    const Instance* shown = Host().Shown();
    if (!shown) return;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    int32_t lowest = g_edit.lowest, highest = g_edit.highest, current = g_edit.value;
    int32_t screenWidth, screenHeight;
    Host().ScreenSize(&screenWidth, &screenHeight);
    int32_t stride = (highest > 300 && screenWidth < 1024) ? 2 : 1;
    pl::Wnd owner = pl::CreateWindowEx(0, kMessageClass, "", pl::kWsPopup, 0, 0, 100, 100, panel);
    if (!owner) return;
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
        if (Transport() != 0) pl::Sleep(0);  // let the host's audio run while a long list is built
    }
    pl::SetMenuDefaultItem(menu, kFirstListCommand + static_cast<uint32_t>(d.defaultValue - lowest));
    int32_t x, y;
    pl::GetCursorPos(&x, &y);
    uint32_t cmd = pl::TrackPopupMenu(menu, pl::kTpmReturnCmd | pl::kTpmNoNotify | pl::kTpmRightButton, x, y, owner);
    pl::DestroyWindow(owner);
    pl::DestroyMenu(menu);
    DrainMouseMessages();
    Host().Tell(PanelNote::kPopupClosed);
    if (cmd == 0 || !PanelIsOpen()) return;  // nothing chosen, or the panel went meanwhile
    int32_t v = static_cast<int32_t>(cmd - kFirstListCommand) + lowest;
    if (v == current) return;
    g_edit.value = v;
    ApplyEdit();
}

// `y`: where the press was, within the box's text rectangle.
void StepOrDrag(int32_t y) {
    pl::Wnd panel = PanelWindow();
    const L::Box r = g_edit.rect;
    int32_t mid = MiddleY(r);
    const int32_t param = EditedParam();
    Host().ShowLevelLines(param);
    int32_t released = TimedWait(200, pl::kWmLButtonUp);
    if (!PanelIsOpen() || PanelWindow() != panel) {
        Host().EndLevelLines();  // the panel closed under the wait
        Host().EndGesture();
        return;
    }
    if (released) {
        int32_t v = g_edit.value + (y < mid ? 1 : -1);
        g_edit.value = Clamp(v, g_edit.lowest, g_edit.highest);
        Host().EraseViewBLines();
        ApplyEdit();  // also when the value stayed at its limit
        Host().EndLevelLines();
        g_edit.EditId = 0;
        Host().EndGesture();
        return;
    }
    // The button is held: the cursor becomes a lever on the box's right edge.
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
    g_drag.anchorY = mid;
    // Stored last, with release: it announces the anchor and the edit's words
    // to the drag thread, which a resume does not always order (it may still
    // be ticking after the end of the drag before, and is then not resumed).
    g_drag.dragging.StoreRelease(1);
    Host().DragStarted();
}

// The press at (x, y) on a box: its left half opens the value list, its
// right half steps or drags.
void BoxClick(int32_t box, int32_t x, int32_t y) {
    int32_t t = Transport();
    bool allowed;
    if (box == L::kKeyBox) {
        allowed = t == 0 || (t == 1 && LiveMix());
    } else if (box == L::kPkLimitBox || box == L::kNormalizeBox) {
        if ((t == 0 || t == 1) && LiveMix()) {
            TovMessage();
            return;
        }
        allowed = t == 0 || t == 1;
    } else {
        allowed = t == 0 || t == 1;
    }
    const Instance* s = Host().Shown();
    if (!allowed || !s) return;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    g_edit.lowest = 0;
    g_edit.highest = HighestOf(d);
    g_edit.defaultValue = d.defaultValue;
    g_edit.value = LiveValue(*s, d);
    g_edit.rect = L::kBoxes[box].text;
    g_edit.EditId = EditIdOf(box);
    Host().BeginGesture(d.number);
    const L::Box& r = g_edit.rect;
    if (x <= r.left + (r.right - r.left) / 2) {
        ShowValueList(box);
        Host().EndGesture();
    } else {
        StepOrDrag(y);  // a drag's gesture ends with the drag
    }
}

void ToggleButton(int32_t button) {
    int32_t t = Transport();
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
bool RightClickToggle(int32_t x, int32_t y) {
    for (const ParamDescriptor& flag : kParams) {
        if (flag.text != TextRule::kFlag || flag.box == kNoBox) continue;
        if (!L::kBoxes[flag.box].text.Contains(x, y)) continue;
        int32_t t = Transport();
        if (t > 1 || !Host().Shown()) return true;  // taken, and nothing happens
        bool limiter = flag.number == PkLimitOn || flag.number == NormalizeOn;
        if (limiter && LiveMix()) {
            TovMessage();
            return true;
        }
        Host().BeginGesture(flag.number);
        RedrawChanged(g_panelDc, Host().FlipSwitch(flag.number));
        if (limiter && t == 1) Host().ClearMeter();
        Host().EndGesture();
        Host().EditsDone();
        return true;
    }
    return false;
}

}  // namespace

void ApplyEdit() {
    int32_t id = g_edit.EditId;
    pl::Wnd w = PanelWindow();
    // Nothing to apply without an edit, a shown instance and its panel.
    if (!Host().Shown() || id < kFirstEditId || id >= EditIdOf(L::kBoxCount) || !w) return;
    const int32_t box = (id - kFirstEditId) / 2;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    // The value comes from the box being edited, but the drag thread may have
    // computed it for the box edited before (a press on another box while a
    // drag runs): it is kept within this box's own range, as the tables it
    // indexes are.
    int32_t v = Clamp(g_edit.value, 0, HighestOf(d));
    // The panel keeps one context of its own (host font, transparent text);
    // the drag thread draws through it too, one call at a time.
    pl::Dc dc = pl::GetDC(w);
    if (!dc) return;
    if (d.number == kParamKeySource) {
        Host().SetKeySource(v);
        Redraw(dc, box);
        pl::ReleaseDC(w, dc);
        return;
    }
    const ParamSet& p = Host().Shown()->LiveParams;
    const int32_t before = p.v[d.number];
    RedrawChanged(dc, Host().Edit(d.number, v));
    if ((d.number == KeyEqHi || d.number == KeyEqLo) && pl::ShiftDown()) {
        // With Shift the two corners move together, by the same difference.
        const ParamDescriptor& other = SlotParam(d.number == KeyEqHi ? KeyEqLo : KeyEqHi);
        RedrawChanged(dc, Host().Edit(other.number, Clamp(p.v[other.number] + (v - before), 0, other.highest)));
    }
    if (d.number == PkLimit && Transport() == 1) Host().ClearMeter();
    pl::ReleaseDC(w, dc);
}

void PanelLeftButton(pl::Wnd w, int32_t x, int32_t y) {
    if (L::kCloseButton.Contains(x, y)) {
        ClosePanel();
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
    // Anywhere else the panel is moved with the mouse, as by a title bar.
    pl::Point p{x, y};
    pl::ClientToScreen(w, &p);
    pl::SendMessage(w, pl::kWmNcLButtonDown, pl::kHtCaption, pl::MakeLParam(p.x, p.y));
    pl::SetFocus(w);
}

void PanelRightButton(int32_t x, int32_t y) {
    if (g_drag.dragging == 1) {
        // A right click during a drag puts the default back and ends the drag
        // without ParamsEdited; the level lines stay until the button-up.
        g_drag.dragging = 0;
        Host().DragEnded();
        pl::ClipCursor(nullptr);
        pl::SetCursor(pl::ArrowCursor());
        g_edit.value = g_edit.defaultValue;
        ApplyEdit();
        Host().EndGesture();
        return;
    }
    if (RightClickToggle(x, y)) return;
    Host().Tell(Transport() == 1 ? PanelNote::kRightClickPlaying : PanelNote::kRightClick);
}

void DragStep() {
    // With acquire: the drag's start stored it last, after the anchor and the
    // edit's words read below.
    if (g_drag.dragging.LoadAcquire() != 1) return;
    pl::Wnd w = PanelWindow();
    if (!w) return;
    pl::Point p;
    pl::GetCursorPos(&p.x, &p.y);
    if (!pl::ScreenToClient(w, &p)) return;
    int32_t anchor = g_drag.anchorY;
    if (p.y == anchor) return;
    int32_t step = p.y > anchor ? (p.y - anchor) / 2 : (anchor - p.y) / 2;
    if (pl::ShiftDown()) step *= 2;
    if (step == 0) return;
    int32_t v = g_edit.value + (p.y > anchor ? -step : step);
    if (step <= 2) {
        pl::Sleep(80);                     // the slowest speeds run at half rate
        if (g_drag.dragging != 1) return;  // the drag ended during the sleep
    }
    g_edit.value = Clamp(v, g_edit.lowest, g_edit.highest);
    Host().EraseViewBLines();
    ApplyEdit();
    Host().ShowLevelLines(EditedParam());
}

}  // namespace qv
