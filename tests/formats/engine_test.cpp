// The plug-in formats' Engine: the 24-bit path of the original host's
// assignments, bit for bit, behind float edges and a constant latency, on
// memory of its own.
#include "formats/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/meter.h"
#include "formats/params.h"
#include "tests/support/dsp_run.h"

using namespace qv;
using namespace qv::formats;

namespace {

constexpr float kScale = 8388608.0f;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n), r(n) {}
    size_t size() const { return l.size(); }
};

Stereo FromWords(const std::vector<int32_t>& interleaved) {
    Stereo s(interleaved.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] = static_cast<float>(interleaved[2 * i]) / kScale;
        s.r[i] = static_cast<float>(interleaved[2 * i + 1]) / kScale;
    }
    return s;
}

// `in` through the engine in blocks of the given sizes (repeated in turn),
// with `key` on the side-chain input when given.
Stereo Through(Engine& e, const Stereo& in, const std::vector<uint32_t>& blocks, const Stereo* key = nullptr) {
    Stereo out(in.size());
    size_t at = 0;
    for (size_t k = 0; at < in.size(); ++k) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[k % blocks.size()], in.size() - at));
        const float* i[2] = {in.l.data() + at, in.r.data() + at};
        const float* ks[2] = {key ? key->l.data() + at : nullptr, key ? key->r.data() + at : nullptr};
        float* o[2] = {out.l.data() + at, out.r.data() + at};
        e.Process(i, key ? ks : nullptr, o, n);
        at += n;
    }
    return out;
}

// The input followed by a latency's worth of silence, so that all of it comes out.
Stereo Padded(const Stereo& s) {
    Stereo p = s;
    p.l.resize(s.size() + kLatencyFrames, 0.0f);
    p.r.resize(s.size() + kLatencyFrames, 0.0f);
    return p;
}

// Random values for every shown parameter, the key source aside.
std::vector<std::pair<int32_t, int32_t>> RandomSettings(std::mt19937& rng) {
    std::vector<std::pair<int32_t, int32_t>> s;
    for (int32_t i = 0; i < ShownCount(true); ++i) {
        const ParamDescriptor& d = ShownParam(i, true);
        if (d.number == kParamKeySource || d.number == kParamKeyListen || d.number == Bypass) continue;
        int32_t v = static_cast<int32_t>(rng() % static_cast<uint32_t>(d.highest + 1));
        // Stages on more often than not, levels where they do something.
        if (d.text == TextRule::kFlag) v = rng() % 4 != 0 ? 1 : 0;
        if (d.number == GateThreshold || d.number == CompThreshold) v = 200 + static_cast<int32_t>(rng() % 121);
        if (d.number == PkLimit || d.number == Normalize) v = 50 + static_cast<int32_t>(rng() % 51);
        s.emplace_back(d.number, v);
    }
    return s;
}

}  // namespace

TEST(Engine, FloatEdges) {
    struct Case {
        float x;
        int32_t word;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f / kScale, 1},
        {-1.0f / kScale, -1},
        {0.5f / kScale, 0},  // ties go to even
        {1.5f / kScale, 2},
        {2.5f / kScale, 2},
        {-2.5f / kScale, -2},
        {0.75f, 6291456},
        {1.0f, 8388607},  // full scale: clamped
        {-1.0f, -8388608},
        {7.0f, 8388607},
        {-7.0f, -8388608},
        {inf, 8388607},
        {-inf, -8388608},
        {nan, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {-std::numeric_limits<float>::denorm_min(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(WordOfSample(c.x), c.word) << c.x;
    // Every word goes back exactly.
    for (int32_t w : {-8388608, -8388607, -1, 0, 1, 4194305, 8388607}) EXPECT_EQ(WordOfSample(SampleOfWord(w)), w);
}

TEST(Engine, RatesTakenAndRefused) {
    for (double rate : {1000.0, 8000.0, 44100.0, 44100.5, 768000.0, 4000000.0}) EXPECT_TRUE(Engine::RateAccepted(rate));
    for (double rate : {0.0, -44100.0, 999.9, 4000001.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(Engine::RateAccepted(rate)) << rate;
    Engine e(true);
    EXPECT_FALSE(e.Activate(500.0));
    EXPECT_FALSE(e.Active());
    EXPECT_TRUE(e.Activate(96000.0));
}

// The heart of it: the original host's 24-bit path, 2023 frames later,
// whatever blocks the host hands over.
TEST(Engine, SameBitsAsTheOriginalPathWhateverTheBlocks) {
    std::mt19937 rng(20261215);
    const std::vector<int32_t> words = qvtest::TestSignal<int32_t>(30000, 7);
    const std::vector<int32_t> keyWords = qvtest::TestSignal<int32_t>(30000, 11, 1700);
    const Stereo in = FromWords(words), key = FromWords(keyWords);
    const std::vector<std::vector<uint32_t>> blockings = {{1024}, {1}, {7, 300, 4096}, {16384}, {333}};
    for (int round = 0; round < 10; ++round) {
        auto settings = RandomSettings(rng);
        // From round 6 on without the key filters.
        if (round >= 6) settings.insert(settings.end(), {{KeyEqLoOn, 0}, {KeyEqHiOn, 0}});
        const bool sideChain = round % 2 == 1;
        SCOPED_TRACE(testing::Message() << "round " << round << (sideChain ? " keyed from the side-chain" : ""));
        // The original path: an assignment keyed from its own signal or from a
        // host channel, buffers of 1024 frames.
        qvtest::TestHost h(qvtest::HostOptions{44100, 1u << 18});
        const int32_t slot = h.Create(0, 4);
        for (auto [n, v] : settings) h.RemoteSet(slot, n, v);
        if (sideChain) h.RemoteSet(slot, kParamKeySource, kKeyFromKeyBuffer);
        h.Start(slot, 4, 1);
        const std::vector<int32_t> expected =
            qvtest::SendStream<int32_t>(h, slot, words, {1024}, sideChain ? &keyWords : nullptr);

        for (const auto& blocks : blockings) {
            Engine e(true);
            for (auto [n, v] : settings) e.Set(n, v, false);
            if (sideChain) e.Set(kParamKeySource, kKeySideChain, false);
            ASSERT_TRUE(e.Activate(44100.0));
            const Stereo keyIn = Padded(key);
            const Stereo out = Through(e, Padded(in), blocks, sideChain ? &keyIn : nullptr);
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < expected.size() / 2; ++i) {
                const float l = out.l[i + kLatencyFrames] * kScale, r = out.r[i + kLatencyFrames] * kScale;
                if (l != static_cast<float>(expected[2 * i]) || r != static_cast<float>(expected[2 * i + 1])) {
                    if (differ++ == 0) first = i;
                }
            }
            EXPECT_EQ(differ, 0u) << "blocks of " << blocks[0] << "...: first difference at frame " << first;
            for (size_t i = 0; i < kLatencyFrames; ++i) ASSERT_EQ(out.l[i], 0.0f) << "the delay line starts silent";
        }
    }
}

// Values that change part way, between pieces that go straight into the rows
// (with the key filters on or off) and pieces that need the interleaved frame
// (key listen, bypass): the same bits as the original path with the same
// changes at the same frames, its buffers cut there.
TEST(Engine, SameBitsAcrossChangesOfTheWayThrough) {
    const std::vector<int32_t> words = qvtest::TestSignal<int32_t>(20000, 9);
    const std::vector<std::pair<int32_t, int32_t>> start = {
        {GateOn, 1},    {GateThreshold, 250}, {GateFloor, 150}, {CompOn, 1},      {CompThreshold, 270}, {CompRatio, 3},
        {PkLimitOn, 1}, {PkLimit, 70},        {OutLevel, 330},  {NormalizeOn, 1}, {Normalize, 90}};
    struct Change {
        uint32_t frame;
        int32_t number, value;
    };
    const Change changes[] = {{2500, KeyEqLoOn, 1},       {2500, KeyEqLo, 20},   {5200, kParamKeyListen, 1},
                              {6100, kParamKeyListen, 0}, {7300, KeyEqLoOn, 0},  {9000, Bypass, 1},
                              {10100, Bypass, 0},         {12345, PkLimitOn, 0}, {14000, PkLimitOn, 1},
                              {15500, CompOn, 0},         {17001, GateOn, 0}};
    // The original path, its buffers ending at every change and every 1024 frames.
    qvtest::TestHost h(qvtest::HostOptions{44100, 1u << 18});
    const int32_t slot = h.Create(0, 4);
    for (auto [n, v] : start) h.RemoteSet(slot, n, v);
    h.Start(slot, 4, 1);
    std::vector<int32_t> expected;
    const uint32_t frames = static_cast<uint32_t>(words.size() / 2);
    for (uint32_t at = 0; at < frames;) {
        uint32_t end = (at / 1024 + 1) * 1024;
        for (const Change& c : changes) {
            if (c.frame == at) h.RemoteSet(slot, c.number, c.value);
            if (c.frame > at && c.frame < end) end = c.frame;
        }
        end = std::min(end, frames);
        const std::vector<int32_t> piece(words.begin() + 2 * at, words.begin() + 2 * end);
        const std::vector<int32_t> got = qvtest::SendBuffer(h, slot, piece, at);
        expected.insert(expected.end(), got.begin(), got.end());
        at = end;
    }
    // The engine in blocks of odd sizes, each change set before its frame.
    Engine e(false);
    for (auto [n, v] : start) e.Set(n, v, false);
    ASSERT_TRUE(e.Activate(44100.0));
    const Stereo in = Padded(FromWords(words));
    Stereo out(in.size());
    std::mt19937 rng(7);
    for (uint32_t at = 0; at < in.size();) {
        uint32_t n = 1 + rng() % 700;
        for (const Change& c : changes) {
            if (c.frame == at) e.Set(c.number, c.value, false);
            if (c.frame > at && c.frame - at < n) n = c.frame - at;
        }
        n = std::min<uint32_t>(n, static_cast<uint32_t>(in.size()) - at);
        const float* i[2] = {in.l.data() + at, in.r.data() + at};
        float* o[2] = {out.l.data() + at, out.r.data() + at};
        e.Process(i, nullptr, o, n);
        at += n;
    }
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < expected.size() / 2; ++i) {
        const float l = out.l[i + kLatencyFrames] * kScale, r = out.r[i + kLatencyFrames] * kScale;
        if (l != static_cast<float>(expected[2 * i]) || r != static_cast<float>(expected[2 * i + 1]))
            if (differ++ == 0) first = i;
    }
    EXPECT_GT(expected.size() / 2, 19000u);
    EXPECT_EQ(differ, 0u) << "first difference at frame " << first;
}

// The latency holds whatever happens: a click comes out 2023 frames later, across
// a reset, a deactivation and an activation at another rate, and frames held by
// the limiter come out too.
TEST(Engine, LatencyStaysAndNothingIsLost) {
    Engine e(false);
    e.Set(PkLimitOn, 1, false);  // the limiter holds frames back
    e.Set(PkLimit, 100, false);
    ASSERT_TRUE(e.Activate(48000.0));
    const size_t n = 20000;
    Stereo in(n);
    const size_t clicks[] = {10, 1500, 5000, 9000, 15000};
    for (size_t c : clicks) in.l[c] = in.r[c] = 0.25f;  // single positive frames: held, then let go
    Stereo out(n);
    size_t at = 0;
    auto run = [&](size_t frames) {
        const float* i[2] = {in.l.data() + at, in.r.data() + at};
        float* o[2] = {out.l.data() + at, out.r.data() + at};
        e.Process(i, nullptr, o, static_cast<uint32_t>(frames));
        at += frames;
    };
    run(1501);  // the click at 1500 is gathered, not yet run
    e.Reset();
    run(3600);
    e.Deactivate();
    ASSERT_TRUE(e.Activate(96000.0));
    run(n - at);
    for (size_t c : clicks) {
        if (c + kLatencyFrames >= n) continue;
        EXPECT_EQ(out.l[c + kLatencyFrames], 0.25f) << "click at " << c;
    }
    size_t nonzero = 0;
    for (float v : out.l) nonzero += v != 0.0f;
    EXPECT_EQ(nonzero, 5u);  // the five clicks, nothing else
}

TEST(Engine, NothingButNumbersComesOut) {
    Engine e(true);
    e.Set(GateOn, 1, false);
    e.Set(CompOn, 1, false);
    e.Set(PkLimitOn, 1, false);
    e.Set(OutLevel, 400, false);
    ASSERT_TRUE(e.Activate(44100.0));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] = {nan, -nan, inf, -inf, std::numeric_limits<float>::denorm_min(), -1e-40f, 1e30f, -1e30f, 0.5f};
    Stereo in(6000);
    for (size_t i = 0; i < in.size(); ++i) {
        in.l[i] = odd[i % 9];
        in.r[i] = odd[(i * 7) % 9];
    }
    const Stereo out = Through(e, in, {37}, &in);
    for (size_t i = 0; i < out.size(); ++i) {
        for (float v : {out.l[i], out.r[i]}) {
            const int c = std::fpclassify(v);
            ASSERT_TRUE(c == FP_ZERO || c == FP_NORMAL) << "frame " << i;
            // Beyond full scale only where the output level lifts it: the
            // 32-bit word comes back as it is, never wrapped.
            ASSERT_LE(std::fabs(v), 256.0f);
        }
    }
}

TEST(Engine, ValuesAsTheFormatsShowThem) {
    Engine e(true);
    EXPECT_EQ(e.Value(GateThreshold), 320);
    // Outside the range, unknown, or the key send: refused, nothing changed.
    EXPECT_EQ(e.Set(GateThreshold, 321, true).count, 0);
    EXPECT_EQ(e.Set(GateThreshold, -1, false).count, 0);
    EXPECT_EQ(e.Set(999, 1, false).count, 0);
    EXPECT_EQ(e.Set(KeySend, 1, false).count, 0);
    EXPECT_EQ(e.Set(kParamKeySource, 2, false).count, 0);
    EXPECT_EQ(e.Value(GateThreshold), 320);
    // With the links: Normalize switches the limiter on first.
    const ChangeList c = e.Set(Normalize, 50, true);
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.cause, Normalize);
    EXPECT_EQ(c.item[1].param, PkLimitOn);
    EXPECT_EQ(c.item[2].param, NormalizeOn);
    EXPECT_EQ(e.Value(PkLimitOn), 1);
    // Without them the value alone moves.
    e.Set(PkLimit, 0, false);
    EXPECT_EQ(e.Value(PkLimitOn), 1);
    // The key source: a bus or channel from a saved state stays what it was
    // while the formats show "Side-chain".
    SavedValues v;
    v.keySource = 5;  // "Chn 3"
    uint8_t chunk[kSingleChunkBytes];
    EncodeSingleChunk(v, chunk);
    ASSERT_TRUE(e.Load(chunk, sizeof chunk));
    EXPECT_EQ(e.Value(kParamKeySource), kKeySideChain);
    e.Set(kParamKeySource, kKeySideChain, false);
    uint8_t again[kSingleChunkBytes];
    e.Save(again);
    EXPECT_EQ(std::memcmp(chunk, again, sizeof chunk), 0);
    e.Set(kParamKeySource, kKeySelf, false);
    e.Set(kParamKeySource, kKeySideChain, false);
    e.Save(again);
    EXPECT_EQ(DecodeSingleChunk(again, 3).keySource, 1);  // from Self: bus A
}

TEST(Engine, StateRefusedWithNothingChanged) {
    Engine e(true);
    e.Set(GateOn, 1, false);
    uint8_t before[kSingleChunkBytes];
    e.Save(before);
    SavedValues v;
    v.p.v[OutLevel] = 330;
    uint8_t good[kSingleChunkBytes + 1] = {};
    EncodeSingleChunk(v, good);
    struct Case {
        const char* what;
        size_t bytes;
        void (*damage)(uint8_t*);
    };
    const Case cases[] = {
        {"empty", 0, nullptr},
        {"short", 167, nullptr},
        {"long", 169, nullptr},
        {"lower-case tag", 168, [](uint8_t* c) { c[0] = 'q'; }},
        {"value out of range", 168, [](uint8_t* c) { c[84] = 0xFF; }},
        {"version 1 length for version 3", 164, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t chunk[kSingleChunkBytes + 1];
        std::memcpy(chunk, good, sizeof chunk);
        if (c.damage) c.damage(chunk);
        EXPECT_FALSE(e.Load(chunk, c.bytes)) << c.what;
        uint8_t after[kSingleChunkBytes];
        e.Save(after);
        EXPECT_EQ(std::memcmp(before, after, sizeof after), 0) << c.what;
    }
    EXPECT_FALSE(e.Load(nullptr, 168));
    EXPECT_TRUE(e.Load(good, kSingleChunkBytes));
    EXPECT_EQ(e.Value(OutLevel), 330);
    EXPECT_EQ(e.Value(GateOn), 0);
}

// Without a side-chain input the key is the instance's own signal whatever
// the state says; with one that nothing feeds, the key is silent.
TEST(Engine, WhereTheKeyComesFrom) {
    const std::vector<int32_t> words = qvtest::TestSignal<int32_t>(8000, 3);
    const Stereo in = Padded(FromWords(words));
    auto render = [&](bool port, int32_t source) {
        Engine e(port);
        e.Set(GateOn, 1, false);
        e.Set(GateThreshold, 240, false);  // -20 dB: the test signal's loud part opens it
        e.Set(kParamKeySource, source, false);
        EXPECT_TRUE(e.Activate(44100.0));
        return Through(e, in, {512});
    };
    const Stereo self = render(true, kKeySelf), stereo = render(false, kKeySideChain);
    const Stereo silentKey = render(true, kKeySideChain);
    EXPECT_EQ(self.l, stereo.l);
    size_t open = 0;
    for (float v : self.l) open += v != 0.0f;
    EXPECT_GT(open, 1000u);
    for (float v : silentKey.l) ASSERT_EQ(v, 0.0f);  // the gate never opens, its floor is "-inf"
}

// A value set to what it already is changes nothing, not even where the piece ends.
TEST(Engine, RepeatedValuesLeaveThePieceAlone) {
    const Stereo in = Padded(FromWords(qvtest::TestSignal<int32_t>(12000, 5)));
    auto render = [&](bool repeat) {
        Engine e(false);
        e.Set(CompOn, 1, false);
        e.Set(CompThreshold, 260, false);
        EXPECT_TRUE(e.Activate(44100.0));
        Stereo out(in.size());
        for (size_t at = 0; at < in.size(); at += 100) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(100, in.size() - at));
            if (repeat) e.Set(CompThreshold, 260, true);
            const float* i[2] = {in.l.data() + at, in.r.data() + at};
            float* o[2] = {out.l.data() + at, out.r.data() + at};
            e.Process(i, nullptr, o, n);
        }
        return out;
    };
    EXPECT_EQ(render(false).l, render(true).l);
}

namespace {

// A stretch of the host's timeline: `frames` frames of `signal` from its
// frame `from` (past its end: silence), played from the timeline's frame
// `position`; `located` false: the host gives no position.
struct Stretch {
    int64_t position;
    int64_t from;
    uint32_t frames;
    bool located = true;
};

// The stretches through a fresh engine in random blocks (seeded), the
// position told at every block's start as a host tells it; the whole output.
Stereo Played(const std::vector<std::pair<int32_t, int32_t>>& settings, const Stereo& signal,
              const std::vector<Stretch>& stretches, uint32_t seed, uint32_t maxBlock) {
    Engine e(false);
    for (auto [n, v] : settings) e.Set(n, v, false);
    EXPECT_TRUE(e.Activate(48000.0));
    std::mt19937 rng(seed);
    size_t total = 0;
    for (const Stretch& s : stretches) total += s.frames;
    Stereo in(total), out(total);
    size_t at = 0;
    for (const Stretch& s : stretches)
        for (uint32_t i = 0; i < s.frames; ++i, ++at) {
            const int64_t f = s.from + i;
            if (f >= 0 && f < static_cast<int64_t>(signal.size())) {
                in.l[at] = signal.l[static_cast<size_t>(f)];
                in.r[at] = signal.r[static_cast<size_t>(f)];
            }
        }
    at = 0;
    for (const Stretch& s : stretches) {
        for (uint32_t done = 0; done < s.frames;) {
            const uint32_t n = std::min<uint32_t>(1 + rng() % maxBlock, s.frames - done);
            if (s.located)
                e.Locate(s.position + done);
            else
                e.Unlocate();
            const float* i[2] = {in.l.data() + at, in.r.data() + at};
            float* o[2] = {out.l.data() + at, out.r.data() + at};
            e.Process(i, nullptr, o, n);
            done += n;
            at += n;
        }
    }
    return out;
}

size_t Differing(const Stereo& a, size_t aFrom, const Stereo& b, size_t bFrom, size_t frames) {
    size_t n = 0;
    for (size_t i = 0; i < frames; ++i) n += a.l[aFrom + i] != b.l[bFrom + i] || a.r[aFrom + i] != b.r[bFrom + i];
    return n;
}

}  // namespace

// Pieces on the host's timeline: a take played from the timeline's frame 0
// comes out as the original path renders it from its start, however much
// the host ran before it and in whatever blocks; a jump (a loop, a locate)
// gives the same output in any blocks; without a position the pieces count
// from the activation, and a pre-roll moves them.
TEST(Engine, PiecesCountOnTheHostsTimeline) {
    const std::vector<int32_t> words = qvtest::TestSignal<int32_t>(16000, 5);
    const Stereo take = FromWords(words);
    const std::vector<std::pair<int32_t, int32_t>> settings = {
        {GateOn, 1},    {GateThreshold, 250}, {GateFloor, 160}, {CompOn, 1},      {CompThreshold, 260},
        {CompRatio, 5}, {PkLimitOn, 1},       {PkLimit, 80},    {NormalizeOn, 0}, {OutLevel, 324}};
    // The original path in buffers of the given sizes (one host at a time:
    // the plug-in's tables are the process's).
    auto original = [&](const std::vector<int32_t>& in, const std::vector<uint32_t>& buffers) {
        qvtest::TestHost h(qvtest::HostOptions{48000, 1u << 18});
        const int32_t slot = h.Create(0, 4);
        for (auto [n, v] : settings) h.RemoteSet(slot, n, v);
        h.Start(slot, 4, 1);
        return FromWords(qvtest::SendStream<int32_t>(h, slot, in, buffers));
    };
    // The original path holds the limiter's last frames back: what it gave out is compared.
    const Stereo reference = original(words, {1024});
    const size_t frames = take.size(), compared = reference.size();
    ASSERT_GT(compared, frames - 1000);

    // Silence before the take, as a host pre-rolls, from before the
    // timeline's start or not, in blocks of up to 64 or 4096 frames.
    uint32_t seed = 1;
    for (int64_t preRoll : {0, 25, 281, 985, 1024, 3000}) {
        for (uint32_t maxBlock : {64u, 4096u}) {
            const Stereo out =
                Played(settings, take, {{-preRoll, -preRoll, static_cast<uint32_t>(preRoll + frames + kLatencyFrames)}},
                       seed++, maxBlock);
            EXPECT_EQ(Differing(out, static_cast<size_t>(preRoll) + kLatencyFrames, reference, 0, compared), 0u)
                << "pre-roll " << preRoll << ", blocks up to " << maxBlock;
        }
    }
    // Without a position the pieces count from the activation: the pre-roll moves them.
    const Stereo free =
        Played(settings, take, {{0, -25, static_cast<uint32_t>(25 + frames + kLatencyFrames), false}}, 99, 4096);
    EXPECT_GT(Differing(free, 25 + kLatencyFrames, reference, 0, compared), 500u);

    // A loop over 3000..9000 played twice, a locate to 12345, a stop that
    // runs on without a position and a start again from where it stopped:
    // the original path with its buffers ending where the pieces do (every
    // 1024 frames of the timeline, counting on through the stop, and at every
    // jump), in any blocks.
    const std::vector<Stretch> jumps = {{0, 0, 9000},         {3000, 3000, 6000},         {3000, 3000, 6000},
                                        {12345, 12345, 2000}, {14345, 14345, 700, false}, {14345, 14345, 1655}};
    std::vector<int32_t> played;  // the stretches' words, one after the other
    std::vector<uint32_t> buffers;
    uint32_t phase = 0, gathered = 0;
    for (size_t k = 0; k < jumps.size(); ++k) {
        const Stretch& s = jumps[k];
        const bool followsOn =
            k > 0 && jumps[k - 1].located && jumps[k - 1].position + jumps[k - 1].frames == s.position;
        if (s.located && !followsOn) {
            if (gathered != 0) buffers.push_back(gathered);
            gathered = 0;
            phase = static_cast<uint32_t>(s.position % 1024);
        }
        for (uint32_t i = 0; i < s.frames; ++i) {
            played.push_back(words[2 * static_cast<size_t>(s.from + i)]);
            played.push_back(words[2 * static_cast<size_t>(s.from + i) + 1]);
            ++gathered;
            if (++phase == 1024) {
                buffers.push_back(gathered);
                phase = gathered = 0;
            }
        }
    }
    if (gathered != 0) buffers.push_back(gathered);
    const Stereo jumped = original(played, buffers);
    ASSERT_GT(jumped.size(), played.size() / 2 - 1000);
    std::vector<Stretch> withTail = jumps;
    withTail.push_back({16000, 16000, kLatencyFrames});
    for (uint32_t maxBlock : {1u, 64u, 1500u, 8192u}) {
        const Stereo out = Played(settings, take, withTail, maxBlock, maxBlock);
        EXPECT_EQ(Differing(out, kLatencyFrames, jumped, 0, jumped.size()), 0u) << "blocks up to " << maxBlock;
    }
    // The piece that starts after a jump ends where the timeline's next
    // piece of 1024 ends; a position that follows on changes nothing.
    Engine e(false);
    ASSERT_TRUE(e.Activate(48000.0));
    Stereo block(100);
    const float* i[2] = {block.l.data(), block.r.data()};
    float* o[2] = {block.l.data(), block.r.data()};
    e.Process(i, nullptr, o, 100);
    EXPECT_EQ(e.Phase(), 100u);
    e.Locate(-5000);
    EXPECT_EQ(e.Phase(), 120u);  // -5000 = -5 * 1024 + 120
    e.Process(i, nullptr, o, 100);
    e.Locate(-4900);
    EXPECT_EQ(e.Phase(), 220u);
    e.Reset();
    EXPECT_EQ(e.Phase(), 0u);
    e.Locate(-4800);
    EXPECT_EQ(e.Phase(), 320u);
}

// The low-latency variant: pieces of 256 frames and no limiter, 255 frames
// late; the original path in buffers of 256 with the limiter off, whatever the
// blocks. A state with the limiter on plays with it off and saves back as it
// came; the limiter's values are not set.
TEST(Engine, LowLatencyVariant) {
    EXPECT_EQ(LatencyOf(kLowLatency), 255u);
    EXPECT_EQ(LatencyOf(kStandard), kLatencyFrames);
    const std::vector<int32_t> words = qvtest::TestSignal<int32_t>(12000, 3);
    const std::vector<std::pair<int32_t, int32_t>> settings = {{GateOn, 1}, {GateThreshold, 250}, {GateFloor, 160},
                                                               {CompOn, 1}, {CompThreshold, 260}, {CompRatio, 5}};
    std::vector<int32_t> expected;
    {
        qvtest::TestHost h(qvtest::HostOptions{48000, 1u << 18});
        const int32_t slot = h.Create(0, 4);
        for (auto [n, v] : settings) h.RemoteSet(slot, n, v);
        h.Start(slot, 4, 1);
        expected = qvtest::SendStream<int32_t>(h, slot, words, {256});
    }
    ASSERT_EQ(expected.size(), words.size());  // nothing held: the limiter is off
    // The state the variant gets: the settings with the limiter and the normalizer on.
    SavedValues saved;
    for (auto [n, v] : settings) saved.p.v[n] = v;
    saved.p.v[PkLimitOn] = 1;
    saved.p.v[NormalizeOn] = 1;
    uint8_t chunk[kSingleChunkBytes];
    EncodeSingleChunk(saved, chunk);
    for (const std::vector<uint32_t>& blocks : std::vector<std::vector<uint32_t>>{{256}, {1}, {100, 7, 999}, {4096}}) {
        Engine e(false, kLowLatency);
        EXPECT_EQ(e.Latency(), 255u);
        ASSERT_TRUE(e.Load(chunk, sizeof chunk));
        EXPECT_EQ(e.Set(PkLimitOn, 1, false).count, 0);
        EXPECT_EQ(e.Set(Normalize, 50, true).count, 0);
        EXPECT_EQ(e.Set(CompAttack, 3, true).count, 1);
        EXPECT_EQ(e.Set(CompAttack, 0, true).count, 1);
        ASSERT_TRUE(e.Activate(48000.0));
        Stereo in = FromWords(words);
        in.l.resize(words.size() / 2 + 255, 0.0f);
        in.r.resize(words.size() / 2 + 255, 0.0f);
        const Stereo out = Through(e, in, blocks);
        const Stereo reference = FromWords(expected);
        size_t differ = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            differ += out.l[i + 255] != reference.l[i] || out.r[i + 255] != reference.r[i];
        EXPECT_EQ(differ, 0u) << "blocks of " << blocks[0] << "...";
        uint8_t again[kSingleChunkBytes];
        e.Save(again);
        EXPECT_EQ(std::memcmp(again, chunk, sizeof chunk), 0);
    }
}

// A reading carried as dB only (a host's output parameter, normalized over
// 90 dB in a float) lights the LEDs the gain lit, at every LED's threshold
// and a unit either side of it.
TEST(Engine, TheMetersDbLightTheLedsTheGainLit) {
    std::vector<uint32_t> gains = {0, 1, 2, 1000, kUnityQ20, kUnityQ20 + 1};
    for (int32_t t : LedThresholds)
        for (int32_t d : {-1, 0, 1}) gains.push_back(static_cast<uint32_t>(t + d));
    for (uint32_t g : gains) {
        const float normalized = Engine::ReductionDbOfGain(g) / kGainReductionMaxDb;
        const double db = static_cast<double>(normalized) * kGainReductionMaxDb;
        EXPECT_EQ(Engine::MeterWidthOfReduction(db), static_cast<uint32_t>(MeterWidthForGain(g))) << g;
    }
    for (double db : {-1.0, std::nan(""), 1e9, -std::numeric_limits<double>::infinity()})
        EXPECT_LE(Engine::MeterWidthOfReduction(db), 88u) << db;
    EXPECT_EQ(Engine::MeterWidthOfReduction(std::nan("")), 0u);
    EXPECT_EQ(Engine::MeterWidthOfReduction(1e9), 88u);
}
