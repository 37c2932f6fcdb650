// Label tables. The numeric rows are built by the compiler from the row rules
// (the times' and frequencies' in params/tables.h, which the derivation's
// numbers come from too); the Ratio, Send and Percent-dB texts are written out.
#include "params/labels.h"

#include "params/tables.h"

namespace qv {
namespace {

struct Text {
    char s[kLabelTextSize];
};

template <int32_t N>
struct TextRows {
    Text row[N];
};

struct TextBuilder {
    Text text{};
    int32_t length = 0;

    constexpr void Put(char c) { text.s[length++] = c; }
    constexpr void Put(const char* s) {
        while (*s != '\0') Put(*s++);
    }
    // Writes v (>= 0) with at least minDigits digits, padding with zeros.
    constexpr void PutNumber(int32_t v, int32_t minDigits) {
        char digits[10] = {};
        int32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (n < minDigits) digits[n++] = '0';
        while (n > 0) Put(digits[--n]);
    }
};

template <int32_t N, typename RowText>
constexpr TextRows<N> MakeRows(RowText rowText) {
    TextRows<N> rows{};
    for (int32_t i = 0; i < N; ++i) rows.row[i] = rowText(i);
    return rows;
}

constexpr Text Word(const char* s) {
    TextBuilder b;
    b.Put(s);
    return b.text;
}

// Below one second: ".ddd"; from one second on: "s.d".
constexpr Text SecondsText(int32_t ms) {
    TextBuilder b;
    if (ms < 1000) {
        b.Put('.');
        b.PutNumber(ms, 3);
    } else {
        b.PutNumber(ms / 1000, 1);
        b.Put('.');
        b.PutNumber(ms % 1000 / 100, 1);
    }
    return b.text;
}

// Level rows: row 0 is silence, row i is (i - 320) / 4 dB (the gain table's
// rows) written "-dd.dd", " 00.00" or "+dd.dd".
constexpr Text LevelText(int32_t i) {
    if (i == 0) return Word("-inf");
    const int32_t quarters = i - kDbGainUnityRow;
    const int32_t mag = quarters < 0 ? -quarters : quarters;
    TextBuilder b;
    b.Put(quarters < 0 ? '-' : quarters > 0 ? '+' : ' ');
    b.PutNumber(mag / 4, 2);
    b.Put('.');
    b.PutNumber(mag % 4 * 25, 2);
    return b.text;
}

constexpr Text PercentText(int32_t i) {
    if (i == 0) return Word("Off");
    TextBuilder b;
    b.PutNumber(i, 1);
    b.Put('%');
    return b.text;
}

constexpr Text KeyText(int32_t i) {
    if (i == 0) return Word("Self");
    if (i == 1) return Word("A");
    if (i == 2) return Word("B");
    TextBuilder b;
    b.Put("Chn ");
    b.PutNumber(i - 2, 1);
    return b.text;
}

// Row 0 off; Hz below 1000, tenths of kHz above (params/tables.h).
constexpr Text FrequencyText(int32_t i) {
    if (i == 0) return Word("Off");
    const int32_t hz = FrequencyHz(i);
    TextBuilder b;
    if (hz < 1000) {
        b.PutNumber(hz, 1);
    } else {
        const int32_t tenths = hz / 100;
        b.PutNumber(tenths / 10, 1);
        b.Put('.');
        b.PutNumber(tenths % 10, 1);
        b.Put(" k");
    }
    return b.text;
}

template <LabelTable T, typename RowText>
constexpr TextRows<LabelCount(T)> RowsOf(RowText rowText) {
    return MakeRows<LabelCount(T)>(rowText);
}

constexpr auto kAttackRows = RowsOf<kLabelAttack>([](int32_t i) { return SecondsText(AttackMs(i)); });
constexpr auto kReleaseRows = RowsOf<kLabelRelease>([](int32_t i) { return SecondsText(ReleaseMs(i)); });
constexpr auto kOutLevelRows = RowsOf<kLabelOutLevel>(LevelText);  // the Level table is its first rows
constexpr auto kPercentRows = RowsOf<kLabelPercent>(PercentText);
constexpr auto kKeyRows = RowsOf<kLabelKey>(KeyText);
constexpr auto kFrequencyRows = RowsOf<kLabelFrequency>(FrequencyText);
static_assert(LabelCount(kLabelLevel) <= LabelCount(kLabelOutLevel));

constexpr const char* kRatioText[LabelCount(kLabelRatio)] = {
    "1.5", "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",  "12",
    "14",  "16", "18", "20", "30", "40", "50", "60", "70", "Inf",
};

constexpr const char* kSendText[LabelCount(kLabelSend)] = {"Off", "A", "B"};

// Row i (1..99) is 20 log10(i / 100) dB, rounded to one decimal when its
// magnitude is 10 or more and to two decimals below that, except rows 22, 29,
// 42, 45, 48, 64 and 90, which hold the value cut toward zero at that digit.
constexpr const char* kPercentDbText[LabelCount(kLabelPercentDb)] = {
    "-inf",    "-40.0db", "-34.0db", "-30.5db", "-28.0db", "-26.0db", "-24.4db", "-23.1db", "-21.9db", "-20.9db",
    "-20.0db", "-19.2db", "-18.4db", "-17.7db", "-17.1db", "-16.5db", "-15.9db", "-15.4db", "-14.9db", "-14.4db",
    "-14.0db", "-13.6db", "-13.1db", "-12.8db", "-12.4db", "-12.0db", "-11.7db", "-11.4db", "-11.1db", "-10.7db",
    "-10.5db", "-10.2db", "-9.90db", "-9.63db", "-9.37db", "-9.12db", "-8.87db", "-8.64db", "-8.40db", "-8.18db",
    "-7.96db", "-7.74db", "-7.53db", "-7.33db", "-7.13db", "-6.93db", "-6.74db", "-6.56db", "-6.37db", "-6.20db",
    "-6.02db", "-5.85db", "-5.68db", "-5.51db", "-5.35db", "-5.19db", "-5.04db", "-4.88db", "-4.73db", "-4.58db",
    "-4.44db", "-4.29db", "-4.15db", "-4.01db", "-3.87db", "-3.74db", "-3.61db", "-3.48db", "-3.35db", "-3.22db",
    "-3.10db", "-2.97db", "-2.85db", "-2.73db", "-2.62db", "-2.50db", "-2.38db", "-2.27db", "-2.16db", "-2.05db",
    "-1.94db", "-1.83db", "-1.72db", "-1.62db", "-1.51db", "-1.41db", "-1.31db", "-1.21db", "-1.11db", "-1.01db",
    "-0.91db", "-0.82db", "-0.72db", "-0.63db", "-0.54db", "-0.45db", "-0.35db", "-0.26db", "-0.18db", "-0.09db",
    "+0.0db",
};

const char* RowText(LabelTable t, int32_t index) {
    switch (t) {
        case kLabelAttack: return kAttackRows.row[index].s;
        case kLabelRelease: return kReleaseRows.row[index].s;
        case kLabelLevel:
        case kLabelOutLevel: return kOutLevelRows.row[index].s;
        case kLabelRatio: return kRatioText[index];
        case kLabelPercent: return kPercentRows.row[index].s;
        case kLabelPercentDb: return kPercentDbText[index];
        case kLabelKey: return kKeyRows.row[index].s;
        case kLabelFrequency: return kFrequencyRows.row[index].s;
        case kLabelSend: return kSendText[index];
        case kLabelNone: break;
    }
    return "";
}

}  // namespace

const char* LabelText(LabelTable t, int32_t index) {
    if (index < 0 || index >= LabelCount(t)) return "";
    return RowText(t, index);
}

}  // namespace qv
