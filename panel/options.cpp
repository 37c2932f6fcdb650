// The options menu under the logo and its twelve commands, with the preset
// list: presets are single-assignment state chunks, one file per preset
// place, in a folder beside the library.
#include <cstdio>
#include <cstring>

#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "params/chunks.h"
#include "platform/platform.h"

namespace qv {
namespace {

namespace L = layout;

enum Command : uint32_t {
    kHelp = 5000,
    kSavePrefs = 5002,
    kClearPrefs = 5003,
    kUndoEdl = 5004,
    kLoadPresets = 5006,
    kSavePresets = 5008,
    kLimitInDb = 5010,
    kSilenceSplit = 5012,
    kSilenceAuto = 5014,
    kFindPeaks = 5016,
    kRedisplayPeaks = 5018,
    kAbout = 5020,
};
constexpr uint32_t kSeparator = 0;

struct Item {
    uint32_t command;  // kSeparator for a separator
    const char* text;
    bool offlineOnly;  // greyed while the host plays or on a live-mix host
};
constexpr Item kItems[] = {
    {kHelp, "Help Contents", false},
    {kSeparator, nullptr, false},
    {kSavePrefs, "Save Preferences", false},
    {kClearPrefs, "Clear Preferences", false},
    {kSeparator, nullptr, false},
    {kUndoEdl, "Undo Edl  (Keep Quorvanel Open)", true},
    {kSeparator, nullptr, false},
    {kLoadPresets, "Load Presets", false},
    {kSavePresets, "Save Presets", false},
    {kSeparator, nullptr, false},
    {kLimitInDb, "PeakLimit/Normalize Display As Db", false},
    {kSeparator, nullptr, false},
    {kSilenceSplit, "Remove Silence  (Split/Mark)", true},
    {kSilenceAuto, "Remove Silence  (Automatic)", true},
    {kSeparator, nullptr, false},
    {kFindPeaks, "Find Peaks", true},
    {kRedisplayPeaks, "Re-Display Last Peaks List", true},
    {kSeparator, nullptr, false},
    {kAbout, "About", false},
};

// --- presets ---
// Sixteen numbered places; each holds one 168-byte single-assignment chunk,
// the same file the command-line tool reads and writes.
constexpr int32_t kPresetPlaces = 16;
constexpr int32_t kPresetWidth = 220;

constexpr size_t kPathChars = 260;

}  // namespace

// A preset's file in the host's preset folder; false when there is none or
// the path would not fit.
bool PanelState::PresetPath(int32_t place, char* out, size_t cap) const {
    char folder[kPathChars];
    if (!Host().PresetFolder(folder, sizeof folder)) return false;
    int n = std::snprintf(out, cap, "%sPreset %02d.qvc", folder, place + 1);
    return n > 0 && static_cast<size_t>(n) < cap;
}
// Reads a place's file; true when it holds exactly one chunk's worth of bytes.
bool PanelState::ReadPreset(int32_t place, uint8_t* chunk) const {
    char path[kPathChars];
    if (!PresetPath(place, path, sizeof path)) return false;
    uint8_t buf[kSingleChunkBytes + 1];
    int32_t n = pl::ReadFile(path, buf, sizeof buf);
    if (n != static_cast<int32_t>(kSingleChunkBytes)) return false;
    std::memcpy(chunk, buf, kSingleChunkBytes);
    return true;
}

void PanelState::ShowPresetList(bool saving) {
    ClosePresetList();
    pl::Wnd panel = Window();
    pl::Rect pr;
    if (!pl::GetWindowRect(panel, &pr)) return;
    pl::TextMetrics tm{};
    pl::GetTextMetrics(dc, &tm);
    int32_t height = tm.height + 6 + tm.height * kPresetPlaces;
    int32_t x = pr.left + (pr.right - pr.left - kPresetWidth) / 2;
    int32_t y = pr.top + 10;
    int32_t screenWidth, screenHeight;
    Host().ScreenSize(&screenWidth, &screenHeight);
    if (y + height > screenHeight) y = screenHeight - height - 4;
    pl::Wnd w = CreateListPopup(saving ? "Save Preset" : "Load Preset", x, y, kPresetWidth, height);
    if (!w) return;
    pl::Wnd list =
        AddListBox(w, pl::Rect{0, 0, kPresetWidth, height},
                   pl::kWsVisible | pl::kWsVScroll | pl::kLbsNotify | pl::kLbsNoIntegralHeight, kPresetListId);
    if (!list) return;
    presetWindow = w;
    presetList = list;
    presetSaving = saving;
    uint8_t chunk[kSingleChunkBytes];
    char text[64];
    for (int32_t i = 0; i < kPresetPlaces; ++i) {
        std::snprintf(text, sizeof text, "Preset %02d  %s", i + 1, ReadPreset(i, chunk) ? "" : "(empty)");
        pl::SendMessage(list, pl::kLbAddString, 0, reinterpret_cast<pl::LParam>(text));
    }
    pl::ShowWindow(w, true);
    pl::UpdateWindow(w);
    pl::UpdateWindow(list);
}

void PanelState::SavePreset(int32_t place) {
    char folder[kPathChars], path[kPathChars];
    uint8_t chunk[kSingleChunkBytes];
    if (Host().SavePreset(chunk) && Host().PresetFolder(folder, sizeof folder) && pl::CreateFolder(folder) &&
        PresetPath(place, path, sizeof path) && pl::WriteFile(path, chunk, kSingleChunkBytes))
        return;
    Host().MessageBox("The Preset Could Not Be Saved!", "ERROR!", kMbError);
}

void PanelState::LoadPreset(int32_t place) {
    uint8_t chunk[kSingleChunkBytes];
    // A file that is not one valid chunk is refused whole: the chunk reader
    // checks everything before it changes anything.
    if (!ReadPreset(place, chunk) || !Host().LoadPreset(chunk)) {
        Host().MessageBox("This Preset File Is Not Valid!", "ERROR!", kMbError);
        return;
    }
    // The load has refreshed the instance and repainted the panel, as a
    // state load does; the host learns that the settings changed.
    Host().EditsDone();
}

void PanelState::ShowOptionsMenu() {
    pl::Wnd panel = Window();
    if (!panel) return;
    pl::Point at{L::kOptionsButton.right + 4, L::kOptionsButton.top};
    pl::ClientToScreen(panel, &at);
    bool grey = !Host().OfflineCommandsAvailable();
    pl::Menu menu = pl::CreatePopupMenu();
    for (const Item& item : kItems) {
        if (item.command == kSeparator) {
            pl::AppendMenu(menu, pl::kMfSeparator, 0, nullptr);
            continue;
        }
        uint32_t flags = pl::kMfString;
        if (item.command == kLimitInDb && Host().Preferences().showLimitInDb) flags |= pl::kMfChecked;
        if (item.offlineOnly && grey) flags |= pl::kMfGrayed | pl::kMfDisabled;
        pl::AppendMenu(menu, flags, item.command, item.text);
    }
    // The choice comes back to the panel as a command message.
    pl::TrackPopupMenu(menu, pl::kTpmRightButton, at.x, at.y, panel);
    pl::DestroyMenu(menu);
}

void PanelState::OptionsCommand(uint32_t command) {
    switch (command) {
        case kHelp: Host().Command(PanelCommand::kHelp); break;
        case kSavePrefs: Host().Command(PanelCommand::kSavePreferences); break;
        case kClearPrefs:
            Host().Command(PanelCommand::kClearPreferences);
            ShowPanelNotice("Preferences Have Been Cleared", 800);
            break;
        case kUndoEdl: Host().Command(PanelCommand::kUndoEdit); break;
        case kLoadPresets: ShowPresetList(false); break;
        case kSavePresets: ShowPresetList(true); break;
        case kLimitInDb: {
            PanelPreferences& prefs = Host().Preferences();
            prefs.showLimitInDb = prefs.showLimitInDb ? 0 : 1;
            // Only the labels change: no parameter, nothing reported.
            DrawValueBox(L::kPkLimitBox, dc, 1);
            DrawValueBox(L::kNormalizeBox, dc, 1);
            break;
        }
        case kSilenceSplit: Host().Command(PanelCommand::kRemoveSilenceSplit); break;
        case kSilenceAuto: Host().Command(PanelCommand::kRemoveSilenceAutomatic); break;
        case kFindPeaks: Host().Command(PanelCommand::kFindPeaks); break;
        case kRedisplayPeaks: ShowPeakList(); break;
        case kAbout: ShowAbout(); break;
        default: break;
    }
}

void PanelState::PresetChosen() {
    pl::Result row = presetList ? pl::SendMessage(presetList, pl::kLbGetCurSel, 0, 0) : pl::kLbErr;
    bool saving = presetSaving;
    ClosePresetList();
    if (row < 0 || row >= kPresetPlaces || !Host().Shown()) return;
    if (saving)
        SavePreset(static_cast<int32_t>(row));
    else
        LoadPreset(static_cast<int32_t>(row));
}

void PanelState::ClosePresetList() {
    pl::Wnd w = presetWindow;
    presetWindow = 0;
    presetList = 0;
    if (w) pl::DestroyWindow(w);
}

}  // namespace qv
