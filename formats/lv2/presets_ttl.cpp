/*
 * Turns one saved state into the Turtle text of LV2 presets. The state is encoded once; then each
 * plug-in it applies to gets a manifest entry and a description with its port values and that same
 * chunk. Text is only appended, and it needs kPresetPrefixes ahead of it, because the entries use
 * those short names.
 */
#include "formats/lv2/presets_ttl.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/params.h"

namespace qv::formats {

const char* const kPresetPrefixes =
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

namespace {

// Each three bytes make 24 bits, written as four digits. Bytes missing at the end count as zero
// bits and their digits become '=': the single byte 0x4D gives 19 and 16, so "TQ==".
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

std::string Quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        // Without the backslash, a quote in the label would end the literal and a backslash would
        // start an escape.
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// The row of a shown port for the saved state: the key source as Self or
// the side-chain; key listen, which is never saved, off.
int32_t PortRow(const SavedValues& s, const ParamDescriptor& d) {
    if (d.number == kParamKeySource) return s.keySource != 0 ? kKeySideChain : kKeySelf;
    // Only numbers below kParamCount index the saved values; a higher one gives 0 instead of
    // reading past them.
    return d.number < kParamCount ? s.p.v[d.number].Load() : 0;
}

// A port's value as a Turtle decimal (hosts take port values as float; every
// row's number is exact in one).
std::string Decimal(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    std::string d = s;
    // "%.9g" writes 3 as "3", which Turtle reads as an integer, so it becomes "3.0"; 0.5 stays as
    // it is.
    if (d.find_first_of(".e") == std::string::npos) d += ".0";
    return d;
}

}  // namespace

bool PresetAppliesTo(const SavedValues& s, const Lv2Plugin& p) { return p.sideChain || s.keySource == 0; }

void AppendPreset(const SavedValues& s, const std::string& label, const std::string& uriBase, const std::string& file,
                  std::string& manifest, std::string& description) {
    std::vector<uint8_t> chunk(kSingleChunkBytes);
    EncodeSingleChunk(s, chunk.data());
    const std::string state = Base64(chunk);
    for (const Lv2Plugin& p : kLv2Plugins) {
        if (!PresetAppliesTo(s, p)) continue;
        const std::string uri = uriBase + ":" + p.tag;
        const std::string plugin = p.uri;
        manifest += "<" + uri + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + plugin + "> ;\n    rdfs:seeAlso <" +
                    file + "> .\n\n";
        description += "<" + uri + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + plugin + "> ;\n    rdfs:label " +
                       Quoted(label) + " ;\n    lv2:port";
        // Count and lookup take the same two arguments, so i runs over exactly this plug-in's
        // rows.
        for (int32_t i = 0; i < ShownCount(p.sideChain, p.variant.limiter); ++i) {
            const ParamDescriptor& d = ShownParam(i, p.sideChain, p.variant.limiter);
            char symbol[32];
            PortSymbolOf(d, symbol, sizeof symbol);
            description += std::string(i == 0 ? " " : " ,\n        ") + "[ lv2:symbol \"" + symbol +
                           "\" ; pset:value " + Decimal(PortValueOfRow(d, PortRow(s, d))) + " ]";
        }
        description +=
            " ;\n    state:state [ <" + std::string(kChunkKeyUri) + "> \"" + state + "\"^^xsd:base64Binary ] .\n\n";
    }
}

}  // namespace qv::formats
