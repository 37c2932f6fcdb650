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
