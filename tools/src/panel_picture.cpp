#include "panel_picture.h"

#include <cstdio>

#include "host/exports.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "state/addrword.h"
#include "state/record.h"
#include "state/sample_format.h"
#include "tool_error.h"
#include "tool_host.h"

namespace qvtool {

namespace {

void PumpFor(uint32_t ms) {
    pl::hooks::PumpUntil([](void*) { return false; }, nullptr, ms);
}

void Click(pl::Wnd w, int32_t x, int32_t y) {
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, x, y);
    pl::hooks::InjectMouse(w, pl::kWmLButtonUp, x, y);
    PumpFor(30);
}

// A short session with the mouse, as a user would edit: three steps down on
// the gate threshold, the ratio and the output level picked from their
// lists, the compressor attack dragged up, Gate On pressed, Eq Hi switched on
// with a right click.
void EditSession(pl::Wnd w) {
    namespace L = qv::layout;
    for (int i = 0; i < 3; ++i) Click(w, 100, 130);
    pl::hooks::ScriptMenuChoice(5100 + 10);
    Click(w, 175, 90);
    pl::hooks::ScriptMenuChoice(5100 + 290);
    Click(w, 445, 110);
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, 230, 25);
    PumpFor(300);  // past the wait that tells a drag from a click
    pl::Point top{226, 18};
    pl::ClientToScreen(w, &top);
    pl::hooks::SetCursorPos(top.x, top.y);
    PumpFor(400);
    pl::hooks::InjectMouse(w, pl::kWmLButtonUp, 230, 25);
    PumpFor(200);
    const L::ButtonPlace& gate = L::kButtons[L::kGateOnButton];
    Click(w, gate.hit.left + 3, gate.hit.top + 3);
    const L::Box& hi = L::kBoxes[L::kEqHiBox].text;
    pl::hooks::InjectMouse(w, pl::kWmRButtonDown, hi.left + 3, hi.top + 3);
    PumpFor(30);
    pl::hooks::ClearMenus();
}

}  // namespace

void WritePanelPicture(const Preset& preset, const PanelPictureOptions& options, const std::string& png) {
    if (options.meterLeds < 0 || options.meterLeds > 11)
        throw ToolError("option --meter-leds: " + std::to_string(options.meterLeds) + " is outside 0..11");
    if (options.hostChannel < 0 || options.hostChannel > 255)
        throw ToolError("option --channel: " + std::to_string(options.hostChannel) + " is outside 1..256");
    ToolHost host(44100, 1024);
    const int32_t slot = host.Create(options.hostChannel, qv::WordOf(qv::SampleFormat::k16Bit));
    if (slot < 0) throw ToolError("the plug-in refused the assignment");
    if (!host.Load(slot, PresetToChunk(preset))) throw ToolError("the plug-in refused the preset");
    if (options.keyListen) {
        host.Set(qv::kRecArgA, slot);
        host.Set(qv::kRecArgB, qv::kParamKeyListen);
        host.Set(qv::kRecArgD, 1);
        FxMainHandler(qv::kAutoRemoteSet);
    }
    host.ShowPanel(slot, options.hostChannel);  // opens and paints the panel
    const uint32_t window = qv::PanelWindow();
    if (window == 0) throw ToolError("the panel did not open");
    // The meter shows a width the way a linked host display sets it.
    int32_t width = 8 * options.meterLeds;
    host.Set(qv::kRecArgA, slot);
    host.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(&width)));
    FxMainHandler(qv::kAutoShowMeterValue);
    if (options.editSession) EditSession(window);
    const std::string temp = png + ".part";
    if (!pl::hooks::SnapshotPng(window, temp.c_str())) {
        std::remove(temp.c_str());
        throw ToolError("cannot write '" + png + "'");
    }
    if (std::rename(temp.c_str(), png.c_str()) != 0) {
        std::remove(temp.c_str());
        throw ToolError("cannot write '" + png + "'");
    }
}

}  // namespace qvtool
