// LV2 presets written from a saved state (the chunk of `quorvanel preset`):
// one writer for the factory presets make_ttl puts into quorvanel.lv2 and for
// the preset bundles `quorvanel preset lv2` writes. A preset carries every
// port value of the plug-in it applies to, in the ports' units, and the chunk
// as the plug-in's state, so a host that restores the ports, the state or
// both gets the same settings.
#pragma once
#include <string>

#include "formats/lv2/bundle.h"
#include "params/chunks.h"

namespace qv::formats {

// The prefixes the presets' Turtle uses.
extern const char* const kPresetPrefixes;

// Which plug-ins a preset applies to: every one, or the side-chained ones
// alone when the preset keys from anything but its own signal (the stereo
// plug-ins have no key but their own). The low-latency plug-ins take a
// preset's values but the limiter's and normalizer's (kept in the state).
bool PresetAppliesTo(const SavedValues& s, const Lv2Plugin& p);

// Appends, for each plug-in the preset applies to, its manifest entry (a
// pset:Preset applying to the plug-in, described in `file`) to `manifest` and
// its description (label, port values, state) to `description`. The presets'
// URIs are `uriBase`, a colon and the plug-in's tag.
void AppendPreset(const SavedValues& s, const std::string& label, const std::string& uriBase, const std::string& file,
                  std::string& manifest, std::string& description);

}  // namespace qv::formats
