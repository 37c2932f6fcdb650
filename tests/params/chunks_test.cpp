// Saved state: the bytes of both forms, the older versions, and chunks that
// must be refused or tamed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/commands.h"
#include "host/table.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "tests/support/test_host.h"

using namespace qvtest;
using qv::g_slot;

namespace {

// Copies count 32-bit words starting at byte offset from. It does no bounds check, so callers
// confirm the chunk's size first or use offsets known to fit. memcpy avoids any alignment demand
// on the byte buffer.
std::vector<int32_t> Words(const std::vector<uint8_t>& b, size_t from, size_t count) {
    std::vector<int32_t> w(count);
    std::memcpy(w.data(), b.data() + from, count * 4);
    return w;
}

// The offset is in bytes from the start of the chunk, including the 32-byte tag, and must leave
// room for four bytes.
void PutWord(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The explicit length keeps the closing zero byte in the string; building it from a plain C string
// would stop there and hide a wrong last byte.
std::string Tag(const std::vector<uint8_t>& b) { return std::string(reinterpret_cast<const char*>(b.data()), 32); }

// Works on its own copy, so the caller's chunk stays usable for other cases. All 32 bytes are
// cleared first, so a shorter tag ends in zeros and not in remains of the old one.
std::vector<uint8_t> WithTag(std::vector<uint8_t> b, const char* tag) {
    std::memset(b.data(), 0, 32);
    std::memcpy(b.data(), tag, std::strlen(tag));
    return b;
}

}  // namespace

// Fixes the single form byte for byte, since stored presets depend on it: a 32-byte tag and 34
// words make 168 bytes. The first 23 words hold values, the last being GateReverse at byte 120,
// and the remaining 11 are filled with -1.
TEST(Chunks, SingleDefaultBytes) {
    TestHost h;
    int32_t s = h.Create(4, 2);
    std::vector<uint8_t> c = h.Save(s);
    ASSERT_EQ(c.size(), 168u);
    EXPECT_EQ(Tag(c), std::string("QUORVANEL PRESET 003           \0", 32));
    std::vector<int32_t> expected = {0, 0, 48, 0, 320, 0, 48, 3, 320, 0, 193, 13, 0, 320, 100, 98, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 11; ++i) expected.push_back(-1);
    EXPECT_EQ(Words(c, 32, 34), expected);
}

// Records are written for used slots only and name their slot, so gaps in the table survive. Two
// records give 32 + 2 * 144 + 28 = 348 bytes, with the second record at 176 and the trailer at
// 320.
TEST(Chunks, AllWithSlots3And7PanelClosed) {
    TestHost h;
    for (int i = 0; i < 8; ++i) h.Create(10 + i, i == 7 ? 4 : 2);
    // Creating eight and removing six leaves slots 3 and 7 occupied, which Create alone would not
    // reach, as it hands out slots in order.
    for (int i : {0, 1, 2, 4, 5, 6}) h.Remove(i);
    h.RemoteSet(3, qv::GateOn, 1);
    std::vector<uint8_t> c = h.Save(-1);
    ASSERT_EQ(c.size(), 348u);
    EXPECT_EQ(Tag(c), std::string("QUORVANEL PRESETS 003          \0", 32));
    std::vector<int32_t> rec3 = Words(c, 32, 36);
    EXPECT_EQ(rec3[0], 3);
    // ChannelIdentity is the host channel plus one: slot 3 was created on channel 13.
    EXPECT_EQ(rec3[2], 14);  // ChannelIdentity
    EXPECT_EQ(rec3[3], 2);
    EXPECT_EQ(rec3[19], 1);  // GateOn at 76
    for (int i = 28; i < 36; ++i) EXPECT_EQ(rec3[i], -1);
    std::vector<int32_t> rec7 = Words(c, 176, 4);
    EXPECT_EQ(rec7[0], 7);
    EXPECT_EQ(rec7[3], 4);
    // The trailer is the end mark -1 and six panel words, all zero while the panel is closed.
    EXPECT_EQ(Words(c, 320, 7), (std::vector<int32_t>{-1, 0, 0, 0, 0, 0, 0}));
}

// With no assignment to describe, not even a tag or trailer is produced.
TEST(Chunks, SaveWithNothingWritesNothing) {
    TestHost h;
    EXPECT_TRUE(h.Save(-1).empty());
    EXPECT_TRUE(h.Save(0).empty());
    h.Create(0);
    EXPECT_TRUE(h.Save(5).empty());   // a free slot
    EXPECT_TRUE(h.Save(64).empty());  // out of range
}

TEST(Chunks, RoundTripIsByteIdentical) {
    std::vector<uint8_t> all, single;
    {
        TestHost h;
        h.Create(2, 2);
        h.Create(5, 4);
        h.RemoteSet(1, qv::GateReverse, 1);
        h.RemoteSet(1, qv::kParamKeySource, 40);
        h.RemoteSet(0, qv::OutLevel, 399);
        all = h.Save(-1);
        single = h.Save(1);
    }
    TestHost h;
    ASSERT_EQ(h.Load(-1, all), 0);
    EXPECT_EQ(h.Save(-1), all);
    EXPECT_EQ(g_slot[1].KeySource, 40);
    EXPECT_EQ(g_slot[1].LiveParams.v[qv::GateReverse], 1);
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);
    // The chunk was saved from slot 1 and goes into slot 0, yet saves back to the same bytes: the
    // single form holds no slot number or channel.
    ASSERT_EQ(h.Load(0, single), 0);
    EXPECT_EQ(h.Save(0), single);
}

// Fields an older version does not have must end up at 0, not at whatever the slot held before the
// load.
TEST(Chunks, OlderVersions) {
    TestHost h;
    int32_t s = h.Create(0, 2);
    h.RemoteSet(s, qv::GateReverse, 1);
    // Version 1 single: no GateReverse word.
    std::vector<uint8_t> v1 = WithTag(h.Save(s), "QUORVANEL PRESET 001           ");
    PutWord(v1, 120, 1);  // not part of a version 1 chunk
    ASSERT_EQ(h.Load(s, v1), 0);
    EXPECT_EQ(g_slot[s].BaseParams.v[qv::GateReverse], 0);
    EXPECT_EQ(g_slot[s].LiveParams.v[qv::GateReverse], 0);

    // Version 2 all: records of 144 bytes, mixer and solo not read.
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecMixerNumber, 6);
    h.Set(qv::kRecSoloBus, 1);
    h.Create(3, 2);
    std::vector<uint8_t> v2 = WithTag(h.Save(-1), "QUORVANEL PRESETS 002          ");
    ASSERT_EQ(h.Load(-1, v2), 0);
    for (const auto& slot : g_slot) {
        EXPECT_EQ(slot.MixerNumber, 0);
        EXPECT_EQ(slot.SoloBus, 0);
    }
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);

    // Version 1 all: records of 100 bytes.
    std::vector<uint8_t> v1all(32 + 2 * 100 + 28, 0);
    std::memcpy(v1all.data(), "QUORVANEL PRESETS 001          ", 31);
    std::vector<uint8_t> v3 = h.Save(-1);
    std::memcpy(v1all.data() + 32, v3.data() + 32, 100);
    // Source records lie 144 bytes apart and old ones 100, so the second moves from 176 to 132 and
    // the end mark belongs at 232.
    std::memcpy(v1all.data() + 132, v3.data() + 176, 100);
    PutWord(v1all, 232, -1);
    ASSERT_EQ(h.Load(-1, v1all), 0);
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);
    EXPECT_EQ(g_slot[1].ChannelIdentity, 4);
    EXPECT_EQ(g_slot[0].BaseParams.v[qv::GateReverse], 0);
}

// A chunk has to be checked to its end before the table is touched. Several cases have a good
// first record and a fault further on, so loading record by record would already have replaced the
// old state.
TEST(Chunks, RefusedWithNothingChanged) {
    TestHost h;
    int32_t a = h.Create(1, 2);
    h.Create(2, 2);
    h.RemoteSet(a, qv::OutLevel, 300);
    std::vector<uint8_t> single = h.Save(a);
    std::vector<uint8_t> all = h.Save(-1);

    struct Case {
        const char* name;
        int32_t slot;
        std::vector<uint8_t> chunk;
    };
    std::vector<Case> cases;
    cases.push_back({"lower-case letter", a, single});
    cases.back().chunk[3] = 'r';
    // The tag is then 30 characters and byte 30 is zero where a blank is expected, so the padding
    // counts as part of the tag.
    cases.push_back({"one blank fewer", a, WithTag(single, "QUORVANEL PRESET 003          ")});
    cases.push_back({"all-assignments tag for one slot", a, WithTag(single, "QUORVANEL PRESETS 003          ")});
    cases.push_back({"version 4", a, WithTag(single, "QUORVANEL PRESET 004           ")});
    cases.push_back({"slot 64", 64, single});
    cases.push_back({"slot -2", -2, single});
    cases.push_back({"single tag for all", -1, WithTag(all, "QUORVANEL PRESET 003           ")});
    std::vector<uint8_t> outOfRange = all;
    // The first word of the second record is its slot number, and 64 is one past the last slot.
    PutWord(outOfRange, 32 + 144, 64);
    cases.push_back({"record slot 64", -1, outOfRange});
    std::vector<uint8_t> twice = all;
    PutWord(twice, 32 + 144, a);
    cases.push_back({"slot named twice", -1, twice});
    std::vector<uint8_t> endless(32 + 65 * 144 + 28, 0);
    std::memcpy(endless.data(), all.data(), 32);
    // The remainder keeps each slot number in range; the 65th record names slot 0 again, and no
    // end mark follows the 64th.
    for (int i = 0; i < 65; ++i) PutWord(endless, 32 + 144 * i, i % 64);
    cases.push_back({"more than 64 records", -1, endless});
    std::vector<uint8_t> noEnd(32 + 64 * 144 + 28, 0);
    std::memcpy(noEnd.data(), all.data(), 32);
    for (int i = 0; i < 64; ++i) PutWord(noEnd, 32 + 144 * i, i);
    PutWord(noEnd, 32 + 64 * 144, 5);  // where the end mark belongs
    cases.push_back({"no end mark after 64 records", -1, noEnd});

    for (const auto& k : cases) {
        EXPECT_EQ(h.Load(k.slot, k.chunk), 1) << k.name;
        // Saving everything again and comparing bytes shows that neither parameters nor slots
        // moved. NotReady is checked apart, as a refused load must not leave the slot out of
        // processing.
        EXPECT_EQ(h.Save(-1), all) << k.name;
        EXPECT_EQ(qv::g_table.AssignmentCount, 2) << k.name;
        EXPECT_EQ(g_slot[a].NotReady, 0) << k.name;
    }
}

// Values out of range are moved to the nearest limit and the load succeeds; only a bad tag, slot
// or structure is refused.
TEST(Chunks, ValuesOutsideTheirRangesAreClamped) {
    TestHost h;
    int32_t s = h.Create(0, 2);
    std::vector<uint8_t> c = h.Save(s);
    PutWord(c, 36, 5000);  // GateAttack, at most 120
    PutWord(c, 60, -3);    // CompRatio
    PutWord(c, 68, 99);    // KeySource, at most 74
    PutWord(c, 84, 401);   // OutLevel, at most 400
    PutWord(c, 96, 7);     // GateOn, a flag
    ASSERT_EQ(h.Load(s, c), 0);
    const qv::ParamSet& p = g_slot[s].BaseParams;
    EXPECT_EQ(p.v[qv::GateAttack], 120);
    EXPECT_EQ(p.v[qv::CompRatio], 0);
    EXPECT_EQ(g_slot[s].KeySource, 74);
    EXPECT_EQ(p.v[qv::OutLevel], 400);
    EXPECT_EQ(p.v[qv::GateOn], 1);
    EXPECT_EQ(g_slot[s].LiveParams.v[qv::OutLevel], 400);

    std::vector<uint8_t> all = h.Save(-1);
    // Offsets here count from the record's start, after the tag. OutLevel is at 64 in a record but
    // at 52 after the tag of a single chunk, because a record has three more words ahead of its
    // parameters.
    PutWord(all, 32 + 12, 3);     // a sample format that is neither 2 nor 4
    PutWord(all, 32 + 64, 1000);  // OutLevel
    ASSERT_EQ(h.Load(-1, all), 0);
    EXPECT_EQ(g_slot[s].SampleFormat, qv::SampleFormat::k16Bit);
    EXPECT_EQ(g_slot[s].BaseParams.v[qv::OutLevel], 400);
}

TEST(Chunks, SingleLoadRefreshesAndKeepsTheSlotsIdentity) {
    TestHost h;
    int32_t s = h.Create(6, 4);
    std::vector<uint8_t> c = h.Save(s);
    PutWord(c, 64, 240);  // CompThreshold -20 dB
    ASSERT_EQ(h.Load(s, c), 0);
    // A 24-bit slot scales to 0x7FFFFF: a gain of 104858 / 2^20, about 0.1, gives 838863. The
    // product needs 64 bits, hence the ll suffix.
    EXPECT_EQ(g_slot[s].Coef.compThresh, (104858ll * 0x7FFFFF) >> 20);
    // The single form carries neither channel nor format, so both stay as Create set them: channel
    // 6 plus one, and 24-bit.
    EXPECT_EQ(g_slot[s].ChannelIdentity, 7);
    EXPECT_EQ(g_slot[s].SampleFormat, qv::SampleFormat::k24Bit);
    // On a free slot the parameters are taken but the slot stays out of processing.
    ASSERT_EQ(h.Load(9, c), 0);
    EXPECT_EQ(g_slot[9].InUse, 0);
    EXPECT_EQ(g_slot[9].NotReady, 1);
    EXPECT_EQ(g_slot[9].BaseParams.v[qv::CompThreshold], 240);
}

// A host may hand all its state back during playback: a restored assignment
// is processed before its next pass start, with values derived from what was
// restored. Without them the compressor's threshold was 0 and a silent buffer
// divided by zero.
TEST(Chunks, AllLoadDerivesWhatItRestores) {
    TestHost h;
    // Built by hand with everything not set below left at zero, so no default from Create can hide
    // a value the load failed to derive.
    std::vector<uint8_t> c(32 + 144 + 28, 0);
    std::memcpy(c.data(), "QUORVANEL PRESETS 003          ", 31);
    PutWord(c, 32, 5);         // slot
    PutWord(c, 32 + 8, 3);     // ChannelIdentity
    PutWord(c, 32 + 12, 2);    // 16-bit
    PutWord(c, 32 + 44, 296);  // CompThreshold -6 dB
    PutWord(c, 32 + 64, 320);  // OutLevel 0 dB
    PutWord(c, 32 + 80, 1);    // CompOn
    PutWord(c, 32 + 144, -1);
    ASSERT_EQ(h.Load(-1, c), 0);
    EXPECT_EQ(g_slot[5].Coef.compThresh, 16416);
    std::vector<int16_t> silence(2 * 64, 0);
    // Process runs straight after the load with no start in between, so the load itself must have
    // derived the coefficients.
    h.Process(5, silence);
    EXPECT_EQ(silence, std::vector<int16_t>(2 * 64, 0));
}

// Uses a full table of 64 records, where the trailer comes after the last possible one. The same
// chunk is loaded twice to show that link mode decides whether the panel words are acted on.
TEST(Chunks, PanelTrailer) {
    TestHost h;
    std::vector<uint8_t> c(32 + 64 * 144 + 28, 0);
    std::memcpy(c.data(), "QUORVANEL PRESETS 003          ", 31);
    for (int i = 0; i < 64; ++i) {
        PutWord(c, 32 + 144 * i, i);
        PutWord(c, 32 + 144 * i + 8, i + 1);
        PutWord(c, 32 + 144 * i + 12, 2);
    }
    size_t at = 32 + 64 * 144;
    PutWord(c, at, -1);
    // The offset advances before each write, so the first value lands just after the end mark. The
    // words are an open flag, x, y, width, height and the assignment shown.
    for (int32_t v : {1, 120, 90, 535, 211, 42}) PutWord(c, at += 4, v);
    h.Set(qv::kRecLinkMode, 2);
    ASSERT_EQ(h.Load(-1, c), 0);
    EXPECT_EQ(qv::g_table.AssignmentCount, 64);
    EXPECT_EQ(qv::g_table.PanelAssignment, -1);  // a panel link keeps the panel where it is
    EXPECT_EQ(qv::PanelRect().width, 0);
    h.Set(qv::kRecLinkMode, 0);
    ASSERT_EQ(h.Load(-1, c), 0);
    EXPECT_EQ(qv::g_table.PanelAssignment, 42);
    EXPECT_EQ(qv::PanelRect().x, 120);
    EXPECT_EQ(qv::PanelRect().y, 90);
    EXPECT_EQ(qv::PanelRect().width, 535);
    EXPECT_EQ(qv::PanelRect().height, 211);
}

TEST(Chunks, AllLoadWithoutMemoryDropsOnlyThatAssignment) {
    TestHost h;
    h.Create(0);
    h.Create(1);
    h.Create(2);
    std::vector<uint8_t> all = h.Save(-1);
    // Drops calls made during setup, so the single call counted below comes from the load.
    h.ClearCalls();
    // The reset frees the three blocks; the second allocation of the load fails.
    pl::hooks::FailAllocations(1, 1);
    // Running out of memory is not a refusal: the load returns 0, reports the failure once and
    // carries on with slot 2.
    ASSERT_EQ(h.Load(-1, all), 0);
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);
    EXPECT_EQ(g_slot[0].InUse, 1);
    EXPECT_EQ(g_slot[1].InUse, 0);
    // The dropped slot must look free again, without the channel identity its record named.
    EXPECT_EQ(g_slot[1].ChannelIdentity, -1);
    EXPECT_EQ(g_slot[2].InUse, 1);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].caption, "ERROR!");
    EXPECT_EQ(h.calls[0].text, "Memory Allocation Error!\nThe VOK FX Comp/Gate/Limiter Can Not Function!");
    EXPECT_EQ(h.calls[0].Word(qv::MessageBoxBlock::kStyle), qv::kMbError);
}

// A damaged trailer (a rectangle far off any screen, sizes near the word's
// limit) still loads, opens the panel within the screen's limits and never
// overflows the placement sums.
TEST(Chunks, DamagedPanelRectangle) {
    TestHost h;
    int32_t a = h.Create(0);
    std::vector<uint8_t> all = h.Save(-1);
    // Skips the tag, the one record and the end mark, to reach the panel's open flag.
    size_t at = 32 + 144 + 4;
    // x plus width is 2698160328, beyond the 2147483647 a signed word can hold, so the sizes must
    // be limited before edges are added up.
    for (int32_t v : {1, 1634292833, 5, 1063867495, 2000000000, a}) {
        PutWord(all, at, v);
        at += 4;
    }
    ASSERT_EQ(h.Load(-1, all), 0);
    ASSERT_TRUE(qv::PanelIsOpen());
    int32_t l, t, w, hh;
    ASSERT_TRUE(qv::PanelWindowRect(&l, &t, &w, &hh));
    EXPECT_LE(w, 4096);
    EXPECT_LE(hh, 4096);
    EXPECT_LT(l, qv::g_host.screenWidth);
}
