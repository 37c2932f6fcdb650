// A preset as an LV2 preset bundle, so that hosts of the LV2 plug-ins offer
// it: the port values and the saved chunk, for both plug-ins of the bundle,
// or for the side-chained one alone when the preset keys from anything but
// its own signal (formats/lv2/presets_ttl.h, the writer of the bundle's
// factory presets too).
#pragma once
#include <string>

#include "preset.h"

namespace qvtool {

// Writes DIR/manifest.ttl and DIR/preset.ttl for a preset named `name`; a
// ToolError says what could not be written.
void WriteLv2Preset(const Preset& p, const std::string& name, const std::string& dir);

}  // namespace qvtool
