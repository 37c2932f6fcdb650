/*
 * Connects the panel with the assignment table and the host's command channel. What the panel
 * shows is read straight from the slot that the table names as the panel's assignment; edits made
 * through EditValue or ToggleSwitch go into that slot, and each changed value is recorded and then
 * reported by one callback. Work for the host goes out as commands, which are waited for except
 * where an offline pass is started. The state lives in shared globals, so a slot has to become the
 * panel's assignment before the panel is opened on it. The free functions name a slot's channel
 * and move the panel between slots.
 */
#include "host/host_panel.h"

#include <cstdio>

#include "host/addrword.h"
#include "host/automation.h"
#include "host/chunks.h"
#include "host/commands.h"
#include "host/level_lines.h"
#include "host/listen.h"
#include "host/meter.h"
#include "host/offline_pass.h"
#include "host/prefs.h"
#include "host/record.h"
#include "host/table.h"
#include "host/workers.h"
#include "panel/panel.h"
#include "params/descriptors.h"
#include "params/edit.h"

namespace qv {

namespace {

constexpr const char* kHelpFile = "Parlin_FX_Quorvanel.hlp";
// The folder of the preset files, below the library's folder.
constexpr const char* kPresetFolder = "Quorvanel Presets";

bool LiveMixHost() { return RecGet(kRecLiveMixHost) != 0; }

// Each change of the panel's assignment is recorded for the host and
// reported, in the order changed.
void RecordAndReport(void* slot, const ParamChange& change) {
    // `slot` points at the local `a` of Edit or FlipSwitch, so this callback may run only while
    // that call is still active.
    RecordEdit(*static_cast<int32_t*>(slot), change.param, change.value);
    // The link report takes its slot from g_table.PanelAssignment, not from `slot`; the two agree
    // as long as the panel's assignment stays put during an edit.
    SendLinkEdit(change.param, change.value);
}

class HostPanel final : public PanelHost {
public:
    const Instance* Shown() override { return ValidSlot(Panel()) ? &g_slot[Panel()] : nullptr; }
    void ChannelLabel(char* out, size_t cap) override { ChannelText(Panel(), ChannelStyle::kDisplay, out, cap); }
    int32_t KeySourceHighest() override { return kKeySourceMax; }
    const char* KeySourceText(int32_t value) override { return KeyBoxText(value); }
    // Compared unsigned, so the free identity -1 counts as the largest value: with
    // lastInputChannel 16, identity 16 passes while 17 and -1 do not.
    bool ChannelKeysAllowed() override {
        // Channel keys are for assignments on input channels only.
        return ValidSlot(Panel()) &&
               static_cast<uint32_t>(g_slot[Panel()].ChannelIdentity) <= static_cast<uint32_t>(g_host.lastInputChannel);
    }

    int32_t Transport() override { return g_table.TransportState; }
    bool LiveMix() override { return LiveMixHost(); }

    // The host takes an edit's values one by one and hears of its end
    // through EditsDone.
    void BeginGesture(int32_t) override {}
    void EndGesture() override {}
    ChangeList Edit(int32_t param, int32_t value) override {
        int32_t a = Panel();
        if (!ValidSlot(a)) return ChangeList{};
        const ChangeReport report{RecordAndReport, &a};
        return EditValue(g_slot[a], g_host.sampleRate, param, value, LinkPolicy::kWithLinks, &report);
    }
    ChangeList FlipSwitch(int32_t flagParam) override {
        int32_t a = Panel();
        if (!ValidSlot(a)) return ChangeList{};
        const ChangeReport report{RecordAndReport, &a};
        return ToggleSwitch(g_slot[a], g_host.sampleRate, flagParam, &report);
    }
    void SetKeySource(int32_t value) override {
        const int32_t a = Panel();
        if (!ValidSlot(a)) return;
        // Stored before the sends, because SendKeyFeedChanged reads it back from the slot: 5 goes
        // out as host channel 2, and 0 to 2 as -1. No RecordEdit is made here.
        g_slot[a].KeySource = value;
        SendLinkEdit(kParamKeySource, value);
        SendKeyFeedChanged(a);  // only while the host plays on a live-mix host
    }
    void SwitchKeyListen(bool on) override {
        const int32_t a = Panel();
        if (!ValidSlot(a)) return;
        Slot& s = g_slot[a];
        SwitchKeyListenOf(a, on);
        // This word belongs to the command below and must be filled before the send.
        RecSet(kRecListenChannel, ChannelOfIdentity(s.ChannelIdentity));
        SendHostCommand(kCmdKeyListenSwitched, on ? 1 : 0);
        if (on) ClearMeterDisplay(a);
        // KeyListen lies outside the ParamSet: reported, never recorded.
        SendLinkEdit(kParamKeyListen, s.KeyListen);
    }
    void EditsDone() override { SendHostCommand(kCmdParamsEdited, 0); }

    void ClearMeter() override {
        if (ValidSlot(Panel())) ClearMeterDisplay(Panel());
    }
    void ShowingStarts() override {
        const int32_t a = Panel();
        if (!ValidSlot(a)) return;
        ResetMeter(a);
        SendLinkPanel(a, 1);
    }
    // Has to run while the table still names the slot that is going; after Closed the report would
    // carry -1.
    void ShowingEnds() override { SendLinkPanel(Panel(), 0); }
    // StartPass turns a pass into an offline one only if one of these two is non-zero, so clearing
    // both keeps a request made for the slot just left from being applied to the next one shown.
    void ShownLeft() override {
        g_table.RemoveSilenceMode = 0;
        g_table.FindPeaksArmed = 0;
    }
    void Closed() override { SetPanelAssignment(-1); }
    void ShowLevelLines(int32_t param) override { DrawLevelLinesOf(param); }
    void EraseViewBLines() override { EraseLevelLinesOfViewB(); }
    // Unlike EraseViewBLines this also ends the showing, so the next line drawn asks the host for
    // its views again.
    void EndLevelLines() override { TakeLevelLinesAway(); }
    void DragStarted() override { WakeDrag(); }
    void DragEnded() override { EndDrag(); }

    uint32_t OwnerWindow() override { return g_host.hostWindow; }
    uint32_t TextFont() override { return g_host.textFont; }
    void ScreenSize(int32_t* width, int32_t* height) override {
        *width = g_host.screenWidth;
        *height = g_host.screenHeight;
    }
    void PlaceFirstTime(int32_t* x, int32_t* y, int32_t width, int32_t height) override {
        using B = PlaceWindowBlock;
        RecSet(B::kWidth, width);
        RecSet(B::kHeight, height);
        RecSet(B::kWindow, 0);
        // The position comes back through these two addresses, which are the caller's. The command
        // is therefore sent, not posted: the pointers need to stay valid only until it returns.
        RecSet(B::kXAddress, static_cast<int32_t>(WordFromAddress(x)));
        RecSet(B::kYAddress, static_cast<int32_t>(WordFromAddress(y)));
        SendHostCommand(kCmdPlaceWindow, 0);
    }
    void Tell(PanelNote note) override {
        switch (note) {
            case PanelNote::kPopupOpening: SendHostCommand(kCmdPopupOpening, 0); break;
            case PanelNote::kPopupClosed: SendHostCommand(kCmdPopupClosed, 0); break;
            case PanelNote::kRightClick: SendHostCommand(kCmdPanelRightClick, 0); break;
            case PanelNote::kRightClickPlaying: SendHostCommand(kCmdPanelRightClickPlaying, 0); break;
        }
    }
    int32_t MessageBox(const char* text, const char* caption, uint32_t style) override {
        return ShowMessageBox(text, caption, style);
    }

    // Returns the number of slots that have a channel, even when that exceeds `cap`: with five
    // such slots and a cap of 3, three entries are filled and 5 is returned. Callers must not read
    // past the smaller of the two.
    int32_t Assignments(AssignmentEntry* out, int32_t cap) override {
        int32_t n = 0;
        for (int32_t s = 0; s < kSlots; ++s) {
            if (g_slot[s].ChannelIdentity == -1) continue;
            if (n < cap) {
                out[n].id = s;
                ChannelText(s, ChannelStyle::kSelector, out[n].text, sizeof out[n].text);
            }
            ++n;
        }
        return n;
    }
    int32_t ShownAssignment() override { return Panel(); }
    void ShowAssignment(int32_t id) override {
        if (ValidSlot(id)) SwitchPanelTo(id);
    }
    // Hands out the live preferences, not a copy, so AutoTrack follows a changed setting at its
    // next call.
    PanelPreferences& Preferences() override { return g_prefs; }

    bool OfflineCommandsAvailable() override { return g_table.TransportState == 0 && !LiveMixHost(); }
    void Command(PanelCommand command) override {
        const int32_t a = Panel();
        switch (command) {
            case PanelCommand::kHelp: Help(); break;
            case PanelCommand::kSavePreferences: SavePreferences(); break;
            case PanelCommand::kClearPreferences: ClearPreferences(); break;
            case PanelCommand::kUndoEdit:
                if (!ValidSlot(a)) break;
                // The host undoes its edit and hands the state back; that load
                // reopens the panel on this slot.
                g_table.UndoReopenSlot = a;
                // LoadState clears the flag and writes this identity back into the reopened slot.
                // All three values are set before the send, since the load may arrive while the
                // send is still waiting.
                g_table.UndoReopenIdentity = g_slot[a].ChannelIdentity;
                g_table.UndoReopenFlag = 1;
                SendHostCommand(kCmdUndoEdit, 0);
                break;
            case PanelCommand::kRemoveSilenceSplit:
                // The mode must stand before the command goes out, as StartPass looks at it when
                // the pass begins. Posting lets the panel's call return without waiting for that
                // pass.
                g_table.RemoveSilenceMode = 2;
                PostHostCommand(kCmdRunOfflinePass, 0);
                break;
            case PanelCommand::kRemoveSilenceAutomatic:
                g_table.RemoveSilenceMode = 1;
                PostHostCommand(kCmdRunOfflinePass, 0);
                break;
            case PanelCommand::kFindPeaks:
                g_table.FindPeaksArmed = 1;
                PostHostCommand(kCmdRunOfflinePass, 0);
                break;
        }
    }
    bool PresetFolder(char* out, size_t cap) override {
        int n = std::snprintf(out, cap, "%s%s\\", g_moduleFolder, kPresetFolder);
        // False for an unknown library folder or a path cut short. `n` leaves out the terminator,
        // so n equal to cap is already too long: 32 characters need 33 bytes. `out` may have been
        // written even then.
        return g_moduleFolder[0] && n > 0 && static_cast<size_t>(n) < cap;
    }
    bool SavePreset(uint8_t* chunk) override {
        // `chunk` needs room for kSingleChunkBytes; a slot that writes nothing gives length 0 and
        // so false.
        return ValidSlot(Panel()) && WriteSingleChunk(Panel(), chunk) == kSingleChunkBytes;
    }
    bool LoadPreset(const uint8_t* chunk) override {
        // ReadSingleChunk returns 0 for success, the reverse of this method's result.
        // RecordAndReport is not passed along, so this path makes no report per value as Edit
        // does.
        return ValidSlot(Panel()) && ReadSingleChunk(Panel(), chunk) == 0;
    }
    const OfflineState* Offline() override { return &g_offline; }
    void GoToPeak(int32_t index) override {
        if (index < 0 || index >= kPeakEntries) return;
        // The host moves its play cursor in the view that has the focus: the
        // waveform view gets it first, then the cursor goes to the peak's frame.
        pl::SetFocus(static_cast<pl::Wnd>(RecGetU(kRecWaveViewBWindow)));
        SendHostCommand(kCmdSetCursor, static_cast<int32_t>(PeakPosition(g_offline, index)));
    }

private:
    // Read from the table on each call. Methods that check a slot and then change it keep one copy
    // in `a`, so that both steps concern the same slot.
    static int32_t Panel() { return PanelAssignmentNow(); }
    static void Help() {
        char path[kPathChars];
        int n = std::snprintf(path, sizeof path, "%s%s", g_moduleFolder, kHelpFile);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return;  // a path that does not fit is not opened
        pl::ShowHelp(g_host.hostWindow, path);
    }
};

HostPanel g_hostPanel;

}  // namespace

PanelHost& OriginalHostPanel() { return g_hostPanel; }

// Both styles from one decision: which part of the host's channel list the
// assignment's channel lies in (inputs, returns, outputs), and on a live-mix
// host its mixer, or the solo bus an input stands for.
void ChannelText(int32_t slot, ChannelStyle style, char* out, size_t cap) {
    if (!out || cap == 0) return;
    // An invalid slot number and a slot without a channel both become the highest value. That has
    // to be caught before the part is chosen, or it would pass for an output.
    const uint32_t c = ValidSlot(slot) ? static_cast<uint32_t>(g_slot[slot].ChannelIdentity) : 0xFFFFFFFFu;
    if (c == 0xFFFFFFFFu) {
        std::snprintf(out, cap, "- - -");
        return;
    }
    const Slot& s = g_slot[slot];
    const uint32_t in = static_cast<uint32_t>(g_host.lastInputChannel);
    const uint32_t ret = static_cast<uint32_t>(g_host.lastReturnChannel);
    const uint32_t m = static_cast<uint32_t>(s.MixerNumber);
    struct Part {
        char letter;
        const char* word;
        uint32_t number;
    };
    // Numbers start again at 1 in each part. With last input 16 and last return 24, identity 5 is
    // input 5, 20 is return 4 and 27 is output 3.
    const Part part = c <= in    ? Part{'I', "Input", c}
                      : c <= ret ? Part{'R', "Return", c - in}
                                 : Part{'O', "Output", c - ret};
    const bool display = style == ChannelStyle::kDisplay;
    if (!LiveMixHost()) {
        if (display)
            std::snprintf(out, cap, "%c-%02u", part.letter, part.number);
        else
            std::snprintf(out, cap, "%s %02u - Set %02u", part.word, part.number, static_cast<uint32_t>(slot));
        return;
    }
    // Tested before the style, so both styles give a solo bus the same text. Input 1 gets the
    // first name, every other input the second.
    if (c <= in && s.SoloBus != 0)
        std::snprintf(out, cap, c == 1 ? "Solo - FOH" : "Solo - MON");
    else if (display)
        std::snprintf(out, cap, "M:%02u - %c:%02u", m, part.letter, part.number);
    else
        std::snprintf(out, cap, "Mixer %02u - %s %02u", m, part.word, part.number);
}

void SwitchPanelTo(int32_t slot) {
    SendLinkPanel(g_table.PanelAssignment, 0);
    // Comes between the two calls: the report above needs the old slot, and the panel opened below
    // asks HostPanel, which answers for the slot set here.
    SetPanelAssignment(slot);
    OpenPanel(slot, 0);
}

void AutoTrack(int32_t hostChannel, int32_t mixerNumber) {
    if (!PanelIsOpen() || !g_prefs.autoTracking) return;
    int32_t identity = IdentityOfChannel(hostChannel);
    int32_t found = -1;
    // The search goes on after a match, because a later slot may be the shown one. With slots 2
    // and 7 on the channel and 7 shown, the panel stays; with 4 shown, it moves to 2, the lowest
    // match.
    for (int32_t s = 0; s < kSlots; ++s) {
        const Slot& slot = g_slot[s];
        if (slot.MixerNumber != mixerNumber || slot.ChannelIdentity != identity) continue;
        // The shown slot, or a solo bus, on that channel: the panel stays.
        if (s == g_table.PanelAssignment || slot.SoloBus != 0) return;
        if (found < 0) found = s;
    }
    if (found >= 0) SwitchPanelTo(found);
}

}  // namespace qv
