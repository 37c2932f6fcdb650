#include "formats/params.h"

#include <cctype>
#include <cstring>

#include "params/value_text.h"

namespace qv::formats {

bool Shown(const ParamDescriptor& d, bool sideChain) {
    if (d.number == KeySend) return false;
    if (d.number == kParamKeySource) return sideChain;
    return true;
}

int32_t ShownCount(bool sideChain) {
    int32_t n = 0;
    for (const ParamDescriptor& d : kParams) n += Shown(d, sideChain) ? 1 : 0;
    return n;
}

const ParamDescriptor& ShownParam(int32_t index, bool sideChain) {
    for (const ParamDescriptor& d : kParams)
        if (Shown(d, sideChain) && index-- == 0) return d;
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

}  // namespace qv::formats
