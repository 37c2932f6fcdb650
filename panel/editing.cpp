// Editing on the panel: the click dispatch, the value boxes (list, step,
// drag), the right-click switches, the latch buttons, and ApplyEdit, the one
// road every box change takes into the assignment.
#include <cstdint>

#include "panel/commands.h"
#include "panel/level_lines.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "params/automation.h"
#include "params/coupling.h"
#include "params/derive.h"
#include "params/descriptors.h"
#include "params/edit.h"
#include "params/labels.h"
#include "params/listen.h"
#include "params/meter_reset.h"
#include "platform/platform.h"
#include "state/assignment.h"
#include "state/notify.h"
#include "state/preferences.h"
#include "state/record.h"

namespace qv {
namespace {

namespace L = layout;

constexpr int32_t kFirstEditId = 5800;
constexpr uint32_t kFirstListCommand = 5100;
constexpr const char* kTovText = "This Function Not Available In TOV!";

// Each box's edit id: two apart from 5800 in box order (the Key box's is
// KeySource's ParamNumber, 5816).
constexpr int32_t EditIdOf(int32_t box) { return kFirstEditId + 2 * box; }

int32_t Transport() { return g_table.TransportState; }
bool LiveMix() { return RecGet(kRecLiveMixHost) != 0; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Each changed slot is recorded for the host and reported, in the order changed.
void ReportChange(void* slot, const ParamChange& change) {
    RecordEdit(*static_cast<int32_t*>(slot), change.param, change.value);
    SendLinkEdit(change.param, change.value);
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

void TovMessage() { ShowMessageBox(kTovText, "WARNING!", kMbWarning); }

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
    int32_t a = g_table.PanelAssignment;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    int32_t lowest = g_edit.lowest, highest = g_edit.highest, current = g_edit.value;
    int32_t stride = (highest > 300 && g_host.screenWidth < 1024) ? 2 : 1;
    pl::Wnd owner = pl::CreateWindowEx(0, kMessageClass, "", pl::kWsPopup, 0, 0, 100, 100, panel);
    if (!owner) return;
    SendHostCommand(kCmdPopupOpening, 0);
    const LabelTable labels = LabelsOf(d, g_prefs.showLimitInDb);
    const Slot& s = g_slot[a];
    // The Eq boxes show "Off" while their band is off, so "Off" is marked as well.
    bool offMarked = (box == L::kEqHiBox && s.LiveParams.v[KeyEqHiOn] == 0) ||
                     (box == L::kEqLoBox && s.LiveParams.v[KeyEqLoOn] == 0);
    bool notOnInput = static_cast<uint32_t>(s.ChannelIdentity) > static_cast<uint32_t>(g_host.lastInputChannel);
    pl::Menu menu = pl::CreatePopupMenu();
    int32_t n = 0;
    for (int32_t v = lowest; v <= highest; v += stride, ++n) {
        uint32_t flags = pl::kMfString;
        if (n > 0 && n % 30 == 0) flags |= pl::kMfMenuBarBreak;  // columns of 30
        if (v == current || (offMarked && v == 0)) flags |= pl::kMfChecked;
        // Channel keys are for assignments on input channels only.
        if (box == L::kKeyBox && v >= 3 && notOnInput) flags |= pl::kMfGrayed | pl::kMfDisabled;
        pl::AppendMenu(menu, flags, kFirstListCommand + static_cast<uint32_t>(v - lowest), LabelText(labels, v));
        if (Transport() != 0) pl::Sleep(0);  // let the host's audio run while a long list is built
    }
    pl::SetMenuDefaultItem(menu, kFirstListCommand + static_cast<uint32_t>(d.defaultValue - lowest));
    int32_t x, y;
    pl::GetCursorPos(&x, &y);
    uint32_t cmd = pl::TrackPopupMenu(menu, pl::kTpmReturnCmd | pl::kTpmNoNotify | pl::kTpmRightButton, x, y, owner);
    pl::DestroyWindow(owner);
    pl::DestroyMenu(menu);
    DrainMouseMessages();
    SendHostCommand(kCmdPopupClosed, 0);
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
    ShowLevelLines();
    int32_t released = TimedWait(200, pl::kWmLButtonUp);
    if (!PanelIsOpen() || PanelWindow() != panel) {
        EndLevelLines();  // the panel closed under the wait
        return;
    }
    if (released) {
        int32_t v = g_edit.value + (y < mid ? 1 : -1);
        g_edit.value = Clamp(v, g_edit.lowest, g_edit.highest);
        EraseViewBLines();
        ApplyEdit();  // also when the value stayed at its limit
        EndLevelLines();
        g_edit.EditId = 0;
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
    Notify(Notice::kDragStarted);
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
    int32_t a = g_table.PanelAssignment;
    if (!allowed || !ValidSlot(a)) return;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    g_edit.lowest = 0;
    g_edit.highest = d.highest;
    g_edit.defaultValue = d.defaultValue;
    g_edit.value = LiveValue(g_slot[a], d);
    g_edit.rect = L::kBoxes[box].text;
    g_edit.EditId = EditIdOf(box);
    const L::Box& r = g_edit.rect;
    if (x <= r.left + (r.right - r.left) / 2)
        ShowValueList(box);
    else
        StepOrDrag(y);
}

void ToggleButton(int32_t button) {
    int32_t t = Transport();
    int32_t a = g_table.PanelAssignment;
    if ((t != 0 && t != 1) || !ValidSlot(a)) return;
    Slot& s = g_slot[a];
    const ParamDescriptor& d = ButtonParam(static_cast<PanelButton>(button));
    if (d.number != kParamKeyListen) {
        const int32_t param = d.number;
        const int32_t flag = s.LiveParams.v[param] ? 0 : 1;
        EditValue(s, g_host.sampleRate, param, flag, LinkPolicy::kWithLinks);
        DrawParamButton(param, flag);
        RecordEdit(a, param, flag);
        SendLinkEdit(param, flag);
        if (t == 1) ClearMeterDisplay(a);
        SendHostCommand(kCmdParamsEdited, 0);
        return;
    }
    const bool on = s.KeyListen == 0;
    SwitchKeyListen(a, on);
    RecSet(kRecListenChannel, ChannelOfIdentity(s.ChannelIdentity));
    SendHostCommand(kCmdKeyListenSwitched, on ? 1 : 0);
    if (on) ClearMeterDisplay(a);
    // KeyListen lies outside the ParamSet: reported, never recorded.
    SendLinkEdit(kParamKeyListen, s.KeyListen);
    SendHostCommand(kCmdParamsEdited, 0);
}

// A right click on one of the four boxes that have a switch; false when none was hit.
bool RightClickToggle(int32_t x, int32_t y) {
    for (const ParamDescriptor& flag : kParams) {
        if (flag.text != TextRule::kFlag || flag.box == kNoBox) continue;
        if (!L::kBoxes[flag.box].text.Contains(x, y)) continue;
        int32_t t = Transport();
        int32_t a = g_table.PanelAssignment;
        if (t > 1 || !ValidSlot(a)) return true;  // taken, and nothing happens
        bool limiter = flag.number == PkLimitOn || flag.number == NormalizeOn;
        if (limiter && LiveMix()) {
            TovMessage();
            return true;
        }
        const ChangeReport report{ReportChange, &a};
        const ChangeList c = ToggleSwitch(g_slot[a], g_host.sampleRate, flag.number, &report);
        RedrawChanged(g_panelDc, c);
        if (limiter && t == 1) ClearMeterDisplay(a);
        SendHostCommand(kCmdParamsEdited, 0);
        return true;
    }
    return false;
}

}  // namespace

void ApplyEdit() {
    int32_t a = PanelAssignmentNow();
    int32_t id = g_edit.EditId;
    pl::Wnd w = PanelWindow();
    // Nothing to apply without an edit, a shown assignment and its panel.
    if (!ValidSlot(a) || id < kFirstEditId || id >= EditIdOf(L::kBoxCount) || !w) return;
    const int32_t box = (id - kFirstEditId) / 2;
    const ParamDescriptor& d = BoxParam(static_cast<PanelBox>(box));
    // The value comes from the box being edited, but the drag thread may have
    // computed it for the box edited before (a press on another box while a
    // drag runs): it is kept within this box's own range, as the tables it
    // indexes are.
    int32_t v = Clamp(g_edit.value, 0, d.highest);
    // The panel keeps one context of its own (host font, transparent text);
    // the drag thread draws through it too, one call at a time.
    pl::Dc dc = pl::GetDC(w);
    if (!dc) return;
    Slot& s = g_slot[a];
    if (d.number == kParamKeySource) {
        s.KeySource = v;
        SendLinkEdit(kParamKeySource, v);
        Redraw(dc, box);
        SendKeyFeedChanged(a);  // only while the host plays on a live-mix host
        pl::ReleaseDC(w, dc);
        return;
    }
    const ParamSet& p = s.LiveParams;
    const int32_t before = p.v[d.number];
    const ChangeReport report{ReportChange, &a};
    RedrawChanged(dc, EditValue(s, g_host.sampleRate, d.number, v, LinkPolicy::kWithLinks, &report));
    if ((d.number == KeyEqHi || d.number == KeyEqLo) && pl::ShiftDown()) {
        // With Shift the two corners move together, by the same difference.
        const ParamDescriptor& other = SlotParam(d.number == KeyEqHi ? KeyEqLo : KeyEqHi);
        const int32_t moved = Clamp(p.v[other.number] + (v - before), 0, other.highest);
        RedrawChanged(dc, EditValue(s, g_host.sampleRate, other.number, moved, LinkPolicy::kWithLinks, &report));
    }
    if (d.number == PkLimit && Transport() == 1) ClearMeterDisplay(a);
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
        Notify(Notice::kDragEnded);
        pl::ClipCursor(nullptr);
        pl::SetCursor(pl::ArrowCursor());
        g_edit.value = g_edit.defaultValue;
        ApplyEdit();
        return;
    }
    if (RightClickToggle(x, y)) return;
    SendHostCommand(Transport() == 1 ? kCmdPanelRightClickPlaying : kCmdPanelRightClick, 0);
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
    EraseViewBLines();
    ApplyEdit();
    ShowLevelLines();
}

}  // namespace qv
