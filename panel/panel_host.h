// What the panel asks of whatever shows it: the instance it shows, the edits
// it makes with their gestures, the meter, the level lines, key listen, the
// offline commands, the list of assignments where there is one, and the host
// around it (its windows, its font, its notices). The original host's adapter
// (host/host_panel.cpp) answers through its assignment table and record, a
// plug-in format (formats/panel/engine_panel.h) on its Engine. The panel reads
// and changes nothing of an instance but through this. Each panel has its own
// host; whether it waits modally or runs from events is the panel's mode
// (panel/panel.h).
//
// Called on the panel's thread; the drag thread calls Edit and the level
// lines too (in the original host).
#pragma once
#include <cstddef>
#include <cstdint>

#include "params/coupling.h"
#include "platform/platform.h"
#include "state/instance.h"

namespace qv {

struct OfflineState;

// The styles of the plug-in's message boxes, which the host shows.
constexpr uint32_t kMbWarning = pl::kMbTopmost | pl::kMbTaskModal | pl::kMbIconExclamation;
constexpr uint32_t kMbError = pl::kMbSystemModal | pl::kMbIconInformation;
constexpr uint32_t kMbSystemWarning = pl::kMbSystemModal | pl::kMbIconExclamation;  // remove silence's full list

// The settings of the panel that outlive the host's projects.
struct PanelPreferences {
    int32_t autoTracking;   // the panel follows the host's channel selection
    int32_t showLimitInDb;  // the Pk Limit and Normalize boxes show decibels
};

// One row of the assignment selector.
struct AssignmentEntry {
    int32_t id;     // what ShowAssignment takes
    char text[48];  // "Input 05 - Set 03"
};

// What the host hears of besides the edits.
enum class PanelNote {
    kPopupOpening,       // a value list is about to open
    kPopupClosed,        // it closed
    kRightClick,         // a right click on the face, with the transport stopped
    kRightClickPlaying,  // the same while the host plays
};

// The host-side commands of the options menu.
enum class PanelCommand {
    kHelp,
    kSavePreferences,
    kClearPreferences,
    kUndoEdit,
    kRemoveSilenceSplit,
    kRemoveSilenceAutomatic,
    kFindPeaks,
};

class PanelHost {
public:
    virtual ~PanelHost() = default;

    // --- The instance shown and its texts.
    // The instance the panel shows; null when it shows none.
    virtual const Instance* Shown() = 0;
    // The channel display's text ("I-05", "M:02 - I:07", "- - -").
    virtual void ChannelLabel(char* out, size_t cap) = 0;
    // The key sources offered in the Key box (0..highest), and their texts.
    virtual int32_t KeySourceHighest() = 0;
    virtual const char* KeySourceText(int32_t value) = 0;
    // Whether the key sources beyond the buses (host channels) may be chosen.
    virtual bool ChannelKeysAllowed() = 0;

    // --- What may be edited now.
    // The host's transport: 0 stopped, 1 playing, anything else no edits.
    virtual int32_t Transport() = 0;
    // A live-mix host: the limiter's values are not the panel's to change.
    virtual bool LiveMix() = 0;

    // --- Edits. A gesture brackets the edits of one press on a box or
    // button; the values set within it go to the host as the host takes them.
    virtual void BeginGesture(int32_t param) = 0;
    virtual void EndGesture() = 0;
    // A value of ParamSet slot `param` set with the panel's links; returns
    // what changed (the slot set first).
    virtual ChangeList Edit(int32_t param, int32_t value) = 0;
    // One of the switches that have a box flipped, as a right click does.
    virtual ChangeList FlipSwitch(int32_t flagParam) = 0;
    virtual void SetKeySource(int32_t value) = 0;
    virtual void SwitchKeyListen(bool on) = 0;
    // A press's edits are done (the original host's "parameters edited").
    virtual void EditsDone() = 0;

    // --- The meter and the level lines.
    // The meter's readings start again from unity and its LEDs go dark.
    virtual void ClearMeter() = 0;
    // The panel starts showing the instance (the meter starts afresh), or
    // stops; whatever was armed for the instance shown so far ends (the
    // panel closes, or shows another); the panel has closed.
    virtual void ShowingStarts() = 0;
    virtual void ShowingEnds() = 0;
    virtual void ShownLeft() = 0;
    virtual void Closed() = 0;
    // The level of the value of `param` being edited as lines in the host's
    // views; view B's lines taken away; all of them taken away.
    virtual void ShowLevelLines(int32_t param) = 0;
    virtual void EraseViewBLines() = 0;
    virtual void EndLevelLines() = 0;
    // A drag starts or ends (its ticks come from the host's drag thread).
    virtual void DragStarted() = 0;
    virtual void DragEnded() = 0;

    // --- The host around the panel.
    virtual uint32_t OwnerWindow() = 0;  // the panel's owner, 0 for none
    virtual uint32_t TextFont() = 0;     // the font of the texts, 0 for the default
    virtual void ScreenSize(int32_t* width, int32_t* height) = 0;
    // Where a panel that was never placed goes (the host may move it).
    virtual void PlaceFirstTime(int32_t* x, int32_t* y, int32_t width, int32_t height) = 0;
    virtual void Tell(PanelNote note) = 0;
    // A message box shown by the host; returns its answer.
    virtual int32_t MessageBox(const char* text, const char* caption, uint32_t style) = 0;

    // --- The assignments (none where the host shows one instance only).
    // Fills up to `cap` entries; returns how many there are.
    virtual int32_t Assignments(AssignmentEntry* out, int32_t cap) = 0;
    virtual int32_t ShownAssignment() = 0;  // the id of the one shown, -1 for none
    virtual void ShowAssignment(int32_t id) = 0;
    virtual PanelPreferences& Preferences() = 0;

    // --- The options menu.
    // Whether the offline functions and the undo may run now.
    virtual bool OfflineCommandsAvailable() = 0;
    virtual void Command(PanelCommand command) = 0;
    // The folder of the preset files, ending in the separator; false for none.
    virtual bool PresetFolder(char* out, size_t cap) = 0;
    // The shown instance's state as a preset holds it, or a preset's state
    // taken (false: refused, nothing changed).
    virtual bool SavePreset(uint8_t* chunk) = 0;
    virtual bool LoadPreset(const uint8_t* chunk) = 0;
    // The peak list of the last find-peaks pass, null for none; the host's
    // cursor to its peak `index`.
    virtual const OfflineState* Offline() = 0;
    virtual void GoToPeak(int32_t index) = 0;
};

}  // namespace qv
