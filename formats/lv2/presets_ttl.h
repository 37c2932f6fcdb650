// The bundle's names, and LV2 presets written from a saved state (the chunk
// of `quorvanel preset`): one writer for the factory presets make_ttl puts
// into quorvanel.lv2 and for the preset bundles `quorvanel preset lv2` writes.
// A preset carries every port value of the plug-in it applies to and the
// chunk as the plug-in's state, so a host that restores the ports, the state
// or both gets the same settings.
#pragma once
#include <string>

#include "params/chunks.h"

namespace qv::formats {

constexpr const char* kStereoUri = "urn:parlin:quorvanel:stereo";
constexpr const char* kSideChainUri = "urn:parlin:quorvanel:sidechain";
// The state's one property: the 168-byte chunk, an atom:Chunk.
constexpr const char* kChunkKeyUri = "urn:parlin:quorvanel#chunk";

// The prefixes the presets' Turtle uses.
extern const char* const kPresetPrefixes;

// Which plug-ins a preset applies to: both, or the side-chained one alone
// when the preset keys from anything but its own signal (the stereo plug-in
// has no key but its own).
bool PresetAppliesTo(const SavedValues& s, bool sideChain);

// Appends, for each plug-in the preset applies to, its manifest entry (a
// pset:Preset applying to the plug-in, described in `file`) to `manifest` and
// its description (label, port values, state) to `description`. The presets'
// URIs are `uriBase` followed by ":stereo" or ":sidechain".
void AppendPreset(const SavedValues& s, const std::string& label, const std::string& uriBase, const std::string& file,
                  std::string& manifest, std::string& description);

}  // namespace qv::formats
