#include "panel_picture.h"

#include <cstdio>

#include "file_write.h"
#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "state/sample_format.h"
#include "tests/support/panel_session.h"
#include "tool_error.h"
#include "tool_host.h"

namespace qvtool {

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
    // The panel tests' own scripted session, so the picture shows what they check.
    if (options.editSession && !qvtest::EditSession()) throw ToolError("the editing session on the panel stalled");
    WriteWhole(png, [window](const std::string& temp) { return pl::hooks::SnapshotPng(window, temp.c_str()); });
}

}  // namespace qvtool
