// The plug-in's panel for a preset, drawn as the host would show it and
// written to a PNG file.
#pragma once
#include <cstdint>
#include <string>

#include "preset.h"

namespace qvtool {

struct PanelPictureOptions {
    int32_t meterLeds = 0;     // lit LEDs of the gain-reduction meter, 0..11
    int32_t hostChannel = 0;   // the channel shown in the display (0-based)
    bool keyListen = false;    // the Key Listen button lit
    bool editSession = false;  // edit the panel with the mouse first, as a user would
};

void WritePanelPicture(const Preset& preset, const PanelPictureOptions& options, const std::string& png);

}  // namespace qvtool
