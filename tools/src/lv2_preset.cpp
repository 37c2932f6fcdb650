#include "lv2_preset.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "file_write.h"
#include "formats/lv2/presets_ttl.h"
#include "tool_error.h"

namespace qvtool {

namespace {

// A name as part of a URI: letters, digits, '-' and '_'; others become '_'.
std::string UriPart(const std::string& name) {
    std::string s;
    for (unsigned char c : name) s += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    return s.empty() ? "preset" : s;
}

}  // namespace

void WriteLv2Preset(const Preset& p, const std::string& name, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw ToolError("cannot make the folder '" + dir + "': " + ec.message());
    std::string manifest = qv::formats::kPresetPrefixes, preset = qv::formats::kPresetPrefixes;
    qv::formats::AppendPreset(p, name, "urn:parlin:quorvanel:preset:" + UriPart(name), "preset.ttl", manifest, preset);
    WriteWhole(dir + "/manifest.ttl", manifest);
    WriteWhole(dir + "/preset.ttl", preset);
}

}  // namespace qvtool
