#include "formats/params.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/value_text.h"

namespace qv::formats {

bool Shown(const ParamDescriptor& d, bool sideChain, bool limiter) {
    if (d.number == KeySend) return false;
    if (d.number == kParamKeySource) return sideChain;
    if (d.number == PkLimit || d.number == PkLimitOn || d.number == Normalize || d.number == NormalizeOn)
        return limiter;
    return true;
}

int32_t ShownCount(bool sideChain, bool limiter) {
    int32_t n = 0;
    for (const ParamDescriptor& d : kParams) n += Shown(d, sideChain, limiter) ? 1 : 0;
    return n;
}

const ParamDescriptor& ShownParam(int32_t index, bool sideChain, bool limiter) {
    for (const ParamDescriptor& d : kParams)
        if (Shown(d, sideChain, limiter) && index-- == 0) return d;
    return kParams[0];  // not reached for an index below ShownCount
}

void SymbolOf(const ParamDescriptor& d, char* out, size_t size) {
    if (size == 0) return;
    size_t i = 0;
    for (const char* s = d.toolName; *s != '\0' && i + 1 < size; ++s) out[i++] = *s == '.' ? '_' : *s;
    out[i] = '\0';
}

const char* ModuleOf(const ParamDescriptor& d) {
    if (std::strncmp(d.toolName, "gate.", 5) == 0) return "Gate";
    if (std::strncmp(d.toolName, "comp.", 5) == 0) return "Compressor";
    if (std::strncmp(d.toolName, "key.", 4) == 0) return "Key";
    return "Output";
}

int32_t HighestShown(const ParamDescriptor& d) { return d.number == kParamKeySource ? kKeySideChain : d.highest; }

const char* ShownText(const ParamDescriptor& d, int32_t value) {
    if (value < 0 || value > HighestShown(d)) return "";
    if (d.number == kParamKeySource) return value == kKeySelf ? "Self" : "Side-chain";
    // The level boxes in percent, as the panel shows them by default.
    return ValueText(d, value, 1, 0);
}

namespace {
// `text` is `name`, in any case, with blanks around it.
bool Names(const char* text, const char* name) {
    while (*text == ' ') ++text;
    while (*name != '\0' && std::tolower(static_cast<unsigned char>(*text)) == *name) ++text, ++name;
    while (*text == ' ') ++text;
    return *name == '\0' && *text == '\0';
}
}  // namespace

bool ShownValueOfText(const ParamDescriptor& d, const char* text, int32_t* value) {
    if (!text || !value) return false;
    int32_t v = -1;
    if (d.number == kParamKeySource) {
        if (Names(text, "self") || Names(text, "0")) v = kKeySelf;
        if (Names(text, "side-chain") || Names(text, "sidechain") || Names(text, "1")) v = kKeySideChain;
    } else if (d.text == TextRule::kFlag) {
        v = FlagOfText(text);
    } else {
        const TextRow r = RowOfText(d.labels, text);
        if (r.fit != TextFit::kUnknown && r.fit != TextFit::kOutside) v = r.row;
    }
    if (v < 0 || v > HighestShown(d)) return false;
    *value = v;
    return true;
}

namespace {

// A label's number, read without the C library's locale: digits with one
// optional point and a sign, then a unit the caller names. `scale` multiplies
// it (exactly: the digits are an integer, divided once by the point's power
// of ten). False for a label that is no number ("-inf", "Inf", "Off").
bool LabelNumber(const char* s, double scale, double* value) {
    while (*s == ' ') ++s;
    const bool minus = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int64_t digits = 0, divisor = 1;
    bool any = false, point = false;
    for (;; ++s) {
        if (*s >= '0' && *s <= '9') {
            digits = digits * 10 + (*s - '0');
            if (point) divisor *= 10;
            any = true;
        } else if (*s == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    const double v = static_cast<double>(digits) * scale / static_cast<double>(divisor);
    *value = minus ? -v : v;
    return true;
}

// A finite row's number in the unit; false for an infinite one.
bool FiniteRowValue(const ParamDescriptor& d, int32_t row, double* value) {
    const HostUnit u = UnitOf(d);
    if (u == HostUnit::kNone) {
        *value = row;
        return true;
    }
    const char* label = LabelText(d.labels, row);
    if (std::strcmp(label, "Off") == 0) {
        *value = 0;
        return true;
    }
    // Times are labelled in seconds; kilohertz end in " k".
    const double scale = u == HostUnit::kMs ? 1000.0 : std::strchr(label, 'k') ? 1000.0 : 1.0;
    return LabelNumber(label, scale, value);
}

}  // namespace

HostUnit UnitOf(const ParamDescriptor& d) {
    if (d.text == TextRule::kFlag || d.number == kParamKeySource) return HostUnit::kNone;
    const char* u = d.unit;
    if (std::strcmp(u, "dB") == 0) return HostUnit::kDb;
    if (std::strcmp(u, "s") == 0) return HostUnit::kMs;
    if (std::strcmp(u, "Hz") == 0) return HostUnit::kHz;
    if (std::strcmp(u, "%") == 0) return HostUnit::kPercent;
    if (std::strcmp(u, ":1") == 0) return HostUnit::kRatio;
    return HostUnit::kNone;
}

const char* UnitSymbol(HostUnit u) {
    switch (u) {
        case HostUnit::kDb: return "dB";
        case HostUnit::kMs: return "ms";
        case HostUnit::kHz: return "Hz";
        case HostUnit::kPercent: return "%";
        case HostUnit::kRatio: return ":1";
        case HostUnit::kNone: break;
    }
    return "";
}

double UnitValueOfRow(const ParamDescriptor& d, int32_t row) {
    const int32_t highest = HighestShown(d);
    row = row < 0 ? 0 : row > highest ? highest : row;
    double v = 0;
    if (FiniteRowValue(d, row, &v)) return v;
    // An infinite row at an end: one step beyond its neighbour, that
    // neighbour's step from the next row on.
    const int32_t n1 = row == 0 ? 1 : row - 1, n2 = row == 0 ? 2 : row - 2;
    double a = 0, b = 0;
    if (!FiniteRowValue(d, n1, &a) || !FiniteRowValue(d, n2, &b)) return 0;  // not reached for these tables
    return 2 * a - b;
}

int32_t RowOfUnitValue(const ParamDescriptor& d, double value) {
    if (std::isnan(value)) return 0;
    // The rows' numbers rise with the row: the first row at or above the value.
    int32_t lo = 0, hi = HighestShown(d);
    if (value >= UnitValueOfRow(d, hi)) return hi;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (UnitValueOfRow(d, mid) >= value)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == 0) return 0;
    const double below = value - UnitValueOfRow(d, lo - 1), above = UnitValueOfRow(d, lo) - value;
    return below < above ? lo - 1 : lo;
}

int32_t ShownDefault(const ParamDescriptor& d) { return d.number == kParamKeySource ? kKeySelf : d.defaultValue; }
double UnitMinimum(const ParamDescriptor& d) { return UnitValueOfRow(d, 0); }
double UnitMaximum(const ParamDescriptor& d) { return UnitValueOfRow(d, HighestShown(d)); }
double UnitDefault(const ParamDescriptor& d) { return UnitValueOfRow(d, ShownDefault(d)); }

void PortSymbolOf(const ParamDescriptor& d, char* out, size_t size) {
    if (d.number == Bypass && size != 0)
        std::snprintf(out, size, "%s", kEnabledSymbol);
    else
        SymbolOf(d, out, size);
}

double PortValueOfRow(const ParamDescriptor& d, int32_t row) {
    if (d.number == Bypass) return row != 0 ? 0.0 : 1.0;
    return UnitValueOfRow(d, row);
}

int32_t RowOfPortValue(const ParamDescriptor& d, double value) {
    const int32_t row = RowOfUnitValue(d, value);
    return d.number == Bypass ? 1 - row : row;
}

}  // namespace qv::formats
