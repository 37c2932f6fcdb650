// Writes the LV2 bundle's manifest.ttl and quorvanel.ttl from the value
// descriptions (params/descriptors.h, formats/params.h) and the bundle's
// plug-ins (formats/lv2/bundle.h), and presets.ttl with the factory presets,
// at build time:
//   make_ttl BUNDLE_DIR BINARY_NAME [--ui UI_BINARY_NAME] [--preset NAME FILE LABEL ...] [SYMBOL=DEFAULT ...]
// A factory preset is a preset file of the tool (the 168-byte chunk), shown
// as LABEL, its URIs urn:parlin:quorvanel:factory:NAME: and the plug-in's tag
// (formats/lv2/presets_ttl.h). Other defaults than the values' own are for
// benchmarks: bench/peers.sh runs hosts that take every port at its default
// in chosen settings.
// Every shown value is a port in its unit (formats/params.h: dB, ms, Hz, %,
// the ratio), from its first row's number to its last's, each row's label a
// scale point at its number, so a host that lists them shows the panel's
// texts; switches are toggles, the key source an enumeration, the bypass the
// host's own switch (lv2:enabled, 1 while processing). The ports are grouped
// as the panel is (Gate, Compressor, Key, Output), the audio as stereo groups
// with the side-chain a side-chain of the input; an optional atom input takes
// the host's time:Position.
// With --ui, the panel is the plug-ins' UI (formats/lv2/lv2_ui.cpp): an X11
// UI in a module of its own, one for all plug-ins, shown inside the host's
// window and run by the host's idle calls; it hears the control ports and
// the meter (port notifications) and writes the control ports.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dsp/meter.h"
#include "formats/engine.h"
#include "formats/lv2/bundle.h"
#include "formats/lv2/presets_ttl.h"
#include "formats/params.h"

using namespace qv;
using namespace qv::formats;

namespace {

const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A text as a Turtle string.
std::string Quoted(const char* s) {
    std::string q = "\"";
    for (; *s; ++s) {
        if (*s == '"' || *s == '\\') q += '\\';
        q += *s;
    }
    return q + "\"";
}

// An audio port, its stereo group and channel; the side-chain's marked too.
void AudioPort(std::FILE* f, uint32_t index, const char* symbol, const char* name, bool input, const char* plugin,
               const char* group, bool right) {
    const bool sideChain = std::strcmp(group, "sidechain") == 0;
    std::fprintf(f,
                 "    [\n        a lv2:AudioPort , lv2:%s ;\n        lv2:index %u ;\n        lv2:symbol \"%s\" ;\n"
                 "        lv2:name \"%s\" ;\n%s        pg:group <%s#%s> ;\n        lv2:designation pg:%s\n    ]",
                 input ? "InputPort" : "OutputPort", index, symbol, name,
                 sideChain ? "        lv2:portProperty lv2:isSideChain ;\n" : "", plugin, group,
                 right ? "right" : "left");
}

// A number as Turtle writes it: an integer, or a decimal.
std::string Number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    return s;
}

std::map<std::string, double> g_defaults;  // from the command line, in units
const char* g_ui = nullptr;                // the UI's binary, or none

// The group of a value's port: the panel's section.
const char* GroupOf(const ParamDescriptor& d) {
    const char* m = ModuleOf(d);
    return std::strcmp(m, "Gate") == 0         ? "gate"
           : std::strcmp(m, "Compressor") == 0 ? "comp"
           : std::strcmp(m, "Key") == 0        ? "key"
                                               : "output";
}

void ControlPort(std::FILE* f, uint32_t index, const ParamDescriptor& d, const char* plugin) {
    char symbol[32];
    PortSymbolOf(d, symbol, sizeof symbol);
    const int32_t highest = HighestShown(d);
    double def = PortValueOfRow(d, ShownDefault(d));
    if (auto it = g_defaults.find(symbol); it != g_defaults.end()) def = it->second;
    const bool enabled = d.number == Bypass;
    std::fprintf(f,
                 "    [\n        a lv2:ControlPort , lv2:InputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name %s ;\n        pg:group <%s#%s> ;\n"
                 "        lv2:default %s ;\n        lv2:minimum %s ;\n        lv2:maximum %s ;\n",
                 index, symbol, Quoted(enabled ? "Enabled" : d.title).c_str(), plugin, GroupOf(d), Number(def).c_str(),
                 Number(enabled ? 0 : UnitMinimum(d)).c_str(), Number(enabled ? 1 : UnitMaximum(d)).c_str());
    if (enabled) std::fprintf(f, "        lv2:designation lv2:enabled ;\n");
    const HostUnit unit = UnitOf(d);
    if (unit == HostUnit::kNone && d.number != kParamKeySource) {
        std::fprintf(f, "        lv2:portProperty lv2:integer , lv2:toggled\n    ]");
        return;
    }
    switch (unit) {
        case HostUnit::kDb: std::fprintf(f, "        units:unit units:db ;\n"); break;
        case HostUnit::kMs: std::fprintf(f, "        units:unit units:ms ;\n"); break;
        case HostUnit::kHz: std::fprintf(f, "        units:unit units:hz ;\n"); break;
        case HostUnit::kPercent: std::fprintf(f, "        units:unit units:pc ;\n"); break;
        case HostUnit::kRatio:
            std::fprintf(f,
                         "        units:unit [\n            a units:Unit ;\n            rdfs:label \"ratio\" ;\n"
                         "            units:symbol \":1\" ;\n            units:render \"%%.1f:1\"\n        ] ;\n");
            break;
        case HostUnit::kNone: std::fprintf(f, "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"); break;
    }
    std::fprintf(f, "        lv2:scalePoint");
    for (int32_t v = 0; v <= highest; ++v)
        std::fprintf(f, "%s [ rdfs:label %s ; rdf:value %s ]", v == 0 ? "" : " ,\n           ",
                     Quoted(ShownText(d, v)).c_str(), Number(UnitValueOfRow(d, v)).c_str());
    std::fprintf(f, "\n    ]");
}

// The plug-in's groups: the audio's, and the panel's sections.
void Groups(std::FILE* f, const Lv2Plugin& p) {
    std::fprintf(f,
                 "<%s#in>\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n"
                 "    rdfs:label \"Input\" .\n\n"
                 "<%s#out>\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
                 "    rdfs:label \"Output\" ;\n    pg:source <%s#in> .\n\n",
                 p.uri, p.uri, p.uri);
    if (p.sideChain)
        std::fprintf(f,
                     "<%s#sidechain>\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"sidechain\" ;\n"
                     "    rdfs:label \"Side-chain\" ;\n    pg:sideChainOf <%s#in> .\n\n",
                     p.uri, p.uri);
    const char* const sections[][2] = {{"gate", "Gate"}, {"comp", "Compressor"}, {"key", "Key"}, {"output", "Output"}};
    for (const auto& s : sections)
        std::fprintf(f, "<%s#%s>\n    a pg:Group ;\n    lv2:symbol \"%s\" ;\n    rdfs:label \"%s\" .\n\n", p.uri, s[0],
                     s[0], s[1]);
}

bool WritePlugin(std::FILE* f, const Lv2Plugin& p) {
    const Lv2Ports ports = PortsOf(p);
    const std::string uiLine = g_ui ? std::string("    ui:ui <") + kLv2UiUri + "> ;\n" : "";
    Groups(f, p);
    std::fprintf(f,
                 "<%s>\n    a lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n    doap:name \"%s\" ;\n"
                 "    doap:license <http://opensource.org/licenses/isc> ;\n"
                 "    doap:maintainer [ foaf:name \"Parlin\" ] ;\n"
                 "    rdfs:comment \"%s Latency %u frames (a piece of %u frames gathered%s), whatever the "
                 "settings.\" ;\n"
                 "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
                 "    lv2:extensionData state:interface ;\n%s"
                 "    pg:mainInput <%s#in> ;\n    pg:mainOutput <%s#out> ;\n    lv2:port\n",
                 p.uri, p.name,
                 p.variant.limiter ? "Noise gate with floor and ducking, half-wave compressor with a filtered key, "
                                     "half-wave peak limiter, normalizer and output level."
                                   : "Noise gate with floor and ducking, half-wave compressor with a filtered key and "
                                     "output level, with a low latency for monitoring; no limiter or normalizer.",
                 LatencyOf(p.variant), p.variant.pieceFrames, p.variant.limiter ? ", and the limiter's hold-back" : "",
                 uiLine.c_str(), p.uri, p.uri);
    uint32_t index = 0;
    AudioPort(f, index++, "in_l", "In left", true, p.uri, "in", false);
    std::fprintf(f, " ,\n");
    AudioPort(f, index++, "in_r", "In right", true, p.uri, "in", true);
    std::fprintf(f, " ,\n");
    if (p.sideChain) {
        AudioPort(f, index++, "sc_l", "Side-chain left", true, p.uri, "sidechain", false);
        std::fprintf(f, " ,\n");
        AudioPort(f, index++, "sc_r", "Side-chain right", true, p.uri, "sidechain", true);
        std::fprintf(f, " ,\n");
    }
    AudioPort(f, index++, "out_l", "Out left", false, p.uri, "out", false);
    std::fprintf(f, " ,\n");
    AudioPort(f, index++, "out_r", "Out right", false, p.uri, "out", true);
    if (index != ports.FirstControl()) return false;
    for (int32_t i = 0; i < ShownCount(p.sideChain, p.variant.limiter); ++i) {
        std::fprintf(f, " ,\n");
        ControlPort(f, index++, ShownParam(i, p.sideChain, p.variant.limiter), p.uri);
    }
    if (index != ports.GainReduction()) return false;
    std::fprintf(f,
                 " ,\n    [\n        a lv2:ControlPort , lv2:OutputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name \"Gain reduction\" ;\n        pg:group <%s#output> ;\n"
                 "        lv2:minimum 0 ;\n        lv2:maximum %g ;\n        units:unit units:db\n    ]",
                 index++, kGainReductionSymbol, p.uri, static_cast<double>(kGainReductionMaxDb));
    std::fprintf(f,
                 " ,\n    [\n        a lv2:ControlPort , lv2:OutputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name \"Latency\" ;\n        lv2:designation lv2:latency ;\n"
                 "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                 "        lv2:minimum 0 ;\n        lv2:maximum %u ;\n        units:unit units:frame\n    ]",
                 index++, kLatencySymbol, LatencyOf(p.variant));
    if (index != ports.Timeline()) return false;
    // The host's transport, for pieces counted on its timeline; a host may
    // leave it unconnected.
    std::fprintf(f,
                 " ,\n    [\n        a lv2:InputPort , atom:AtomPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"timeline\" ;\n        lv2:name \"Timeline\" ;\n"
                 "        atom:bufferType atom:Sequence ;\n        atom:supports time:Position ;\n"
                 "        lv2:portProperty lv2:connectionOptional\n    ]",
                 index++);
    // The meter's LEDs as the panel lights them, for the UI.
    std::fprintf(
        f,
        " ,\n    [\n        a lv2:ControlPort , lv2:OutputPort ;\n        lv2:index %u ;\n"
        "        lv2:symbol \"%s\" ;\n        lv2:name \"Meter\" ;\n        pg:group <%s#output> ;\n"
        "        rdfs:comment \"The gain-reduction meter's lit LEDs, as their width in pixels (8 per LED).\" ;\n"
        "        lv2:portProperty lv2:integer ;\n        lv2:minimum 0 ;\n        lv2:maximum %d\n    ] .\n\n",
        index++, kMeterSymbol, p.uri, kMeterWidthMax);
    return index == ports.Count() && !std::ferror(f);
}

// The UI: required are the parent window and the idle calls that run it;
// the rest is used when offered. It needs no atom ports and no access to the
// instance, only the meter's port besides the control inputs a host sends
// every UI.
void WriteUi(std::FILE* f) {
    std::fprintf(f,
                 "<%s>\n    a ui:X11UI ;\n    lv2:binary <%s> ;\n"
                 "    lv2:requiredFeature ui:parent , ui:idleInterface ;\n"
                 "    lv2:optionalFeature ui:noUserResize , ui:resize , ui:touch , opts:options , urid:map ;\n"
                 "    lv2:extensionData ui:idleInterface ;\n    opts:supportedOption ui:scaleFactor ;\n"
                 "    ui:portNotification",
                 kLv2UiUri, g_ui);
    for (uint32_t i = 0; i < kLv2PluginCount; ++i)
        std::fprintf(
            f,
            "%s [\n        ui:plugin <%s> ;\n        lv2:symbol \"%s\" ;\n        ui:protocol ui:floatProtocol\n    ]",
            i == 0 ? "" : " ,", kLv2Plugins[i].uri, kMeterSymbol);
    std::fprintf(f, " .\n\n");
}

struct FactoryPreset {
    std::string name, file, label;
};

// The preset files' settings, checked as the plug-in checks a chunk it loads.
bool ReadPreset(const std::string& path, SavedValues* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    const std::vector<uint8_t> c((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const int32_t version = c.size() >= kChunkTagBytes ? SingleChunkVersion(c.data()) : 0;
    if (version == 0 || c.size() != SingleChunkBytes(version)) return false;
    *out = DecodeSingleChunk(c.data(), version);
    return SavedInRange(*out, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: make_ttl BUNDLE_DIR BINARY_NAME [--ui UI_BINARY_NAME] [--preset NAME FILE LABEL ...] "
                     "[SYMBOL=DEFAULT ...]\n");
        return 2;
    }
    std::vector<FactoryPreset> presets;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ui") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "make_ttl: --ui takes the UI's binary\n");
                return 2;
            }
            g_ui = argv[++i];
            continue;
        }
        if (a == "--preset") {
            if (i + 3 >= argc) {
                std::fprintf(stderr, "make_ttl: --preset takes NAME FILE LABEL\n");
                return 2;
            }
            presets.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
            i += 3;
            continue;
        }
        const size_t eq = a.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "make_ttl: %s is not SYMBOL=DEFAULT\n", argv[i]);
            return 2;
        }
        g_defaults[a.substr(0, eq)] = std::atof(a.c_str() + eq + 1);
    }
    // The factory presets: their entries in the manifest, their values in
    // presets.ttl (no such file without presets).
    std::string presetEntries, presetValues = kPresetPrefixes;
    for (const FactoryPreset& fp : presets) {
        SavedValues s;
        if (!ReadPreset(fp.file, &s)) {
            std::fprintf(stderr, "make_ttl: %s is not a preset file of the plug-in\n", fp.file.c_str());
            return 1;
        }
        AppendPreset(s, fp.label, "urn:parlin:quorvanel:factory:" + fp.name, "presets.ttl", presetEntries,
                     presetValues);
    }

    const std::string dir = argv[1];
    std::FILE* m = std::fopen((dir + "/manifest.ttl").c_str(), "w");
    std::FILE* t = std::fopen((dir + "/quorvanel.ttl").c_str(), "w");
    std::FILE* pf = presets.empty() ? nullptr : std::fopen((dir + "/presets.ttl").c_str(), "w");
    if (!m || !t || (!presets.empty() && !pf)) {
        std::fprintf(stderr, "make_ttl: cannot write into %s\n", argv[1]);
        return 1;
    }
    if (presets.empty()) std::remove((dir + "/presets.ttl").c_str());
    std::fprintf(m, "%s", kPrefixes);
    for (const Lv2Plugin& p : kLv2Plugins)
        std::fprintf(m, "<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s> ;\n    rdfs:seeAlso <quorvanel.ttl> .\n\n",
                     p.uri, argv[2]);
    if (g_ui)
        std::fprintf(m, "<%s>\n    a ui:X11UI ;\n    lv2:binary <%s> ;\n    rdfs:seeAlso <quorvanel.ttl> .\n\n",
                     kLv2UiUri, g_ui);
    std::fputs(presetEntries.c_str(), m);
    std::fprintf(t, "%s", kPrefixes);
    // The state's property, which presets carry too.
    std::fprintf(t,
                 "<%s>\n    a rdf:Property ;\n    rdfs:label \"Saved settings\" ;\n"
                 "    rdfs:comment \"The 168-byte single-assignment state chunk.\" ;\n    rdfs:range atom:Chunk .\n\n",
                 kChunkKeyUri);
    bool ok = true;
    for (const Lv2Plugin& p : kLv2Plugins) ok = WritePlugin(t, p) && ok;
    if (g_ui) WriteUi(t);
    if (pf) {
        std::fputs(presetValues.c_str(), pf);
        ok = !std::ferror(pf) && ok;
        ok = std::fclose(pf) == 0 && ok;
    }
    ok = !std::ferror(m) && ok;
    ok = std::fclose(m) == 0 && ok;
    ok = std::fclose(t) == 0 && ok;
    if (!ok) std::fprintf(stderr, "make_ttl: writing into %s failed\n", argv[1]);
    return ok ? 0 : 1;
}
