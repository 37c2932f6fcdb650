// Writes the LV2 bundle's manifest.ttl and quorvanel.ttl from the value
// descriptions (params/descriptors.h, formats/params.h), and presets.ttl with
// the factory presets, at build time:
//   make_ttl BUNDLE_DIR BINARY_NAME [--preset NAME FILE LABEL ...] [SYMBOL=DEFAULT ...]
// A factory preset is a preset file of the tool (the 168-byte chunk), shown
// as LABEL, its URIs urn:parlin:quorvanel:factory:NAME:stereo and :sidechain
// (formats/lv2/presets_ttl.h). Other defaults than the values' own are for
// benchmarks: bench/peers.sh runs hosts that take every port at its default
// in chosen settings.
// Every shown value is an integer port over the rows of its label table with
// each row's label as a scale point, so a host shows the panel's texts.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/engine.h"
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
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

struct Plugin {
    const char* uri;
    const char* name;
    bool sideChain;
};
const Plugin kPlugins[] = {
    {kStereoUri, "Quorvanel", false},
    {kSideChainUri, "Quorvanel (side-chain)", true},
};

// A text as a Turtle string.
std::string Quoted(const char* s) {
    std::string q = "\"";
    for (; *s; ++s) {
        if (*s == '"' || *s == '\\') q += '\\';
        q += *s;
    }
    return q + "\"";
}

void AudioPort(std::FILE* f, uint32_t index, const char* symbol, const char* name, bool input, bool sideChain) {
    std::fprintf(f,
                 "    [\n        a lv2:AudioPort , lv2:%s ;\n        lv2:index %u ;\n        lv2:symbol \"%s\" ;\n"
                 "        lv2:name \"%s\" ;\n%s    ]",
                 input ? "InputPort" : "OutputPort", index, symbol, name,
                 sideChain ? "        lv2:portProperty lv2:isSideChain ;\n" : "");
}

std::map<std::string, int32_t> g_defaults;  // from the command line

void ControlPort(std::FILE* f, uint32_t index, const ParamDescriptor& d) {
    char symbol[32];
    SymbolOf(d, symbol, sizeof symbol);
    const int32_t highest = HighestShown(d);
    int32_t def = d.number == kParamKeySource ? 0 : d.defaultValue;
    if (auto it = g_defaults.find(symbol); it != g_defaults.end()) def = it->second;
    std::fprintf(
        f,
        "    [\n        a lv2:ControlPort , lv2:InputPort ;\n        lv2:index %u ;\n        lv2:symbol \"%s\" ;\n"
        "        lv2:name %s ;\n        lv2:default %d ;\n        lv2:minimum 0 ;\n        lv2:maximum %d ;\n",
        index, symbol, Quoted(d.title).c_str(), def, highest);
    if (highest == 1 && d.number != kParamKeySource) {
        std::fprintf(f, "        lv2:portProperty lv2:integer , lv2:toggled ;\n");
    } else {
        std::fprintf(f, "        lv2:portProperty lv2:integer , lv2:enumeration ;\n        lv2:scalePoint");
        for (int32_t v = 0; v <= highest; ++v)
            std::fprintf(f, "%s [ rdfs:label %s ; rdf:value %d ]", v == 0 ? "" : " ,\n           ",
                         Quoted(ShownText(d, v)).c_str(), v);
        std::fprintf(f, " ;\n");
    }
    std::fprintf(f, "    ]");
}

bool WritePlugin(std::FILE* f, const Plugin& p) {
    std::fprintf(f,
                 "<%s>\n    a lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n    doap:name \"%s\" ;\n"
                 "    doap:license <http://opensource.org/licenses/isc> ;\n"
                 "    doap:maintainer [ foaf:name \"Parlin\" ] ;\n"
                 "    rdfs:comment \"Noise gate with floor and ducking, half-wave compressor with a filtered key, "
                 "half-wave peak limiter, normalizer and output level. Latency 1000 frames.\" ;\n"
                 "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
                 "    lv2:extensionData state:interface ;\n    lv2:port\n",
                 p.uri, p.name);
    uint32_t index = 0;
    AudioPort(f, index++, "in_l", "In left", true, false);
    std::fprintf(f, " ,\n");
    AudioPort(f, index++, "in_r", "In right", true, false);
    std::fprintf(f, " ,\n");
    if (p.sideChain) {
        AudioPort(f, index++, "sc_l", "Side-chain left", true, true);
        std::fprintf(f, " ,\n");
        AudioPort(f, index++, "sc_r", "Side-chain right", true, true);
        std::fprintf(f, " ,\n");
    }
    AudioPort(f, index++, "out_l", "Out left", false, false);
    std::fprintf(f, " ,\n");
    AudioPort(f, index++, "out_r", "Out right", false, false);
    for (int32_t i = 0; i < ShownCount(p.sideChain); ++i) {
        std::fprintf(f, " ,\n");
        ControlPort(f, index++, ShownParam(i, p.sideChain));
    }
    std::fprintf(f,
                 " ,\n    [\n        a lv2:ControlPort , lv2:OutputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name \"Gain reduction\" ;\n"
                 "        lv2:minimum 0 ;\n        lv2:maximum %g ;\n        units:unit units:db\n    ]",
                 index++, kGainReductionSymbol, static_cast<double>(kGainReductionMaxDb));
    std::fprintf(f,
                 " ,\n    [\n        a lv2:ControlPort , lv2:OutputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name \"Latency\" ;\n        lv2:designation lv2:latency ;\n"
                 "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                 "        lv2:minimum 0 ;\n        lv2:maximum %u ;\n        units:unit units:frame\n    ] .\n\n",
                 index++, kLatencySymbol, kLatencyFrames);
    return !std::ferror(f);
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
                     "usage: make_ttl BUNDLE_DIR BINARY_NAME [--preset NAME FILE LABEL ...] [SYMBOL=DEFAULT ...]\n");
        return 2;
    }
    std::vector<FactoryPreset> presets;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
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
        g_defaults[a.substr(0, eq)] = std::atoi(a.c_str() + eq + 1);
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
    for (const Plugin& p : kPlugins)
        std::fprintf(m, "<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s> ;\n    rdfs:seeAlso <quorvanel.ttl> .\n\n",
                     p.uri, argv[2]);
    std::fputs(presetEntries.c_str(), m);
    std::fprintf(t, "%s", kPrefixes);
    // The state's property, which presets carry too.
    std::fprintf(t,
                 "<%s>\n    a rdf:Property ;\n    rdfs:label \"Saved settings\" ;\n"
                 "    rdfs:comment \"The 168-byte single-assignment state chunk.\" ;\n    rdfs:range atom:Chunk .\n\n",
                 kChunkKeyUri);
    bool ok = true;
    for (const Plugin& p : kPlugins) ok = WritePlugin(t, p) && ok;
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
