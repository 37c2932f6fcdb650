// The panel over one Engine: what a plug-in format's panel shows and edits.
// The panel's edits go into the Engine with the panel's links; a format
// hears of each one (a gesture's start, every value that changed, its end)
// through PanelEditEvents, to tell its host. There is one instance and no
// assignment list, no host views for level lines, no host transport; the key
// source is Self or the side-chain; the offline functions, help, preferences
// and undo belong to the original host, and the panel says so in a notice.
//
// Each EnginePanel has its panel window (View()), event-driven: the host's
// event loop runs it (its thread's queue served from that loop, where the
// panel's timers come as messages too), and nothing of it waits or runs a
// loop of its own; its message boxes are the panel's own notice, which
// stays until the next one or the panel's closing. Any number of them may
// be open at once, each over its own Engine.
//
// The Engine is the caller's, and this changes it: use it on the thread
// that owns the Engine while no other thread calls it.
#pragma once
#include <cstdint>

#include "formats/engine.h"
#include "panel/panel.h"
#include "panel/panel_host.h"

namespace qv::formats {

// What a format hears of the panel's edits.
struct PanelEditEvents {
    void (*begin)(void* context, int32_t param);
    void (*changed)(void* context, int32_t param, int32_t value);
    void (*end)(void* context);
    void* context;
};

class EnginePanel final : public PanelHost {
public:
    EnginePanel(Engine& engine, PanelEditEvents events) : engine_(engine), events_(events) {}
    ~EnginePanel() override { view_.Close(); }

    // The panel window over the Engine: Open(0, 0) shows it, Close() takes
    // it away, Window() is its handle.
    Panel& View() { return view_; }

    const Instance* Shown() override;
    void ChannelLabel(char* out, size_t cap) override;
    int32_t KeySourceHighest() override { return engine_.HasSideChain() ? kKeySideChainRow : 0; }
    const char* KeySourceText(int32_t value) override { return value == 0 ? "Self" : "Side-chain"; }
    bool ChannelKeysAllowed() override { return false; }
    int32_t Transport() override { return 0; }
    bool LiveMix() override { return false; }

    void BeginGesture(int32_t param) override;
    void EndGesture() override;
    ChangeList Edit(int32_t param, int32_t value) override;
    ChangeList FlipSwitch(int32_t flagParam) override;
    void SetKeySource(int32_t value) override;
    void SwitchKeyListen(bool on) override;
    void EditsDone() override {}

    void ClearMeter() override {}
    void ShowingStarts() override {}
    void ShowingEnds() override {}
    void ShownLeft() override {}
    void Closed() override {}
    void ShowLevelLines(int32_t) override {}
    void EraseViewBLines() override {}
    void EndLevelLines() override {}
    void DragStarted() override {}
    void DragEnded() override {}

    uint32_t OwnerWindow() override { return 0; }
    uint32_t TextFont() override { return 0; }
    void ScreenSize(int32_t* width, int32_t* height) override;
    void PlaceFirstTime(int32_t*, int32_t*, int32_t, int32_t) override {}
    void Tell(PanelNote) override {}
    int32_t MessageBox(const char* text, const char* caption, uint32_t style) override;

    int32_t Assignments(AssignmentEntry*, int32_t) override { return 0; }
    int32_t ShownAssignment() override { return 0; }
    void ShowAssignment(int32_t) override {}
    PanelPreferences& Preferences() override { return prefs_; }

    bool OfflineCommandsAvailable() override { return true; }
    void Command(PanelCommand command) override;
    bool PresetFolder(char*, size_t) override { return false; }
    bool SavePreset(uint8_t* chunk) override;
    bool LoadPreset(const uint8_t* chunk) override;
    const OfflineState* Offline() override { return nullptr; }
    void GoToPeak(int32_t) override {}

    // The notice a command of the original host's gives here.
    static const char* NoticeFor(PanelCommand command);

private:
    // The key source's rows as this panel offers them.
    static constexpr int32_t kKeySideChainRow = 1;
    ChangeList Tell(const ChangeList& c);

    Engine& engine_;
    PanelEditEvents events_;
    Instance shown_{};
    PanelPreferences prefs_{0, 0};
    // Last: it calls this host back as it closes.
    Panel view_{*this, PanelMode::kEvents};
};

}  // namespace qv::formats
