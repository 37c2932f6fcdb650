// The one description of the values and what is made from it: the saved
// chunk's codec, the value texts, and the refresh after a list of changes on
// an assignment of its own (as an effect instance of the plug-in formats has).
#include "params/descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "params/chunks.h"
#include "params/coupling.h"
#include "params/derive.h"
#include "params/value_text.h"
#include "tests/support/test_host.h"

using namespace qv;

namespace {

int32_t Saved(const SavedValues& v, const ParamDescriptor& d) {
    return d.number == kParamKeySource ? v.keySource : v.p.v[d.number].Load();
}

SavedValues RandomValues(std::mt19937& r) {
    SavedValues v;
    for (const ParamDescriptor& d : kParams) {
        if (d.chunkOffset < 0) continue;
        const int32_t x = static_cast<int32_t>(r() % static_cast<uint32_t>(d.highest + 1));
        if (d.number == kParamKeySource)
            v.keySource = x;
        else
            v.p.v[d.number] = x;
    }
    return v;
}

}  // namespace

TEST(Descriptors, SavedWordsHaveTheirOwnPlaceInBothForms) {
    // The single form holds its values at 32..120, a record at 4..100 beside
    // its own words (slot 0, channel 8, format 12); no two values share a word.
    std::set<int32_t> single, record = {0, 8, 12};
    for (const ParamDescriptor& d : kParams) {
        if (d.number == kParamKeyListen) {
            EXPECT_EQ(d.chunkOffset, -1) << "key listen is never saved";
            continue;
        }
        EXPECT_EQ(d.chunkOffset % 4, 0) << d.name;
        EXPECT_GE(d.chunkOffset, 32) << d.name;
        EXPECT_LE(d.chunkOffset, 120) << d.name;
        EXPECT_GE(d.recordOffset, 4) << d.name;
        EXPECT_LE(d.recordOffset, 100) << d.name;
        EXPECT_TRUE(single.insert(d.chunkOffset).second) << d.name;
        EXPECT_TRUE(record.insert(d.recordOffset).second) << d.name;
        EXPECT_EQ(d.sinceVersion, d.number == GateReverse ? 2 : 1) << d.name;
    }
    EXPECT_EQ(single.size(), 23u);
}

TEST(Descriptors, LabelRowsCoverEachRange) {
    for (const ParamDescriptor& d : kParams) {
        if (d.text == TextRule::kFlag) {
            EXPECT_EQ(d.highest, 1) << d.name;
            continue;
        }
        EXPECT_EQ(LabelCount(d.labels), d.highest + 1) << d.name;
        EXPECT_EQ(LabelCount(LabelsOf(d, 1)), d.highest + 1) << d.name << " in dB";
        EXPECT_LE(d.defaultValue, d.highest) << d.name;
    }
}

TEST(Descriptors, ValueTexts) {
    struct Case {
        int32_t number, value, switchOn, inDb;
        const char* text;
    };
    const Case cases[] = {
        {GateOn, 1, 1, 0, "On"},
        {Bypass, 0, 1, 0, "Off"},
        {GateThreshold, 240, 1, 0, "-20.00"},
        {kParamKeySource, 3, 1, 0, "Chn 1"},
        {kParamKeySource, 1, 1, 0, "A"},
        {KeyEqHi, 193, 0, 0, "Off"},
        {KeyEqHi, 193, 1, 0, "10.0 k"},
        {PkLimit, 45, 1, 0, "45%"},
        {PkLimit, 45, 1, 1, "-6.93db"},
        {Normalize, 98, 0, 1, "Off"},
        {CompRatio, 20, 1, 0, "Inf"},
        {OutLevel, 400, 1, 0, "+20.00"},
        {OutLevel, 401, 1, 0, ""},
        {kParamKeyListen, 2, 1, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ValueText(*FindParam(c.number), c.value, c.switchOn, c.inDb), c.text)
            << c.number << "=" << c.value;
    EXPECT_EQ(FindParam(999), nullptr);
    EXPECT_EQ(BoxParam(kKeyBox).number, kParamKeySource);
    EXPECT_EQ(BoxParam(kEqHiBox).number, KeyEqHi);  // never its switch
    EXPECT_EQ(ButtonParam(kKeyListenButton).number, kParamKeyListen);
}

TEST(ChunkCodec, ValuesRoundTripAndThePluginWritesTheSameBytes) {
    std::mt19937 r(20261215);
    qvtest::TestHost h;
    const int32_t slot = h.Create(0, 2);
    for (int round = 0; round < 50; ++round) {
        const SavedValues v = RandomValues(r);
        std::vector<uint8_t> chunk(kSingleChunkBytes);
        EncodeSingleChunk(v, chunk.data());
        ASSERT_EQ(SingleChunkVersion(chunk.data()), 3);
        const SavedValues back = DecodeSingleChunk(chunk.data(), 3);
        for (const ParamDescriptor& d : kParams) {
            if (d.chunkOffset >= 0) {
                ASSERT_EQ(Saved(back, d), Saved(v, d)) << d.name;
            }
        }
        // The plug-in takes the chunk and writes it again byte for byte.
        ASSERT_EQ(h.Load(slot, chunk), 0);
        ASSERT_EQ(h.Save(slot), chunk);
    }
}

TEST(ChunkCodec, OlderVersionsAndValuesOutsideTheirRanges) {
    SavedValues v;
    v.p.v[GateReverse] = 1;
    std::vector<uint8_t> chunk(kSingleChunkBytes);
    EncodeSingleChunk(v, chunk.data());
    chunk[31 - 11 - 1] = '1';  // "...PRESET 001"
    ASSERT_EQ(SingleChunkVersion(chunk.data()), 1);
    EXPECT_EQ(SingleChunkBytes(1), 164u);
    EXPECT_EQ(DecodeSingleChunk(chunk.data(), 1).p.v[GateReverse], 0);  // version 1 has no word for it

    v.p.v[OutLevel] = 401;
    v.keySource = -1;
    const ParamDescriptor* bad = nullptr;
    EXPECT_FALSE(SavedInRange(v, &bad));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->number, kParamKeySource);  // the first in the table's order
    const SavedValues c = ClampSaved(v);
    EXPECT_EQ(c.p.v[OutLevel], 400);
    EXPECT_EQ(c.keySource, 0);
    EXPECT_TRUE(SavedInRange(c, nullptr));
}

// The refresh after changes works on an assignment of its own, at any rate,
// with the panel's and the host's rows where they differ.
TEST(RefreshAfterChanges, PanelAndHostRows) {
    auto fresh = [](int32_t format) {
        auto s = std::make_unique<Slot>();
        s->SampleFormat = SampleFormatOfWord(format);
        s->LiveParams = kDefaultParams;
        DeriveAll(*s, 48000);
        return s;
    };
    struct Case {
        const char* what;
        LinkPolicy source;
        bool normalizeOnBefore;  // the normalizer switched on although the limiter is off (automation can)
        int32_t toggle;          // a switch toggled on the panel, or -1
        int32_t set, value;      // else a value set (with the panel's links when from the panel)
        bool scanStartsReset, normalizerFollows;
    };
    const Case cases[] = {
        {"Normalize off on the panel", LinkPolicy::kWithLinks, false, NormalizeOn, -1, 0, false, true},
        {"NormalizeOn 0 from the host", LinkPolicy::kAsGiven, false, -1, NormalizeOn, 0, true, true},
        {"limiter switched on by its box, level raised", LinkPolicy::kWithLinks, true, PkLimitOn, -1, 0, false, false},
        {"PkLimit from the host", LinkPolicy::kAsGiven, true, -1, PkLimit, 100, true, true},
        {"a Normalize edit that switches the limiter on", LinkPolicy::kWithLinks, false, -1, Normalize, 50, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = fresh(4);
        ParamSet& p = s->LiveParams;
        // Start from a limiter at 0 % (so its level and the normalizer's gains are 0) ...
        p.v[PkLimit] = 0;
        p.v[NormalizeOn] = c.normalizeOnBefore ? 1 : 0;
        if (c.toggle == NormalizeOn) {  // ... or with both on, to switch the normalizer off
            p.v[PkLimit] = 80;
            p.v[PkLimitOn] = 1;
            p.v[NormalizeOn] = 1;
        }
        DeriveAll(*s, 48000);
        s->Dsp.scanStartLeft = 40;
        const uint32_t gainBefore = s->Coef.normGainLeft;
        ChangeList list;
        if (c.toggle >= 0)
            list = ToggleWithCoupling(p, c.toggle);
        else if (c.source == LinkPolicy::kWithLinks)
            list = SetWithCoupling(p, c.set, c.value);
        else {
            p.v[c.set] = c.value;
            list = OneChange(c.set, c.value);
        }
        RefreshAfterChanges(*s, 48000, list, c.source);
        EXPECT_EQ(s->Dsp.scanStartLeft == 0u, c.scanStartsReset);
        // What a full derivation of the new values gives.
        auto whole = fresh(4);
        whole->LiveParams = p;
        DeriveAll(*whole, 48000);
        EXPECT_EQ(s->Coef.limitLevel, whole->Coef.limitLevel);
        EXPECT_EQ(s->Coef.normGainLeft, c.normalizerFollows ? whole->Coef.normGainLeft.Load() : gainBefore);
    }
}

TEST(ValueText, RowsOfTypedTexts) {
    struct Case {
        LabelTable table;
        const char* text;
        TextFit fit;
        int32_t row;
    };
    const Case cases[] = {
        {kLabelLevel, " -20.00 ", TextFit::kLabel, 240}, {kLabelLevel, "-20dB", TextFit::kExact, 240},
        {kLabelLevel, "-20.1", TextFit::kNearest, 240},  {kLabelLevel, "-inf", TextFit::kLabel, 0},
        {kLabelLevel, "-81", TextFit::kOutside, 0},      {kLabelLevel, "loud", TextFit::kUnknown, 0},
        {kLabelAttack, "10ms", TextFit::kExact, 10},     {kLabelRelease, "4", TextFit::kExact, 73},
        {kLabelRatio, "4:1", TextFit::kExact, 3},        {kLabelRatio, "INF", TextFit::kLabel, 20},
        {kLabelPercent, "95%", TextFit::kLabel, 95},     {kLabelPercent, "-6.93dB", TextFit::kExact, 45},
        {kLabelFrequency, "2.5k", TextFit::kExact, 118}, {kLabelFrequency, "2500 Hz", TextFit::kExact, 118},
        {kLabelKey, "chn 9", TextFit::kLabel, 11},       {kLabelKey, "9", TextFit::kUnknown, 0},
        {kLabelSend, "#2", TextFit::kIndex, 2},          {kLabelSend, "#3", TextFit::kOutside, 0},
    };
    for (const Case& c : cases) {
        const TextRow r = RowOfText(c.table, c.text);
        EXPECT_EQ(r.fit, c.fit) << c.text;
        if (c.fit != TextFit::kUnknown && c.fit != TextFit::kOutside) {
            EXPECT_EQ(r.row, c.row) << c.text;
        }
    }
}
