// The LV2 bundle quorvanel.lv2, as one description that the plug-ins, the
// .ttl generator and the preset writers all read: its plug-ins (URI, name,
// inputs, which Engine), the state's property, and the order of each
// plug-in's ports.
#pragma once
#include <cstdint>

#include "formats/engine.h"
#include "formats/params.h"

namespace qv::formats {

struct Lv2Plugin {
    const char* uri;
    const char* tag;   // the last part of its URI: presets' URIs end in it
    const char* name;  // what a host lists
    bool sideChain;    // a second stereo input for the key
    Variant variant;
};

inline constexpr Lv2Plugin kLv2Plugins[] = {
    {"urn:parlin:quorvanel:stereo", "stereo", "Quorvanel", false, kStandard},
    {"urn:parlin:quorvanel:sidechain", "sidechain", "Quorvanel (side-chain)", true, kStandard},
    {"urn:parlin:quorvanel:stereo-lowlatency", "stereo-lowlatency", "Quorvanel (low latency)", false, kLowLatency},
    {"urn:parlin:quorvanel:sidechain-lowlatency", "sidechain-lowlatency", "Quorvanel (low latency, side-chain)", true,
     kLowLatency},
};
inline constexpr uint32_t kLv2PluginCount = sizeof kLv2Plugins / sizeof kLv2Plugins[0];

// The UI, one for all plug-ins (formats/lv2/lv2_ui.cpp), which learns the
// plug-in from the URI its host gives.
constexpr const char* kLv2UiUri = "urn:parlin:quorvanel:ui";

// The state's one property: the 168-byte chunk, an atom:Chunk.
constexpr const char* kChunkKeyUri = "urn:parlin:quorvanel#chunk";

// A plug-in's ports, in index order: the audio inputs (left, right; the
// side-chain's left and right), the audio outputs (left, right), a control
// input for every shown value in the descriptions' order, the gain reduction
// and the latency as control outputs, the timeline's atom input, then the
// meter's LEDs as a control output. Ports are only ever added at the end:
// hosts and presets know the others by their indices.
struct Lv2Ports {
    bool sideChain;
    bool limiter;
    constexpr uint32_t Inputs() const { return sideChain ? 4 : 2; }
    constexpr uint32_t FirstOutput() const { return Inputs(); }
    constexpr uint32_t FirstControl() const { return Inputs() + 2; }
    uint32_t Controls() const { return static_cast<uint32_t>(ShownCount(sideChain, limiter)); }
    uint32_t GainReduction() const { return FirstControl() + Controls(); }
    uint32_t Latency() const { return GainReduction() + 1; }
    uint32_t Timeline() const { return Latency() + 1; }
    uint32_t Meter() const { return Timeline() + 1; }
    uint32_t Count() const { return Meter() + 1; }
};
inline Lv2Ports PortsOf(const Lv2Plugin& p) { return Lv2Ports{p.sideChain, p.variant.limiter}; }

}  // namespace qv::formats
