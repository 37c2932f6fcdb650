// What every plug-in format shares around its Engine: the state a host saves
// and loads, handed between threads in one form; values rounded onto rows;
// blocks cut at events; chunks read and written through a host's stream.
#include "formats/instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "formats/params.h"
#include "params/tables.h"

using namespace qv;
using namespace qv::formats;

namespace {

using Chunk = std::vector<uint8_t>;

Chunk Saved(const FormatInstance& f) {
    Chunk c(kSingleChunkBytes);
    f.Save(c.data());
    return c;
}

// A chunk of some values, in the codec's form.
Chunk Encoded(int32_t threshold) {
    SavedValues v;
    v.p.v[GateOn] = 1;
    v.p.v[GateThreshold] = threshold;
    Chunk c(kSingleChunkBytes);
    EncodeSingleChunk(v, c.data());
    return c;
}

// The reserved words at the end of a chunk, as a host might hand them back
// changed (the codec writes -1 there and never reads them).
Chunk WithReservedWords(Chunk c) {
    for (size_t i = kSingleChunkBytes - 44; i < kSingleChunkBytes; ++i) c[i] = static_cast<uint8_t>(i);
    return c;
}

// The tag's version digit: "QUORVANEL PRESET 003", then blanks.
constexpr size_t kVersionDigit = 19;

// The same values as a version 1 chunk: 164 bytes without the GateReverse word.
Chunk VersionOne(const Chunk& v3) {
    Chunk c(v3.begin(), v3.begin() + kSingleChunkV1Bytes);
    c[kVersionDigit] = '1';
    return c;
}

}  // namespace

// One state, one saved form: a chunk with other words where the codec writes
// -1, or of the older version, saves back as the codec writes it, whether it
// came in while the instance was active (waiting for the audio thread) or not.
TEST(FormatInstance, ASavedStateIsTheCodecsFormHoweverItCameIn) {
    const Chunk canonical = Encoded(200);
    ASSERT_NE(WithReservedWords(canonical), canonical);
    ASSERT_EQ(SingleChunkVersion(VersionOne(canonical).data()), 1);
    for (const Chunk& in : {canonical, WithReservedWords(canonical), VersionOne(canonical)}) {
        for (const bool active : {false, true}) {
            SCOPED_TRACE(std::to_string(in.size()) + (active ? " bytes, active" : " bytes, inactive"));
            FormatInstance f(true);
            if (active) {
                ASSERT_TRUE(f.Activate(48000));
            }
            ASSERT_TRUE(f.Load(in.data(), in.size()));
            EXPECT_EQ(Saved(f), canonical);  // waiting, when active
            EXPECT_EQ(f.Value(GateThreshold), 200);
            f.TakeWaitingState();
            EXPECT_EQ(Saved(f), canonical);  // in the engine
            EXPECT_EQ(f.engine().Value(GateThreshold), 200);
        }
    }
}

// Anything else is refused with nothing changed, active or not: the saved
// state and the values stay, and nothing waits.
TEST(FormatInstance, BadChunksAreRefusedWithNothingChanged) {
    const Chunk good = Encoded(150);
    Chunk badTag = good;
    badTag[0] = 'X';
    Chunk outOfRange = good;
    const int32_t tooHigh = 321;  // GateThreshold's rows end at 320
    std::memcpy(outOfRange.data() + FindParam(GateThreshold)->chunkOffset, &tooHigh, 4);
    Chunk longer = good;
    longer.push_back(0);
    const std::vector<std::pair<const char*, Chunk>> cases = {
        {"empty", {}},
        {"a tag only", Chunk(good.begin(), good.begin() + kChunkTagBytes)},
        {"one byte short", Chunk(good.begin(), good.end() - 1)},
        {"one byte long", longer},
        {"version 1 at 168 bytes",
         [&] {
             Chunk c = good;
             c[kVersionDigit] = '1';
             return c;
         }()},
        {"unknown tag", badTag},
        {"a value out of range", outOfRange},
    };
    for (const bool active : {false, true}) {
        FormatInstance f(true);
        if (active) {
            ASSERT_TRUE(f.Activate(44100));
        }
        ASSERT_TRUE(f.Load(good.data(), good.size()));
        f.TakeWaitingState();
        for (const auto& [what, c] : cases) {
            SCOPED_TRACE(std::string(what) + (active ? ", active" : ", inactive"));
            EXPECT_FALSE(f.Load(c.data(), c.size()));
            EXPECT_EQ(Saved(f), good);
            EXPECT_EQ(f.Value(GateThreshold), 150);
        }
        EXPECT_FALSE(f.Load(nullptr, kSingleChunkBytes));
        EXPECT_EQ(Saved(f), good);
    }
}

// A host's value lands on the nearest row within the shown range; what is
// not a number changes nothing.
TEST(FormatInstance, HostValuesAreRoundedOntoRows) {
    const ParamDescriptor& threshold = *FindParam(GateThreshold);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t row;
    } rows[] = {{0.0, 0}, {199.5, 200}, {200.49, 200}, {-3, 0}, {1e9, threshold.highest}, {-inf, 0}};
    for (const auto& r : rows) EXPECT_EQ(RowOfHostValue(threshold, r.value), r.row) << r.value;
    EXPECT_EQ(RowOfHostValue(*FindParam(kParamKeySource), 5), kKeySideChain);

    FormatInstance f(false);
    ASSERT_TRUE(f.Activate(44100));
    EXPECT_EQ(f.SetFromHost(GateThreshold, 120.4, false).count, 1);
    EXPECT_EQ(f.engine().Value(GateThreshold), 120);
    EXPECT_EQ(f.SetFromHost(GateThreshold, std::nan(""), false).count, 0);
    EXPECT_EQ(f.SetFromHost(KeySend, 1, false).count, 0);          // hidden: the original host's routing
    EXPECT_EQ(f.SetFromHost(kParamKeySource, 1, false).count, 0);  // no side-chain input
    EXPECT_EQ(f.engine().Value(GateThreshold), 120);
    // In units: -20.1 dB is nearest -20.00 dB, row 240; -inf dB the lowest row.
    EXPECT_EQ(f.SetInUnits(GateThreshold, -20.1, false).count, 1);
    EXPECT_EQ(f.engine().Value(GateThreshold), 240);
    EXPECT_EQ(f.SetInUnits(GateThreshold, -std::numeric_limits<double>::infinity(), false).count, 1);
    EXPECT_EQ(f.engine().Value(GateThreshold), 0);
    EXPECT_EQ(f.SetInUnits(GateThreshold, std::nan(""), false).count, 0);
    EXPECT_EQ(f.SetInUnits(KeySend, 1, false).count, 0);
    EXPECT_EQ(f.engine().Value(GateThreshold), 0);
}

// Values in units: every row is its label's number, exactly (a float holds
// it), and the number the processing uses; the numbers rise with the rows; a
// value between rows sets the nearest, half-way the higher, beyond the ends
// the end; an infinite label stands one step beyond the finite rows.
TEST(HostUnits, EveryRowIsItsLabelsNumber) {
    for (int32_t i = 0; i < ShownCount(true); ++i) {
        const ParamDescriptor& d = ShownParam(i, true);
        SCOPED_TRACE(d.toolName);
        for (int32_t row = 0; row <= HighestShown(d); ++row) {
            const double v = UnitValueOfRow(d, row);
            EXPECT_EQ(static_cast<double>(static_cast<float>(v)), v) << row;
            EXPECT_EQ(RowOfUnitValue(d, v), row);
            EXPECT_EQ(RowOfUnitValue(d, static_cast<float>(v)), row);
            if (row > 0) {
                EXPECT_GT(v, UnitValueOfRow(d, row - 1)) << row;
            }
            double number = row;
            switch (d.labels) {
                case kLabelAttack: number = AttackMsTable[row]; break;
                case kLabelRelease: number = ReleaseMsTable[row] + 20; break;
                case kLabelFrequency: number = KeyEqFreqTable[row]; break;
                case kLabelLevel:
                case kLabelOutLevel: number = row == 0 ? -80.0 : (row - 320) / 4.0; break;
                default: break;
            }
            if (d.labels != kLabelRatio) {
                EXPECT_EQ(v, number) << row;
            }
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int32_t number;
        double value;
        int32_t row;
    } cases[] = {
        {GateThreshold, -80, 0},
        {GateThreshold, -79.9, 0},
        {GateThreshold, -79.875, 1},
        {GateThreshold, -1000, 0},
        {GateThreshold, -inf, 0},
        {GateThreshold, 6, 320},
        {GateThreshold, -20.125, 240},
        {GateThreshold, -20.126, 239},
        {OutLevel, 20, 400},
        {OutLevel, inf, 400},
        {CompRatio, 1, 0},
        {CompRatio, 1.75, 1},
        {CompRatio, 74.9, 19},
        {CompRatio, 75, 20},
        {CompRatio, 80, 20},
        {GateAttack, 0.49, 0},
        {GateAttack, 0.5, 1},
        {GateAttack, 1999, 120},
        {GateRelease, 0, 0},
        {KeyEqHi, 19.9, 0},
        {KeyEqHi, 20, 1},
        {KeyEqHi, 1e6, 243},
        {PkLimit, 99.5, 100},
        {PkLimit, -3, 0},
        {GateOn, 0.49, 0},
        {GateOn, 0.5, 1},
        {kParamKeySource, 0.7, kKeySideChain},
        {GateThreshold, std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowOfUnitValue(*FindParam(c.number), c.value), c.row) << c.number << " " << c.value;
    const struct {
        int32_t number;
        HostUnit unit;
        double lowest, highest, defaultValue;
    } ranges[] = {
        {GateThreshold, HostUnit::kDb, -80, 0, 0},   {OutLevel, HostUnit::kDb, -80, 20, 0},
        {CompRatio, HostUnit::kRatio, 1.5, 80, 4},   {GateAttack, HostUnit::kMs, 0, 2000, 0},
        {GateRelease, HostUnit::kMs, 20, 4000, 500}, {KeyEqHi, HostUnit::kHz, 0, 15000, 10000},
        {Normalize, HostUnit::kPercent, 0, 100, 98}, {GateOn, HostUnit::kNone, 0, 1, 0},
        {kParamKeySource, HostUnit::kNone, 0, 1, 0},
    };
    for (const auto& r : ranges) {
        const ParamDescriptor& d = *FindParam(r.number);
        EXPECT_EQ(UnitOf(d), r.unit) << d.toolName;
        EXPECT_EQ(UnitMinimum(d), r.lowest) << d.toolName;
        EXPECT_EQ(UnitMaximum(d), r.highest) << d.toolName;
        EXPECT_EQ(UnitDefault(d), r.defaultValue) << d.toolName;
    }
    // LV2's "enabled" port is the bypass the other way round.
    const ParamDescriptor& bypass = *FindParam(Bypass);
    char symbol[16];
    PortSymbolOf(bypass, symbol, sizeof symbol);
    EXPECT_STREQ(symbol, "enabled");
    EXPECT_EQ(PortValueOfRow(bypass, 0), 1.0);
    EXPECT_EQ(PortValueOfRow(bypass, 1), 0.0);
    EXPECT_EQ(RowOfPortValue(bypass, 1.0), 0);
    EXPECT_EQ(RowOfPortValue(bypass, 0.0), 1);
    EXPECT_EQ(PortValueOfRow(*FindParam(OutLevel), 0), -80.0);
}

// The texts a host shows and reads back, the gain reduction's among them.
TEST(FormatInstance, TextsRoundTrip) {
    char text[64];
    double v = -1;
    ASSERT_TRUE(TextOfHostValue(kGainReductionId, true, 12.34, text, sizeof text));
    EXPECT_STREQ(text, "12.3 dB");
    ASSERT_TRUE(HostValueOfText(kGainReductionId, true, text, &v));
    EXPECT_DOUBLE_EQ(v, 12.3);
    EXPECT_FALSE(HostValueOfText(kGainReductionId, true, "12 dBx", &v));
    for (int32_t row : {0, 77, 320}) {
        ASSERT_TRUE(TextOfHostValue(GateThreshold, true, row, text, sizeof text));
        ASSERT_TRUE(HostValueOfText(GateThreshold, true, text, &v)) << text;
        EXPECT_EQ(v, row) << text;
    }
    EXPECT_FALSE(TextOfHostValue(GateThreshold, true, 321, text, sizeof text));
    EXPECT_FALSE(TextOfHostValue(kParamKeySource, false, 0, text, sizeof text));
    EXPECT_FALSE(TextOfHostValue(12345, true, 0, text, sizeof text));
    // In units: a value between rows shows its row's label; a text gives its row's number.
    const struct {
        int32_t id;
        double value;
        const char* text;
        double back;
    } units[] = {{GateThreshold, -80, "-inf", -80},
                 {GateThreshold, -20.1, "-20.00", -20},
                 {CompRatio, 80, "Inf", 80},
                 {GateAttack, 5, ".005", 5},
                 {KeyEqHi, 10010, "10.0 k", 10000},
                 {PkLimit, 95.2, "95%", 95},
                 {kParamKeySource, 1, "Side-chain", 1},
                 {GateOn, 1, "On", 1}};
    for (const auto& u : units) {
        ASSERT_TRUE(TextOfUnitValue(u.id, true, u.value, text, sizeof text)) << u.text;
        EXPECT_STREQ(text, u.text);
        ASSERT_TRUE(UnitValueOfText(u.id, true, text, &v)) << text;
        EXPECT_EQ(v, u.back) << text;
    }
    ASSERT_TRUE(UnitValueOfText(GateThreshold, true, "-6dB", &v));
    EXPECT_EQ(v, -6.0);
    EXPECT_FALSE(TextOfUnitValue(GateThreshold, true, 0.5, text, sizeof text));
    EXPECT_FALSE(TextOfUnitValue(GateThreshold, true, -80.5, text, sizeof text));
    EXPECT_FALSE(UnitValueOfText(GateThreshold, true, "loud", &v));
}

// A block cut at its events: each event at its frame, in order; one that
// comes out of order is taken where the block has got to; the rest after the
// last piece.
TEST(SplitAtEvents, CutsTheBlockAtEachEventsFrame) {
    const struct {
        const char* what;
        uint32_t frames;
        std::vector<uint32_t> times;
        const char* calls;
    } cases[] = {
        {"no events", 8, {}, "run 0+8"},
        {"at the start", 8, {0, 0}, "event 0 event 1 run 0+8"},
        {"inside", 8, {3, 5}, "run 0+3 event 0 run 3+2 event 1 run 5+3"},
        {"out of order", 8, {5, 2}, "run 0+5 event 0 event 1 run 5+3"},
        {"at and past the end", 8, {8, 20}, "run 0+8 event 0 event 1"},
        {"an empty block", 0, {0, 4}, "event 0 event 1"},
    };
    for (const auto& c : cases) {
        std::string calls;
        SplitAtEvents(
            c.frames, static_cast<uint32_t>(c.times.size()), [&](uint32_t e) { return c.times[e]; },
            [&](uint32_t e) { calls += (calls.empty() ? "" : " ") + std::string("event ") + std::to_string(e); },
            [&](uint32_t at, uint32_t n) {
                calls +=
                    (calls.empty() ? "" : " ") + std::string("run ") + std::to_string(at) + "+" + std::to_string(n);
            });
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

// A chunk through a host's stream, however many bytes each call moves.
TEST(StateStreams, ChunksGoThroughStreamsInAnyPieces) {
    const Chunk good = Encoded(99);
    for (const uint32_t step : {1u, 7u, 168u, 1000u}) {
        SCOPED_TRACE(step);
        Chunk written;
        ASSERT_TRUE(WriteChunk(
            [&](const uint8_t* d, uint32_t n) {
                const uint32_t k = n < step ? n : step;
                written.insert(written.end(), d, d + k);
                return static_cast<int64_t>(k);
            },
            good.data(), kSingleChunkBytes));
        EXPECT_EQ(written, good);
        size_t at = 0;
        uint8_t read[kSingleChunkBytes + 1];
        uint32_t bytes = 0;
        ASSERT_TRUE(ReadChunk(
            [&](uint8_t* to, uint32_t room) {
                uint32_t k = static_cast<uint32_t>(written.size() - at);
                if (k > step) k = step;
                if (k > room) k = room;
                std::memcpy(to, written.data() + at, k);
                at += k;
                return static_cast<int64_t>(k);
            },
            read, &bytes));
        EXPECT_EQ(Chunk(read, read + bytes), good);
    }
    // A stream of more than a chunk, a failing read or write, a write that
    // claims more than it was given.
    uint8_t read[kSingleChunkBytes + 1];
    uint32_t bytes = 0;
    EXPECT_FALSE(ReadChunk([](uint8_t*, uint32_t room) { return static_cast<int64_t>(room); }, read, &bytes));
    EXPECT_FALSE(ReadChunk([](uint8_t*, uint32_t) { return int64_t{-1}; }, read, &bytes));
    EXPECT_FALSE(WriteChunk([](const uint8_t*, uint32_t) { return int64_t{0}; }, good.data(), kSingleChunkBytes));
    EXPECT_FALSE(WriteChunk([](const uint8_t*, uint32_t n) { return int64_t{n} + 1; }, good.data(), kSingleChunkBytes));
}
