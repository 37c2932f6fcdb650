#include "preset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "file_write.h"
#include "params/chunks.h"
#include "params/coupling.h"
#include "params/descriptors.h"
#include "params/labels.h"
#include "params/value_text.h"
#include "tool_error.h"

namespace qvtool {

using namespace qv;

namespace {

enum class Kind { Flag, Table, Key };

// What the tool needs of a saved value, from its description.
struct Setting {
    const char* name;      // the tool's name
    const char* slotName;  // the value's own name
    int32_t slot;          // ParamSet slot, or kParamKeySource
    Kind kind;
    LabelTable table;
    const char* unit;  // for messages
};

// The values a preset holds, in the order of their descriptions.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> list = [] {
        std::vector<Setting> l;
        for (const ParamDescriptor& d : kParams) {
            if (d.chunkOffset < 0) continue;
            const Kind kind = d.text == TextRule::kFlag     ? Kind::Flag
                              : d.number == kParamKeySource ? Kind::Key
                                                            : Kind::Table;
            l.push_back(Setting{d.toolName, d.name, d.number, kind, d.labels, d.unit});
        }
        return l;
    }();
    return list;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string RangeText(LabelTable t, bool asDb) {
    const LabelTable shown = asDb ? kLabelPercentDb : t;
    std::string r;
    r.reserve(32);
    r.append("'").append(Trim(LabelText(shown, 0))).append("' .. '");
    r.append(Trim(LabelText(shown, LabelCount(shown) - 1))).append("'");
    return r;
}

// Row of table t for the user's text (params/value_text.h): an exact label,
// "#index", or the nearest row to the number given, with a warning when it is
// not on a step.
int32_t RowFor(const Setting& s, const std::string& value, const std::string& option) {
    const LabelTable t = s.table;
    const std::string v = Trim(value);
    const TextRow r = RowOfText(t, v.c_str());
    const bool index = !v.empty() && v[0] == '#';
    switch (r.fit) {
        case TextFit::kLabel:
        case TextFit::kIndex:
        case TextFit::kExact: return r.row;
        case TextFit::kNearest:
            Warn("option " + option + ": " + v + " is not a panel step; using '" + Trim(LabelText(r.rowsOf, r.row)) +
                 "'");
            return r.row;
        case TextFit::kOutside:
            if (index)
                throw ToolError("option " + option + ": index " + v.substr(1) + " is outside 0.." +
                                std::to_string(LabelCount(t) - 1));
            throw ToolError("option " + option + ": " + v + " is outside the range " +
                            RangeText(t, r.rowsOf == kLabelPercentDb));
        case TextFit::kUnknown: break;
    }
    if (index) throw ToolError("option " + option + ": '" + v + "' is not an index");
    if (t == kLabelSend || t == kLabelKey)
        throw ToolError("option " + option + ": '" + v + "' is not one of " + RangeText(t, false));
    throw ToolError("option " + option + ": cannot read '" + v + "' as a value in " + s.unit);
}

const Setting* FindSetting(const std::string& name) {
    std::string l = Lower(Trim(name));
    for (const Setting& s : Settings())
        if (l == s.name || l == Lower(s.slotName)) return &s;
    return nullptr;
}

}  // namespace

std::vector<uint8_t> PresetToChunk(const Preset& s) {
    std::vector<uint8_t> c(kPresetBytes, 0);
    EncodeSingleChunk(s, c.data());
    return c;
}

Preset PresetFromChunk(const std::vector<uint8_t>& c, const std::string& what) {
    const int32_t version = c.size() >= kChunkTagBytes ? SingleChunkVersion(c.data()) : 0;
    if (version == 0) throw ToolError("'" + what + "' is not a preset (no single-assignment state tag)");
    const size_t need = SingleChunkBytes(version);
    if (c.size() != need)
        throw ToolError("'" + what + "' is " + std::to_string(c.size()) + " bytes; a version " +
                        std::to_string(version) + " preset is " + std::to_string(need));
    Preset s = DecodeSingleChunk(c.data(), version);
    const ParamDescriptor* bad = nullptr;
    if (!SavedInRange(s, &bad)) {
        const int32_t v = bad->number == kParamKeySource ? s.keySource : s.p.v[bad->number].Load();
        throw ToolError("'" + what + "': " + bad->toolName + " holds " + std::to_string(v) + ", outside 0.." +
                        std::to_string(bad->highest));
    }
    return s;
}

Preset ReadPresetFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw ToolError("cannot open preset '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> c((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (c.size() > 4096) c.resize(4096);
    return PresetFromChunk(c, path);
}

void WritePresetFile(const std::string& path, const std::vector<uint8_t>& chunk) {
    WriteWhole(path, chunk.data(), chunk.size());
}

void ApplySetting(Preset& s, const std::string& assignment) {
    const std::string option = "--set " + assignment;
    size_t eq = assignment.find('=');
    if (eq == std::string::npos) throw ToolError("option " + option + ": expected name=value");
    const std::string name = Trim(assignment.substr(0, eq));
    const std::string value = Trim(assignment.substr(eq + 1));
    const Setting* st = FindSetting(name);
    if (!st) throw ToolError("option " + option + ": unknown parameter '" + name + "' (see 'quorvanel preset --help')");
    if (value.empty()) throw ToolError("option " + option + ": no value");
    if (st->kind == Kind::Flag) {
        int32_t f = FlagOfText(value.c_str());
        if (f < 0) throw ToolError("option " + option + ": '" + value + "' is not on or off");
        SetWithCoupling(s.p, st->slot, f);
        return;
    }
    if (st->kind == Kind::Key) {
        std::string l = Lower(value);
        // "3" or "chn 3" or "chn3": host channel 3.
        std::string digits = l;
        if (digits.rfind("chn", 0) == 0) digits = Trim(digits.substr(3));
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
            long n = std::strtol(digits.c_str(), nullptr, 10);
            if (n < 1 || n > kKeySourceMax - 2)
                throw ToolError("option " + option + ": channel " + digits + " is outside 1.." +
                                std::to_string(kKeySourceMax - 2));
            s.keySource = static_cast<int32_t>(n + 2);
            return;
        }
        s.keySource = RowFor(*st, value, option);
        return;
    }
    int32_t row = RowFor(*st, value, option);
    SetWithCoupling(s.p, st->slot, row);
}

std::string SettingNamesHelp() {
    std::ostringstream o;
    o << "Parameters for --set NAME=VALUE (NAME or the slot's own name, any case):\n";
    for (const Setting& s : Settings()) {
        char line[160];
        std::string values;
        if (s.kind == Kind::Flag)
            values = "on | off";
        else if (s.kind == Kind::Key)
            values = "Self | A | B | Chn N (N = 1..72)";
        else if (s.table == kLabelSend)
            values = "Off | A | B";
        else {
            values = Trim(LabelText(s.table, 0)) + " .. " + Trim(LabelText(s.table, LabelCount(s.table) - 1));
            if (*s.unit) values += std::string(" (") + s.unit + ")";
            if (s.table == kLabelPercent) values += ", or in dB";
        }
        std::snprintf(line, sizeof line, "  %-15s %-14s %s\n", s.name, s.slotName, values.c_str());
        o << line;
    }
    o << "Values take the panel's labels or units: -40dB, 10ms, .500, 4:1, 95%, 2.5k, off;\n"
         "'#N' gives a label index directly. A value between two panel steps takes the\n"
         "nearer one (with a warning). Linked switches move as on the panel: a level for\n"
         "limit or normalize switches the limiter on, a frequency switches its EQ band on.\n";
    return o.str();
}

std::string DescribePreset(const Preset& s) {
    std::ostringstream o;
    for (const Setting& st : Settings()) {
        std::string text;
        int32_t index;
        if (st.kind == Kind::Key) {
            index = s.keySource;
            text = KeyBoxText(s.keySource);
        } else {
            index = s.p.v[st.slot];
            if (st.kind == Kind::Flag)
                text = index ? "on" : "off";
            else
                text = Trim(BoxText(s.p, st.slot, 0));
            if (st.table == kLabelPercent && st.kind == Kind::Table &&
                s.p.v[st.slot == PkLimit ? PkLimitOn : NormalizeOn])
                text += "  (" + Trim(BoxText(s.p, st.slot, 1)) + ")";
        }
        const bool unit =
            st.kind == Kind::Table && *st.unit && st.table != kLabelPercent && text != "Off" && text != "-inf";
        if (unit) text += std::string(st.table == kLabelRatio ? "" : " ") + st.unit;
        char line[160];
        std::snprintf(line, sizeof line, "%-15s %-16s %-3d %s\n", st.name, st.slotName, index, text.c_str());
        o << line;
    }
    return o.str();
}

}  // namespace qvtool
