#include "params/value_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qv {

namespace {

// A short text, lower case, blanks around it taken off.
struct Word {
    char s[48];
    int32_t n;

    explicit Word(const char* text) : s{}, n(0) {
        while (*text == ' ' || *text == '\t') ++text;
        while (*text != '\0' && n < static_cast<int32_t>(sizeof s) - 1)
            s[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*text++)));
        if (*text != '\0') n = 0, s[0] = '\0';  // too long to be a value
        Trim();
    }
    void Trim() {
        while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = '\0';
    }
    bool Is(const char* t) const { return std::strcmp(s, t) == 0; }
    bool EndsWith(const char* t) const {
        const int32_t k = static_cast<int32_t>(std::strlen(t));
        return n >= k && std::strcmp(s + n - k, t) == 0;
    }
    // Cuts `t` off the end when it is there.
    bool Cut(const char* t) {
        if (!EndsWith(t)) return false;
        n -= static_cast<int32_t>(std::strlen(t));
        s[n] = '\0';
        Trim();
        return true;
    }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Number(const Word& w) {
    if (w.Is("-inf")) return -kInf;
    if (w.Is("inf") || w.Is("+inf")) return kInf;
    if (w.n == 0) return kNaN;
    char* end = nullptr;
    const double v = std::strtod(w.s, &end);
    return end && *end == '\0' ? v : kNaN;
}

// A row's label as a number in its table's unit (seconds, dB, ratio, percent, Hz).
double RowValue(LabelTable t, int32_t row) {
    Word w(LabelText(t, row));
    if (w.Is("off")) return 0;
    w.Cut("db");
    w.Cut("%");
    const bool kilo = w.Cut("k");
    return Number(w) * (kilo ? 1000.0 : 1.0);
}

// The user's number in the table's unit; NaN when it is none.
double UserValue(LabelTable t, Word w, bool* asDb) {
    *asDb = false;
    switch (t) {
        case kLabelAttack:
        case kLabelRelease:
            if (w.Cut("ms")) return Number(w) / 1000.0;
            w.Cut("s");
            return Number(w);
        case kLabelLevel:
        case kLabelOutLevel: w.Cut("db"); return Number(w);
        case kLabelRatio: w.Cut(":1"); return Number(w);
        case kLabelPercent:
        case kLabelPercentDb:
            if (w.Is("off")) return 0;
            if (t == kLabelPercentDb || w.EndsWith("db")) {
                *asDb = true;
                w.Cut("db");
                return Number(w);
            }
            w.Cut("%");
            return Number(w);
        case kLabelFrequency: {
            if (w.Is("off")) return 0;
            w.Cut("hz");
            const bool kilo = w.Cut("k");
            return Number(w) * (kilo ? 1000.0 : 1.0);
        }
        default: return kNaN;
    }
}

}  // namespace

TextRow RowOfText(LabelTable t, const char* text) {
    const int32_t rows = LabelCount(t);
    const Word w(text ? text : "");
    if (rows == 0 || w.n == 0) return TextRow{0, TextFit::kUnknown, t};
    if (w.s[0] == '#') {
        char* end = nullptr;
        const long i = std::strtol(w.s + 1, &end, 10);
        if (w.n < 2 || !end || *end != '\0') return TextRow{0, TextFit::kUnknown, t};
        if (i < 0 || i >= rows) return TextRow{0, TextFit::kOutside, t};
        return TextRow{static_cast<int32_t>(i), TextFit::kIndex, t};
    }
    for (int32_t r = 0; r < rows; ++r)
        if (Word(LabelText(t, r)).Is(w.s)) return TextRow{r, TextFit::kLabel, t};
    if (t == kLabelSend || t == kLabelKey) return TextRow{0, TextFit::kUnknown, t};

    bool asDb = false;
    const double want = UserValue(t, w, &asDb);
    if (std::isnan(want)) return TextRow{0, TextFit::kUnknown, t};
    const LabelTable rowsOf = asDb ? kLabelPercentDb : t;
    int32_t best = -1;
    double bestDist = 0;
    double lo = kInf, hi = -kInf;
    for (int32_t r = 0; r < rows; ++r) {
        const double rv = RowValue(rowsOf, r);
        if (std::isnan(rv)) continue;
        if (std::isfinite(rv)) {
            lo = rv < lo ? rv : lo;
            hi = rv > hi ? rv : hi;
        }
        const double d = std::isinf(rv) || std::isinf(want) ? (rv == want ? 0 : kInf) : std::fabs(rv - want);
        if (best < 0 || d < bestDist) {
            best = r;
            bestDist = d;
        }
    }
    // Beyond the finite ends by more than half a step: outside.
    double step = std::fabs(RowValue(rowsOf, rows - 2) - RowValue(rowsOf, rows - 3));
    if (!std::isfinite(step) || step == 0) step = 1e-9;
    const bool infiniteEnd = std::isinf(RowValue(rowsOf, rows - 1)) && want > 0;
    if (best < 0 || std::isinf(bestDist) ||
        (std::isfinite(want) && ((want > hi + step / 2 && !infiniteEnd) || want < lo - step / 2)))
        return TextRow{0, TextFit::kOutside, rowsOf};
    const double tolerance = 1e-6 * (std::fabs(want) > 1.0 ? std::fabs(want) : 1.0);
    return TextRow{best, bestDist > tolerance ? TextFit::kNearest : TextFit::kExact, rowsOf};
}

int32_t FlagOfText(const char* text) {
    const Word w(text ? text : "");
    if (w.Is("on") || w.Is("1") || w.Is("true") || w.Is("yes")) return 1;
    if (w.Is("off") || w.Is("0") || w.Is("false") || w.Is("no")) return 0;
    return -1;
}

}  // namespace qv
