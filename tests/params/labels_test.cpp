/*
 * Checks the texts shown for parameter values, first by table row and then by parameter slot. A
 * set of rows is pinned as literal strings; small parsers then turn texts back into hundredths of
 * a dB, milliseconds or Hz, so that whole tables can be held to their step rules and to the
 * numeric tables that share their indexes. The last tests go through BoxText, where a slot's
 * value, its switch and the percent or dB choice decide the text. Tests that change parameters
 * work on local copies of kDefaultParams, so no test depends on another having run.
 */
#include "params/descriptors.h"
#include "params/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

struct RowCase {
    LabelTable table;
    int32_t index;
    const char* text;
};

TEST(LabelTables, RowsReadAsWritten) {
    // Many rows sit in pairs on either side of a change of step or format. Attack, for instance,
    // goes by 1 ms up to row 50, by 2 ms to row 75, by 5 to row 95, by 10 to row 105 and by 50 to
    // row 118. The percent-to-dB rows listed out of order at the end, from 22 to 90, are the ones
    // cut toward zero instead of rounded.
    const std::vector<RowCase> cases = {
        {kLabelAttack, 0, ".000"},
        {kLabelAttack, 50, ".050"},
        {kLabelAttack, 51, ".052"},
        {kLabelAttack, 75, ".100"},
        {kLabelAttack, 76, ".105"},
        {kLabelAttack, 95, ".200"},
        {kLabelAttack, 96, ".210"},
        {kLabelAttack, 105, ".300"},
        {kLabelAttack, 106, ".350"},
        {kLabelAttack, 118, ".950"},
        {kLabelAttack, 119, "1.0"},
        {kLabelAttack, 120, "2.0"},
        {kLabelRelease, 0, ".020"},
        {kLabelRelease, 48, ".500"},
        {kLabelRelease, 49, ".520"},
        {kLabelRelease, 58, ".700"},
        {kLabelRelease, 59, ".750"},
        {kLabelRelease, 63, ".950"},
        {kLabelRelease, 64, "1.0"},
        {kLabelRelease, 65, "1.2"},
        {kLabelRelease, 69, "2.0"},
        {kLabelRelease, 70, "2.5"},
        {kLabelRelease, 73, "4.0"},
        {kLabelLevel, 0, "-inf"},
        {kLabelLevel, 1, "-79.75"},
        {kLabelLevel, 2, "-79.50"},
        {kLabelLevel, 4, "-79.00"},
        {kLabelLevel, 8, "-78.00"},
        {kLabelLevel, 36, "-71.00"},
        {kLabelLevel, 40, "-70.00"},
        {kLabelLevel, 316, "-01.00"},
        {kLabelLevel, 319, "-00.25"},
        {kLabelLevel, 320, " 00.00"},
        {kLabelOutLevel, 0, "-inf"},
        {kLabelOutLevel, 320, " 00.00"},
        {kLabelOutLevel, 321, "+00.25"},
        {kLabelOutLevel, 400, "+20.00"},
        {kLabelRatio, 0, "1.5"},
        {kLabelRatio, 1, "2"},
        {kLabelRatio, 3, "4"},
        {kLabelRatio, 9, "10"},
        {kLabelRatio, 14, "20"},
        {kLabelRatio, 15, "30"},
        {kLabelRatio, 19, "70"},
        {kLabelRatio, 20, "Inf"},
        {kLabelPercent, 0, "Off"},
        {kLabelPercent, 1, "1%"},
        {kLabelPercent, 98, "98%"},
        {kLabelPercent, 100, "100%"},
        {kLabelPercentDb, 0, "-inf"},
        {kLabelPercentDb, 1, "-40.0db"},
        {kLabelPercentDb, 2, "-34.0db"},
        {kLabelPercentDb, 31, "-10.2db"},
        {kLabelPercentDb, 32, "-9.90db"},
        {kLabelPercentDb, 89, "-1.01db"},
        {kLabelPercentDb, 98, "-0.18db"},
        {kLabelPercentDb, 99, "-0.09db"},
        {kLabelPercentDb, 100, "+0.0db"},
        {kLabelPercentDb, 22, "-13.1db"},
        {kLabelPercentDb, 29, "-10.7db"},
        {kLabelPercentDb, 42, "-7.53db"},
        {kLabelPercentDb, 45, "-6.93db"},
        {kLabelPercentDb, 48, "-6.37db"},
        {kLabelPercentDb, 64, "-3.87db"},
        {kLabelPercentDb, 90, "-0.91db"},
        {kLabelKey, 0, "Self"},
        {kLabelKey, 1, "A"},
        {kLabelKey, 2, "B"},
        {kLabelKey, 3, "Chn 1"},
        {kLabelKey, 74, "Chn 72"},
        {kLabelFrequency, 0, "Off"},
        {kLabelFrequency, 1, "40"},
        {kLabelFrequency, 13, "100"},
        {kLabelFrequency, 14, "110"},
        {kLabelFrequency, 102, "990"},
        {kLabelFrequency, 103, "1.0 k"},
        {kLabelFrequency, 193, "10.0 k"},
        {kLabelFrequency, 243, "15.0 k"},
        {kLabelSend, 0, "Off"},
        {kLabelSend, 1, "A"},
        {kLabelSend, 2, "B"},
    };
    for (const RowCase& c : cases) {
        EXPECT_STREQ(LabelText(c.table, c.index), c.text) << "table " << c.table << " row " << c.index;
    }
}

TEST(LabelTables, CountsAndOutOfRangeIndexes) {
    // Indexed by the numeric value of LabelTable, so the order here must follow the enumeration; a
    // new table needs its count added at the matching place.
    const int32_t counts[kLabelTableCount] = {121, 74, 321, 401, 21, 101, 101, 75, 244, 3};
    for (int t = 0; t < kLabelTableCount; ++t) {
        const LabelTable table = static_cast<LabelTable>(t);
        EXPECT_EQ(LabelCount(table), counts[t]) << "table " << t;
        for (int32_t i = 0; i < counts[t]; ++i) {
            const size_t len = std::strlen(LabelText(table, i));
            EXPECT_GT(len, 0u) << "table " << t << " row " << i;
            // Strictly less, so that a text and its terminating zero fit in kLabelTextSize
            // characters.
            EXPECT_LT(len, static_cast<size_t>(kLabelTextSize)) << "table " << t << " row " << i;
        }
        // An index outside the table must give an empty string, not null and not a neighbouring
        // row. The first row past the end catches an off-by-one, the huge values a bound checked
        // after arithmetic on the index.
        for (int32_t i : {-1, counts[t], counts[t] + 1, 1 << 30, -(1 << 30)}) {
            EXPECT_STREQ(LabelText(table, i), "") << "table " << t << " row " << i;
        }
    }
    // The table number itself is bounded too: an unknown table counts no rows and its texts are
    // empty.
    for (int t : {-1, kLabelTableCount}) {
        EXPECT_EQ(LabelCount(static_cast<LabelTable>(t)), 0);
        EXPECT_STREQ(LabelText(static_cast<LabelTable>(t), 0), "");
    }
}

// Reads "sDD.DD" back into hundredths of a dB.
int32_t LevelHundredths(const std::string& s) {
    // These are EXPECT checks because gtest's ASSERT macros return without a value and so cannot
    // be used in a function that returns one.
    EXPECT_EQ(s.size(), 6u) << s;
    EXPECT_EQ(s[3], '.') << s;
    // For "-79.75" this takes 79 and 75, giving 7975, and the sign makes it -7975. Any first
    // character other than a minus counts as positive, so the caller has to check the sign
    // character itself.
    const int32_t mag = std::atoi(s.substr(1, 2).c_str()) * 100 + std::atoi(s.substr(4, 2).c_str());
    return s[0] == '-' ? -mag : mag;
}

TEST(LabelTables, LevelRowsAreQuarterDbStepsWithSignRules) {
    std::set<std::string> seen;
    // Row 0 is left out because "-inf" has no digits to read back.
    for (int32_t i = 1; i <= 400; ++i) {
        const std::string s = LabelText(kLabelOutLevel, i);
        EXPECT_TRUE(seen.insert(s).second) << "row " << i << " repeats " << s;
        // Row 320 is 0 dB and each row is 0.25 dB: row 1 gives (1 - 320) * 25 = -7975, row 400
        // gives 2000.
        EXPECT_EQ(LevelHundredths(s), (i - 320) * 25) << "row " << i << " " << s;
        const char sign = i < 320 ? '-' : i == 320 ? ' ' : '+';
        EXPECT_EQ(s[0], sign) << "row " << i;
        // Up to 0 dB the two level tables must agree row for row; only the output level goes on
        // above it.
        if (i <= 320) {
            EXPECT_EQ(s, LabelText(kLabelLevel, i)) << "row " << i;
        }
    }
}

// Reads ".ddd" or "s.d" back into milliseconds.
int32_t SecondsMs(const std::string& s) {
    // The three digits after the point are already milliseconds, and atoi reads them as decimal
    // despite leading zeros: ".050" is 50. The other form has tenths of a second, so "1.2" is 1000
    // + 200.
    if (s.size() == 4 && s[0] == '.') return std::atoi(s.c_str() + 1);
    EXPECT_EQ(s.size(), 3u) << s;
    EXPECT_EQ(s[1], '.') << s;
    return (s[0] - '0') * 1000 + (s[2] - '0') * 100;
}

TEST(LabelTables, TimeRowsRiseAndSwitchFormatAtOneSecond) {
    for (LabelTable t : {kLabelAttack, kLabelRelease}) {
        // Below zero, so that the first attack row, 0 ms, still counts as a rise.
        int32_t previous = -1;
        for (int32_t i = 0; i < LabelCount(t); ++i) {
            const std::string s = LabelText(t, i);
            const int32_t ms = SecondsMs(s);
            EXPECT_GT(ms, previous) << "table " << t << " row " << i << " " << s;
            EXPECT_EQ(s[0] == '.', ms < 1000) << s;
            previous = ms;
        }
    }
}

// Reads "N" or "N.N k" back into Hz.
int32_t FrequencyHz(const std::string& s) {
    // The length test comes first because size() is unsigned: for a one-character text, size() - 2
    // would wrap round to a huge position.
    if (s.size() > 2 && s.substr(s.size() - 2) == " k") {
        const size_t point = s.find('.');
        EXPECT_EQ(point, s.size() - 4) << s;
        // atoi stops at the point, so "10.0 k" gives 10 * 1000 plus the single tenths digit times
        // 100.
        return std::atoi(s.c_str()) * 1000 + (s[point + 1] - '0') * 100;
    }
    return std::atoi(s.c_str());
}

TEST(LabelTables, FrequencyRowsRiseOnTheirGrid) {
    int32_t previous = 35;  // so that row 1 reads 40
    for (int32_t i = 1; i < LabelCount(kLabelFrequency); ++i) {
        const int32_t hz = FrequencyHz(LabelText(kLabelFrequency, i));
        // Rows 1 to 13 run from 40 to 100 Hz, rows 14 to 103 add 90 steps of 10 to reach 1000, and
        // rows 104 to 243 add 140 steps of 100 to reach 15000.
        const int32_t step = i <= 13 ? 5 : i <= 103 ? 10 : 100;
        EXPECT_EQ(hz - previous, step) << "row " << i;
        previous = hz;
    }
    EXPECT_EQ(previous, 15000);
}

// The numbers the derivation reads are the ones the texts show: times,
// corner frequencies, and the ratio's factor 1024 (1 - 1/r).
TEST(LabelTables, NumericTablesSayWhatTheTextsSay) {
    for (int32_t i = 0; i < LabelCount(kLabelAttack); ++i)
        EXPECT_EQ(SecondsMs(LabelText(kLabelAttack, i)), AttackMsTable[i]) << "attack row " << i;
    // The release table holds the shown time less 20 ms: row 0 reads ".020" and its entry is 0.
    for (int32_t i = 0; i < LabelCount(kLabelRelease); ++i)
        EXPECT_EQ(SecondsMs(LabelText(kLabelRelease, i)), ReleaseMsTable[i] + 20) << "release row " << i;
    // Row 0 reads "Off" and carries no number, so its entry is checked separately below.
    for (int32_t i = 1; i < LabelCount(kLabelFrequency); ++i)
        EXPECT_EQ(FrequencyHz(LabelText(kLabelFrequency, i)), KeyEqFreqTable[i]) << "frequency row " << i;
    EXPECT_EQ(KeyEqFreqTable[0], 0);
    for (int32_t i = 0; i < LabelCount(kLabelRatio); ++i) {
        const std::string text = LabelText(kLabelRatio, i);
        // An infinite ratio makes 1/r zero and the factor the full 1024. A ratio of 4 gives 768,
        // and 1.5 gives 341.33, rounded to 341.
        const double r = text == "Inf" ? INFINITY : std::atof(text.c_str());
        EXPECT_EQ(RatioTable[i], static_cast<int32_t>(std::lround(1024.0 * (1.0 - 1.0 / r)))) << text;
    }
}

TEST(LabelTables, PercentDbRowsMatchTheLogarithm) {
    // Rows whose last digit is cut instead of rounded. Row 22 is about -13.15 dB and reads -13.1,
    // where rounding would give -13.2.
    const std::set<int32_t> cutTowardZero = {22, 29, 42, 45, 48, 64, 90};
    // The ends follow other rules: row 0 has no finite logarithm, and row 100 reads "+0.0db" with
    // one decimal where its size would call for two.
    for (int32_t i = 1; i <= 99; ++i) {
        const std::string s = LabelText(kLabelPercentDb, i);
        ASSERT_EQ(s.substr(s.size() - 2), "db") << "row " << i;
        const double shown = std::atof(s.c_str());
        const double exact = 20.0 * std::log10(i / 100.0);
        const int decimals = std::fabs(exact) >= 10.0 ? 1 : 2;
        const double step = decimals == 1 ? 0.1 : 0.01;
        // The 3 stands for the point and the "db" suffix: "-9.90db" has 7 characters with the
        // point at 2, which leaves 2 decimals.
        EXPECT_EQ(s.size() - s.find('.') - 3, static_cast<size_t>(decimals)) << "row " << i << " " << s;
        if (cutTowardZero.count(i) != 0) {
            // Cutting a negative value toward zero leaves it above the exact one, by less than one
            // step of the last digit.
            EXPECT_GT(shown, exact) << "row " << i << " " << s;
            EXPECT_LT(shown - exact, step) << "row " << i << " " << s;
        } else {
            // Correct rounding is off by at most half a step; the 1e-9 allows for floating-point
            // error in the comparison.
            EXPECT_LE(std::fabs(shown - exact), step / 2 + 1e-9) << "row " << i << " " << s;
        }
    }
}

TEST(BoxText, NewAssignmentShowsDefaults) {
    const struct {
        int32_t slot;
        const char* text;
    } cases[] = {
        {GateAttack, ".000"}, {GateRelease, ".500"}, {GateFloor, "-inf"}, {GateThreshold, " 00.00"},
        {CompAttack, ".000"}, {CompRelease, ".500"}, {CompRatio, "4"},    {CompThreshold, " 00.00"},
        {KeyEqHi, "Off"},     {KeyEqHiOn, "Off"},    {KeyEqLo, "Off"},    {KeyEqLoOn, "Off"},
        {KeySend, "Off"},     {OutLevel, " 00.00"},  {PkLimit, "Off"},    {PkLimitOn, "Off"},
        {Normalize, "Off"},   {NormalizeOn, "Off"},  {Bypass, ""},        {GateReverse, ""},
        {GateOn, ""},         {CompOn, ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(BoxText(kDefaultParams, c.slot, 0), c.text) << "slot " << c.slot;
        // The percent or dB choice must make no difference here, since the limiter and Normalize
        // are off and read "Off" in both.
        EXPECT_STREQ(BoxText(kDefaultParams, c.slot, 1), c.text) << "slot " << c.slot;
    }
    EXPECT_STREQ(KeyBoxText(0), "Self");
}

TEST(BoxText, SwitchedBoxesFollowTheirFlags) {
    // Only the limiter's level is set by hand. The frequencies and the Normalize level expected
    // below are already in the defaults, hidden while their switches are off.
    ParamSet p = kDefaultParams;
    p.v[KeyEqHiOn] = 1;
    p.v[KeyEqLoOn] = 1;
    p.v[PkLimitOn] = 1;
    p.v[NormalizeOn] = 1;
    p.v[PkLimit] = 45;
    EXPECT_STREQ(BoxText(p, KeyEqHi, 0), "10.0 k");
    // A switch's slot shows the same text as the value it controls, not its own 0 or 1.
    EXPECT_STREQ(BoxText(p, KeyEqHiOn, 0), "10.0 k");
    EXPECT_STREQ(BoxText(p, KeyEqLo, 0), "100");
    EXPECT_STREQ(BoxText(p, PkLimit, 0), "45%");
    EXPECT_STREQ(BoxText(p, PkLimitOn, 1), "-6.93db");
    EXPECT_STREQ(BoxText(p, Normalize, 0), "98%");
    EXPECT_STREQ(BoxText(p, NormalizeOn, 1), "-0.18db");

    // A band switched on at index 0 still reads Off; switched off, its
    // frequency is hidden.
    p.v[KeyEqHi] = 0;
    EXPECT_STREQ(BoxText(p, KeyEqHi, 0), "Off");
    p.v[KeyEqLoOn] = 0;
    EXPECT_STREQ(BoxText(p, KeyEqLo, 0), "Off");
    // Normalize hides its level while off, whatever the limiter shows.
    p.v[NormalizeOn] = 0;
    EXPECT_STREQ(BoxText(p, Normalize, 1), "Off");
    EXPECT_STREQ(BoxText(p, PkLimit, 1), "-6.93db");
}

TEST(BoxText, EachSlotTableEndsAtTheSlotMaximum) {
    ParamSet p = kDefaultParams;
    // With the switches off these boxes would read "Off" whatever their value, and the range
    // checks below would test nothing.
    for (int32_t flag : {KeyEqHiOn, KeyEqLoOn, PkLimitOn, NormalizeOn}) p.v[flag] = 1;
    for (int32_t slot : {GateAttack, GateRelease, GateFloor, GateThreshold, CompAttack, CompRelease, CompRatio,
                         CompThreshold, KeyEqHi, KeyEqLo, KeySend, OutLevel, PkLimit, Normalize}) {
        for (int32_t inDb : {0, 1}) {
            ParamSet q = p;
            // The highest value must have a text and the next one none, which ties the parameter's
            // range to the length of its table: 21 ratio rows go with a highest value of 20. The
            // percent and dB tables are equally long, so the limit is the same in either unit.
            q.v[slot] = ParamHighest(slot);
            EXPECT_STRNE(BoxText(q, slot, inDb), "") << "slot " << slot;
            q.v[slot] = ParamHighest(slot) + 1;
            EXPECT_STREQ(BoxText(q, slot, inDb), "") << "slot " << slot;
            q.v[slot] = -1;
            EXPECT_STREQ(BoxText(q, slot, inDb), "") << "slot " << slot;
        }
    }
    EXPECT_STREQ(BoxText(p, -1, 0), "");
    EXPECT_STREQ(BoxText(p, kParamCount, 0), "");
    EXPECT_STREQ(KeyBoxText(kKeySourceMax), "Chn 72");
    EXPECT_STREQ(KeyBoxText(kKeySourceMax + 1), "");
    EXPECT_STREQ(KeyBoxText(-1), "");
}

}  // namespace
}  // namespace qv
