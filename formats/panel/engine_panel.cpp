/*
 * Answers the panel's calls from one Engine. An edit goes through Engine::Set, and the changes it
 * returns pass through Tell, which reports them to the format before the panel gets them. Loading
 * a preset yields no such list, so values are compared before and after. Each callback may be null
 * and is checked first.
 */
#include "formats/panel/engine_panel.h"

#include <cstdio>

#include "formats/params.h"
#include "panel/panel.h"
#include "platform/platform.h"

namespace qv::formats {

// Refills one member at each call, so the returned pointer stays the same but shows later edits
// only after another call.
const Instance* EnginePanel::Shown() {
    // The key box shows Self or the side-chain: the Engine keeps a key from
    // the side-chain as the key buffer's source.
    shown_ = engine_.Values();
    shown_.KeySource = engine_.Value(kParamKeySource);
    return &shown_;
}

void EnginePanel::ChannelLabel(char* out, size_t cap) {
    if (out && cap) std::snprintf(out, cap, "%s", engine_.HasSideChain() ? "Quorvanel SC" : "Quorvanel");
}

void EnginePanel::BeginGesture(int32_t param) {
    if (events_.begin) events_.begin(events_.context, param);
}

void EnginePanel::EndGesture() {
    if (events_.end) events_.end(events_.context);
}

// One edit can move linked parameters too, so the format may hear several changes, in the list's
// order.
ChangeList EnginePanel::Tell(const ChangeList& c) {
    if (events_.changed)
        for (int32_t i = 0; i < c.count; ++i) events_.changed(events_.context, c.item[i].param, c.item[i].value);
    return c;
}

ChangeList EnginePanel::Edit(int32_t param, int32_t value) { return Tell(engine_.Set(param, value, true)); }

ChangeList EnginePanel::FlipSwitch(int32_t flagParam) {
    // Set to its other state, a switch moves with the panel's links as a right click does.
    if (flagParam < 0 || flagParam >= kParamCount) return ChangeList{};
    // Any nonzero value counts as on and goes to 0; 0 goes to 1.
    return Tell(engine_.Set(flagParam, engine_.Value(flagParam) != 0 ? 0 : 1, true));
}

void EnginePanel::SetKeySource(int32_t value) {
    // Set without the panel's links, unlike Edit; any nonzero value means the side-chain.
    Tell(engine_.Set(kParamKeySource, value != 0 ? kKeySideChain : kKeySelf, false));
}

void EnginePanel::SwitchKeyListen(bool on) { Tell(engine_.Set(kParamKeyListen, on ? 1 : 0, false)); }

void EnginePanel::ScreenSize(int32_t* width, int32_t* height) { pl::GetScreenSize(width, height); }

// Returns OK at once, without waiting for the user; the caption and style are not used.
int32_t EnginePanel::MessageBox(const char* text, const char*, uint32_t) {
    view_.ShowPanelNotice(text, -1);
    return pl::kIdOk;
}

const char* EnginePanel::NoticeFor(PanelCommand command) {
    switch (command) {
        case PanelCommand::kRemoveSilenceSplit:
        case PanelCommand::kRemoveSilenceAutomatic: return "Remove Silence works on the original host's tracks only";
        case PanelCommand::kFindPeaks: return "Find Peaks works on the original host's tracks only";
        default: return "This works in the original host only";
    }
}

void EnginePanel::Command(PanelCommand command) { view_.ShowPanelNotice(NoticeFor(command), -1); }

bool EnginePanel::SavePreset(uint8_t* chunk) {
    engine_.Save(chunk);
    return true;
}

bool EnginePanel::LoadPreset(const uint8_t* chunk) {
    // Every value the preset changed is told, as an edit's values are.
    int32_t before[kDescriptorCount];
    // Taken before Load, which overwrites the values. A failed load returns before anything is
    // told.
    for (int32_t i = 0; i < kDescriptorCount; ++i) before[i] = engine_.Value(kParams[i].number);
    if (!engine_.Load(chunk, kSingleChunkBytes)) return false;
    if (events_.changed)
        for (int32_t i = 0; i < kDescriptorCount; ++i) {
            const int32_t now = engine_.Value(kParams[i].number);
            if (now != before[i]) events_.changed(events_.context, kParams[i].number, now);
        }
    return true;
}

}  // namespace qv::formats
