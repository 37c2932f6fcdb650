/*
 * Carries out the host's automation codes on an assignment's values and meter. AutomationHandler
 * picks the operation, which reads its own arguments from the record and does nothing when they
 * don't fit. RestoreBase keeps the outgoing live values in PriorParams, and RedrawChanged and
 * RefreshChanged later find what changed by comparing LiveParams with that copy. The panel is told
 * through Notify, and only about the assignment it shows. Edits from RemoteSet also pass through
 * RecordEdit, which updates the base values or reports to the host.
 */
#include "host/automation.h"

#include "host/addrword.h"
#include "host/listen.h"
#include "host/meter.h"
#include "host/notify.h"
#include "host/record.h"
#include "host/table.h"
#include "panel/panel.h"
#include "params/derive.h"
#include "params/descriptors.h"
#include "params/edit.h"

namespace qv {

namespace {

constexpr int32_t kMaxMeterWidth = 88;  // 11 LEDs of 8 pixels

// The assignment is in use on the host channel named in ArgB.
bool Matches(int32_t a) {
    // The slot check comes first because the rest indexes g_slot. The channel check turns away a
    // command for a slot that now serves another channel.
    return ValidSlot(a) && g_slot[a].InUse && ChannelOfIdentity(g_slot[a].ChannelIdentity) == RecGet(kRecArgB);
}

bool PanelShows(int32_t a) { return PanelIsOpen() && g_table.PanelAssignment == a; }

// A value of the set that the panel shows as a button (params/descriptors.h).
bool IsButton(int32_t param) { return param >= 0 && param < kParamCount && SlotParam(param).button != kNoButton; }

// Changes that alter which stages feed the meter.
bool ClearsMeterOnRefresh(int32_t param) { return IsButton(param) || param == PkLimitOn; }
bool ClearsMeterOnRedraw(int32_t param) { return ClearsMeterOnRefresh(param) || param == PkLimit; }

// ArgA of -1 restores each slot in use without looking at the channel in ArgB. Nothing is derived
// or redrawn here; RefreshChanged and RedrawChanged do that.
void RestoreBase() {
    int32_t a = RecGet(kRecArgA);
    auto restore = [](Slot& s) {
        // Must come before LiveParams is overwritten. With live 7 and base 3, prior becomes 7 and
        // live 3, so the later comparisons see a change; in the other order they would find none.
        s.PriorParams = s.LiveParams;
        s.LiveParams = s.BaseParams;
    };
    if (a == -1) {
        for (auto& s : g_slot)
            if (s.InUse) restore(s);
    } else if (Matches(a)) {
        restore(g_slot[a]);
    }
}

// A value from the host for ParamSet slot `param`; false when it is outside the slot's range.
bool HostValue(int32_t param, int32_t value) { return ParamInRange(param, value); }

// With refresh, EditValue applies the value at once. Without it only LiveParams changes, and the
// base values stay as they are.
void SetLiveRaw(bool refresh) {
    int32_t a = RecGet(kRecArgA), param = RecGet(kRecArgC), value = RecGet(kRecArgD);
    if (!Matches(a) || !HostValue(param, value)) return;
    if (refresh)
        EditValue(g_slot[a], g_host.sampleRate, param, value, LinkPolicy::kAsGiven);
    else
        g_slot[a].LiveParams.v[param] = value;  // derived when the host asks for the refresh
}

// ArgA of -1 means whichever assignment the panel shows; any other value must be that assignment
// and match its channel. PriorParams stays as it was, so a second call announces the same values
// again.
void RedrawChanged() {
    if (!PanelIsOpen()) return;
    int32_t a = RecGet(kRecArgA);
    int32_t p = g_table.PanelAssignment;
    if (a != -1 && !(a == p && Matches(a))) return;
    // The -1 route gets here without any check of the panel's own slot number.
    if (!ValidSlot(p)) return;
    const Slot& s = g_slot[p];
    for (int32_t i = 0; i < kParamCount; ++i)
        if (s.LiveParams.v[i] != s.PriorParams.v[i]) Notify(Notice::kValueChanged, i);
}

void RefreshChanged() {
    int32_t a = RecGet(kRecArgA);
    if (!Matches(a)) return;
    const Slot& s = g_slot[a];
    for (int32_t i = 0; i < kParamCount; ++i) {
        if (s.LiveParams.v[i] == s.PriorParams.v[i]) continue;
        // The live value is already in place; handing it back as a single change brings what
        // depends on it up to date.
        RefreshAfterChanges(g_slot[a], g_host.sampleRate, OneChange(i, s.LiveParams.v[i]), LinkPolicy::kAsGiven);
        if (PanelShows(a)) Notify(Notice::kValueChanged, i);
        if (g_table.TransportState == 1 && ClearsMeterOnRefresh(i)) ClearMeterDisplay(a);
    }
}

void RedrawSlot() {
    int32_t a = RecGet(kRecArgA), param = RecGet(kRecArgC), value = RecGet(kRecArgD);
    // The range is checked here because IsButton answers false for a number outside the set, which
    // would then go out as a changed value.
    if (!PanelShows(a) || !Matches(a) || param < 0 || param >= kParamCount) return;
    if (IsButton(param))
        Notify(Notice::kButtonSet, param, value != 0 ? 1 : 0);
    else
        Notify(Notice::kValueChanged, param);
    if (g_table.TransportState == 1 && ClearsMeterOnRedraw(param)) ClearMeterDisplay(a);
}

// A value set by the host as a user edit would be, but without the panel's
// coupling rules: the host may, as automation can, switch the limiter on at a
// ceiling of 0 %, which then silences. "Chn n" (KeySource n + 2) is host
// channel n - 1, reported as such by the key-feed report.
void RemoteSet() {
    // ArgB holds the parameter number here, not a channel, so Matches can't be used and only the
    // slot and its InUse flag are checked.
    int32_t a = RecGet(kRecArgA), n = RecGet(kRecArgB), v = RecGet(kRecArgD);
    if (!ValidSlot(a) || !g_slot[a].InUse) return;
    Slot& s = g_slot[a];
    if (n >= 0 && n < kParamCount) {
        if (!HostValue(n, v)) return;
        // The report carries the address of the local a, so it may be used only until this call
        // returns.
        const ChangeReport record{
            [](void* slot, const ParamChange& c) { RecordEdit(*static_cast<int32_t*>(slot), c.param, c.value); }, &a};
        EditValue(s, g_host.sampleRate, n, v, LinkPolicy::kAsGiven, &record);
        if (!PanelShows(a)) return;
        Notify(Notice::kValueChanged, n);
        if (g_table.TransportState == 1 && ClearsMeterOnRedraw(n)) ClearMeterDisplay(a);
    } else if (n == kParamKeySource) {
        if (v < 0 || v > kKeySourceMax) return;
        // KeySource lies outside ParamSet and has no base copy, so it is stored directly and not
        // passed to RecordEdit.
        s.KeySource = v;
        if (PanelShows(a)) Notify(Notice::kKeySourceChanged);
        Notify(Notice::kKeyFeedChanged, a);
    } else if (n == kParamKeyListen) {
        if (v != 0 && v != 1) return;
        SwitchKeyListenOf(a, v == 1);
        if (v == 1 && PanelShows(a)) ClearMeterDisplay(a);
    }
}

void ShowMeterValue() {
    int32_t a = RecGet(kRecArgA);
    const void* p = AddressFromWord(RecGetU(kRecArgData));
    if (!ValidSlot(a) || !p) return;
    // ArgData names an int32_t in the host's memory, which must stay valid until the handler
    // returns. ShowMeterWidth limits the value read.
    int32_t w = *static_cast<const int32_t*>(p);
    ShowMeterWidth(a, w);
}

void MeterSubscribe() {
    int32_t a = RecGet(kRecArgA), sub = RecGet(kRecArgB);
    if (!ValidSlot(a)) return;
    Slot& s = g_slot[a];
    if (sub != 0) ResetMeter(a);
    // Mode 2 takes ArgB as the count itself. Mode 1 counts up and down and stops at 0: from 0, the
    // values 1, 1, 0, 0, 0 give 1, 2, 1, 0, 0. Other modes leave the count alone.
    switch (RecGet(kRecLinkMode)) {
        case 2: s.MeterLinkCount = sub; break;
        case 1:
            if (sub != 0)
                ++s.MeterLinkCount;
            else if (s.MeterLinkCount != 0)
                --s.MeterLinkCount;
            break;
        default: break;
    }
}

}  // namespace

// Keep these cases in step with the switch in AutomationHandler.
bool IsAutomationCode(int32_t code) {
    switch (code) {
        case kAutoRestoreBase:
        case kAutoSetLiveRaw:
        case kAutoRedrawChanged:
        case kAutoRefreshChanged:
        case kAutoSetLive:
        case kAutoRedrawSlot:
        case kAutoRemoteSet:
        case kAutoShowMeterValue:
        case kAutoMeterSubscribe: return true;
        default: return false;
    }
}

// Returns 0 for a known code even when the operation refused its arguments, and hands an unknown
// code back unchanged.
int32_t AutomationHandler(int32_t code) {
    switch (code) {
        case kAutoRestoreBase: RestoreBase(); break;
        case kAutoSetLiveRaw: SetLiveRaw(false); break;
        case kAutoRedrawChanged: RedrawChanged(); break;
        case kAutoRefreshChanged: RefreshChanged(); break;
        case kAutoSetLive: SetLiveRaw(true); break;
        case kAutoRedrawSlot: RedrawSlot(); break;
        case kAutoRemoteSet: RemoteSet(); break;
        case kAutoShowMeterValue: ShowMeterValue(); break;
        case kAutoMeterSubscribe: MeterSubscribe(); break;
        default: return code;
    }
    return 0;
}

// Both indexes are used unchecked, so callers must validate them. While the host records,
// BaseParams keeps its old value, and a later RestoreBase goes back to that.
void RecordEdit(int32_t slot, int32_t param, int32_t value) {
    if (RecGet(kRecAutomationRecording) == 0)
        g_slot[slot].BaseParams.v[param] = value;
    else
        Notify(Notice::kAutomationEdit, slot, param, value);
}

void ShowMeterWidth(int32_t slot, int32_t width) {
    if (width < 0) width = 0;
    if (width > kMaxMeterWidth) width = kMaxMeterWidth;
    Slot& s = g_slot[slot];
    if (width == s.LastDrawnWidth) return;
    // Sent before LastDrawnWidth is updated, since the notice needs both widths. The new width is
    // remembered even when the panel shows another slot; a request for 100 is stored as 88, and a
    // repeat of it returns early.
    if (PanelShows(slot)) Notify(Notice::kMeterWidthChanged, s.LastDrawnWidth, width);
    s.LastDrawnWidth = width;
}

}  // namespace qv
