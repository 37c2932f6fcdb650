#include "lv2_preset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/params.h"
#include "tool_error.h"

namespace qvtool {

using namespace qv;

namespace {

// Each plug-in of the bundle: the standard ones and the low-latency ones,
// which have no limiter or normalizer ports (the chunk keeps their values).
struct Lv2Plugin {
    const char* uri;
    const char* tag;
    bool sideChain;
    bool limiter;
};
const Lv2Plugin kPlugins[] = {
    {"urn:parlin:quorvanel:stereo", "stereo", false, true},
    {"urn:parlin:quorvanel:sidechain", "sidechain", true, true},
    {"urn:parlin:quorvanel:stereo-lowlatency", "stereo-lowlatency", false, false},
    {"urn:parlin:quorvanel:sidechain-lowlatency", "sidechain-lowlatency", true, false},
};

std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// A name as part of a URI: letters, digits, '-' and '_'; others become '_'.
std::string UriPart(const std::string& name) {
    std::string s;
    for (unsigned char c : name) s += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    return s.empty() ? "preset" : s;
}

std::string Quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// A port's value as a Turtle decimal (hosts take port values as float; every
// row's number is exact in one).
std::string Decimal(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    std::string d = s;
    if (d.find_first_of(".e") == std::string::npos) d += ".0";
    return d;
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::trunc);
    f << text;
    f.close();
    if (!f) throw ToolError("cannot write '" + path + "': " + std::strerror(errno));
}

}  // namespace

void WriteLv2Preset(const Preset& p, const std::string& name, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw ToolError("cannot make the folder '" + dir + "': " + ec.message());
    const std::string prefixes =
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";
    const std::string base = "urn:parlin:quorvanel:preset:" + UriPart(name);
    const std::string chunk = Base64(PresetToChunk(p));
    std::ostringstream manifest, preset;
    manifest << prefixes;
    preset << prefixes;
    for (const Lv2Plugin& pl : kPlugins) {
        const char* plugin = pl.uri;
        const bool sideChain = pl.sideChain;
        const std::string uri = base + ":" + pl.tag;
        manifest << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << plugin
                 << "> ;\n    rdfs:seeAlso <preset.ttl> .\n\n";
        preset << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << plugin << "> ;\n    rdfs:label "
               << Quoted(name) << " ;\n    lv2:port";
        for (int32_t i = 0; i < formats::ShownCount(sideChain, pl.limiter); ++i) {
            const ParamDescriptor& d = formats::ShownParam(i, sideChain, pl.limiter);
            char symbol[32];
            formats::PortSymbolOf(d, symbol, sizeof symbol);
            int32_t row = 0;
            if (d.number == kParamKeySource)
                row = p.keySource != 0 ? formats::kKeySideChain : formats::kKeySelf;
            else if (d.number < kParamCount)
                row = p.p.v[d.number];  // key listen is never saved: off
            preset << (i == 0 ? " " : " ,\n        ") << "[ lv2:symbol \"" << symbol << "\" ; pset:value "
                   << Decimal(formats::PortValueOfRow(d, row)) << " ]";
        }
        preset << " ;\n    state:state [ <urn:parlin:quorvanel#chunk> \"" << chunk << "\"^^xsd:base64Binary ] .\n\n";
    }
    Write(dir + "/manifest.ttl", manifest.str());
    Write(dir + "/preset.ttl", preset.str());
}

}  // namespace qvtool
