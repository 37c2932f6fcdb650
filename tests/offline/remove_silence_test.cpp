// Remove silence: the split list that the scan of the panel's assignment's key
// builds, and the edit commands the host receives when the pass ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "dsp/frame.h"
#include "host/buffers.h"
#include "host/commands.h"
#include "host/offline_pass.h"
#include "host/record.h"
#include "host/table.h"
#include "offline/offline.h"
#include "state/dsp_state.h"
#include "state/param_set.h"
#include "tests/support/test_host.h"

using namespace qvtest;

namespace {

const char kSplitLimit[] = "Max Limit Of Split Positions Reached!\nTry Marking A Smaller Section And Process Again.";

struct Entry {
    uint32_t position;
    int32_t kind;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Entry& e) { return o << "(" << e.position << ", " << e.kind << ")"; }

std::vector<Entry> SplitList() {
    std::vector<Entry> v;
    for (int32_t i = 0; i < qv::SplitCount(qv::g_offline); ++i)
        v.push_back({qv::SplitPosition(qv::g_offline, i), qv::SplitKind(qv::g_offline, i)});
    return v;
}

// One remove-silence pass of the panel's assignment, driven as the host and
// the frame will: StartPass with TransportState 5 (or another), the offline
// hooks, the key of every buffer written into the KeyBuffer before its scan,
// and the finish before StopPass.
class SilencePass {
public:
    SilencePass(TestHost& h, int32_t format, int32_t mode, std::initializer_list<std::pair<int32_t, int32_t>> params,
                uint32_t markStart, uint32_t markEnd, int32_t transport = 5, int32_t hostChannel = 6)
        : h_(h), format_(format) {
        slot_ = h.Create(hostChannel, format);
        for (auto [n, v] : params) h.RemoteSet(slot_, n, v);
        qv::g_table.PanelAssignment = slot_;
        qv::g_table.RemoveSilenceMode = mode;
        h.Set(qv::kRecMarkStart, static_cast<int32_t>(markStart));
        h.Set(qv::kRecMarkEnd, static_cast<int32_t>(markEnd));
        h.Start(slot_, format, transport);
        qv::ResetOfflinePass();
        qv::PrepareOfflinePass(slot_);
        h.ClearCalls();
    }

    int32_t slot() const { return slot_; }
    int32_t thresh() const { return qv::g_slot[slot_].Coef.gateThresh; }

    // Frames [from, to) of a key given per frame as (left, right).
    template <typename S>
    void Feed(uint32_t from, uint32_t to, const std::function<std::pair<int32_t, int32_t>(uint32_t)>& key,
              uint32_t bufferFrames = 4096) {
        for (uint32_t at = from; at < to;) {
            uint32_t n = to - at < bufferFrames ? to - at : bufferFrames;
            std::vector<S> k(2 * n);
            for (uint32_t i = 0; i < n; ++i) {
                auto [l, r] = key(at + i);
                k[2 * i] = static_cast<S>(l);
                k[2 * i + 1] = static_cast<S>(r);
            }
            Scan(k, at);
            at += n;
        }
    }
    void Feed(uint32_t from, uint32_t to, const std::function<std::pair<int32_t, int32_t>(uint32_t)>& key,
              uint32_t bufferFrames = 4096) {
        if (format_ == 4)
            Feed<int32_t>(from, to, key, bufferFrames);
        else
            Feed<int16_t>(from, to, key, bufferFrames);
    }

    // One buffer whose key is `k`; the audio buffer is a different block,
    // which the scan must not need.
    template <typename S>
    void Scan(const std::vector<S>& k, uint32_t position) {
        if (!k.empty()) std::memcpy(qv::g_keyBuffer, k.data(), k.size() * sizeof(S));
        std::vector<S> audio(k.size() + 2, S(0x1234));
        const qv::OfflineBuffer b{reinterpret_cast<uint8_t*>(audio.data()), static_cast<uint32_t>(k.size() * sizeof(S)),
                                  qv::SampleFormatOfWord(format_), position};
        qv::RemoveSilenceBuffer(qv::g_offline, qv::g_slot[slot_], qv::HostWorkspace(), b);
    }

    void Finish() {
        qv::FinishOfflinePass(slot_);
        h_.Stop(slot_);
    }

private:
    TestHost& h_;
    int32_t format_;
    int32_t slot_;
};

// A key that is at the threshold on the frames where `loud` says so (left
// and right in turn, negative every third frame), else silent.
std::function<std::pair<int32_t, int32_t>(uint32_t)> KeyFrom(int32_t thresh, std::function<bool(uint32_t)> loud) {
    return [thresh, loud](uint32_t p) -> std::pair<int32_t, int32_t> {
        if (!loud(p)) return {0, thresh - 1};
        int32_t v = p % 3 == 0 ? -thresh : thresh;
        return p % 2 ? std::pair<int32_t, int32_t>{0, v} : std::pair<int32_t, int32_t>{v, 0};
    };
}

constexpr uint32_t kMark = 1000;  // sections start away from frame 0, which means "none"

}  // namespace

// The opening from fully closed is subtracted once: sound starts one opening
// time before the key rises, in both formats and however the buffers fall.
TEST(RemoveSilence, SoundStartsOneOpeningBeforeTheKey) {
    struct Case {
        int32_t attackIndex;
        uint32_t step;
        uint32_t preRoll;
    };
    const Case cases[] = {{10, 2377, 442}, {0, 0x40000, 4}};  // ".010" and ".000" at 44100 Hz
    const uint32_t x = 5000;
    for (const Case& c : cases)
        for (int32_t format : {2, 4})
            for (uint32_t bufferFrames : {4096u, 1024u, 333u, 1u}) {
                TestHost h;
                SilencePass pass(h, format, 1, {{qv::GateAttack, c.attackIndex}}, kMark, 20000);
                ASSERT_EQ(qv::g_slot[pass.slot()].Coef.gateAttackStep, c.step);
                pass.Feed(kMark, 20000, KeyFrom(pass.thresh(), [](uint32_t p) { return p >= x; }), bufferFrames);
                EXPECT_EQ(SplitList(), (std::vector<Entry>{{x - c.preRoll, 0}}))
                    << "attack " << c.attackIndex << " format " << format << " buffers " << bufferFrames;
                EXPECT_EQ(qv::g_offline.silence.scanPosition, 20000u);
            }
}

// Pauses after the sound: 882 frames of hold, then the release to 0. A pause
// shorter than that leaves no entry; one that closes the gate but ends before
// the reopening's pre-rolled start is taken out again; a longer one stays.
TEST(RemoveSilence, PausesThatSurviveTheHoldReleaseAndReopening) {
    const uint32_t on = 5000, off = 8000;  // loud from `on`, quiet from `off` for `pause` frames
    struct Case {
        int32_t releaseIndex;
        uint32_t pause;
        std::vector<Entry> tail;  // entries after the first sound start
    };
    // Release ".000": 16 steps of 0x10000 land exactly on 0, so the gate
    // closes on the 16th step: 881 + 16 frames after the last loud one.
    const Case cases[] = {
        {0, 896, {}},                                // closes one frame too late
        {0, 897, {}},                                // closes, reopening's start 4 frames earlier: removed
        {0, 900, {}},                                // start at the closing frame: removed
        {0, 901, {{off + 896, 1}, {off + 897, 0}}},  // start just after it: both stay
        {0, 5000, {{off + 896, 1}, {off + 4996, 0}}},
        // Release ".020": 1188 per frame takes 883 steps from unity.
        {2, 1764, {}},
        {2, 1769, {{off + 881 + 882, 1}, {off + 1765, 0}}},
    };
    for (const Case& c : cases)
        for (int32_t format : {2, 4}) {
            TestHost h;
            SilencePass pass(h, format, 1, {{qv::GateRelease, c.releaseIndex}}, kMark, 30000);
            const uint32_t back = off + c.pause;
            pass.Feed(kMark, 30000,
                      KeyFrom(pass.thresh(), [&](uint32_t p) { return (p >= on && p < off) || p >= back; }), 1000);
            std::vector<Entry> want{{on - 4, 0}};
            want.insert(want.end(), c.tail.begin(), c.tail.end());
            EXPECT_EQ(SplitList(), want) << "release " << c.releaseIndex << " pause " << c.pause << " format "
                                         << format;
        }
}

// With a floor above "-inf" the gain starts at the floor: a section that
// starts loud records no sound start (the gate never opened from fully
// closed), and one that starts quiet first closes when the release has
// taken the gain from the floor to 0.
TEST(RemoveSilence, AFloorAboveSilenceStartsTheGateAtTheFloor) {
    {
        TestHost h;
        SilencePass loud(h, 2, 1, {{qv::GateFloor, 160}, {qv::GateRelease, 0}}, kMark, 12000);
        ASSERT_GT(qv::g_slot[loud.slot()].Coef.gateFloorGain, 0);
        loud.Feed(kMark, 12000, KeyFrom(loud.thresh(), [](uint32_t p) { return p < 3000; }));
        // Loud from the start: no sound start; then hold and 16 release steps from unity.
        EXPECT_EQ(SplitList(), (std::vector<Entry>{{2999 + 882 + 15, 1}}));
    }
    {
        TestHost h;
        SilencePass quiet(h, 2, 1, {{qv::GateFloor, 160}, {qv::GateRelease, 0}}, kMark, 12000);
        const uint32_t floorGain = static_cast<uint32_t>(qv::g_slot[quiet.slot()].Coef.gateFloorGain);
        quiet.Feed(kMark, 12000, [](uint32_t) { return std::pair<int32_t, int32_t>{0, 0}; });
        const uint32_t fromFloor = (floorGain + 0x10000u - 1) / 0x10000u;
        EXPECT_EQ(SplitList(), (std::vector<Entry>{{kMark + 881 + fromFloor - 1, 1}}));
    }
}

// The whole conversation with the host at the end of a pass that reached
// the mark end, in both modes.
TEST(RemoveSilence, EditSequenceSentToTheHost) {
    struct Case {
        int32_t mode;
        std::vector<std::pair<uint32_t, int32_t>> calls;  // (code, lParam)
    };
    const int32_t ch = 6;
    // Sound at 4996, silence at 8896, sound at 12996 (attack ".000", release ".000").
    const Case cases[] = {
        {1,
         {{qv::kCmdEditOpenA, 0},
          {qv::kCmdEditOpenB, 0},
          {qv::kCmdEditOpenC, 0},
          {qv::kCmdEditChannel, ch},
          {qv::kCmdSetCursor, 4996},
          {qv::kCmdEditSoundStartCut, 0},
          {qv::kCmdSetCursor, 8896},
          {qv::kCmdEditSilenceStart, 0},
          {qv::kCmdSetCursor, 12996},
          {qv::kCmdEditSoundStartCut, 0},
          {qv::kCmdEditCloseA, ch},
          {qv::kCmdEditCloseB, ch},
          {qv::kCmdEditCloseC, ch},
          {qv::kCmdSetCursor, int32_t(kMark)}}},
        {2,
         {{qv::kCmdEditOpenA, 0},
          {qv::kCmdEditOpenB, 0},
          {qv::kCmdEditOpenC, 0},
          {qv::kCmdEditMarkFormA, 0},
          {qv::kCmdEditMarkFormB, 0},
          {qv::kCmdEditChannel, ch},
          {qv::kCmdSetCursor, 4996},
          {qv::kCmdEditSoundStartMark, 0},
          {qv::kCmdSetCursor, 8896},
          {qv::kCmdEditSilenceStart, 0},
          {qv::kCmdSetCursor, 12996},
          {qv::kCmdEditSoundStartMark, 0},
          {qv::kCmdEditCloseA, ch},
          {qv::kCmdEditCloseB, ch},
          {qv::kCmdEditCloseC, ch},
          {qv::kCmdSetCursor, int32_t(kMark)}}},
    };
    for (const Case& c : cases) {
        TestHost h;
        SilencePass pass(h, 2, c.mode, {{qv::GateRelease, 0}}, kMark, 20000, 5, ch);
        pass.Feed(kMark, 20000,
                  KeyFrom(pass.thresh(), [](uint32_t p) { return (p >= 5000 && p < 8000) || p >= 13000; }));
        pass.Finish();
        std::vector<std::pair<uint32_t, int32_t>> got;
        for (const auto& call : h.calls) got.emplace_back(call.code, call.lParam);
        EXPECT_EQ(got, c.calls) << "mode " << c.mode;
        EXPECT_EQ(qv::g_table.RemoveSilenceMode, 0);
        EXPECT_EQ(qv::g_table.OfflinePass, 0);
    }
}

// Passes after which the host's edit list must stay as it is: the scan did
// not get to the mark end, no buffer came at all, the pass was not offline
// (its WorkBuffer then belongs to the limiter), or only empty buffers came.
TEST(RemoveSilence, NothingSentUnlessTheOfflineScanReachedTheMarkEnd) {
    struct Case {
        const char* what;
        int32_t transport;
        uint32_t scanTo;  // frames fed from the mark start
        uint32_t markEnd;
        bool empty;
    };
    const Case cases[] = {
        {"stopped early", 5, 19999, 20000, false},
        {"no buffer", 5, kMark, 0, false},  // a mark end of 0 is reached by any scan position
        {"not offline", 1, 20000, 20000, false},
        {"empty buffers", 5, kMark, 0, true},
        {"reached", 5, 20000, 20000, false},
    };
    for (const Case& c : cases) {
        TestHost h;
        SilencePass pass(h, 2, 2, {}, kMark, c.markEnd, c.transport);
        if (c.transport != 5) {
            // The limiter's audio in the WorkBuffer must not be read as a list.
            std::memset(qv::g_slot[pass.slot()].WorkBuffer, 0x11, 64);
        }
        pass.Feed(kMark, c.scanTo, KeyFrom(pass.thresh(), [](uint32_t p) { return p >= 5000; }));
        if (c.empty) pass.Scan(std::vector<int16_t>{}, kMark);
        pass.Finish();
        const bool sent = std::string(c.what) == "reached";
        EXPECT_EQ(!h.calls.empty(), sent) << c.what;
        EXPECT_EQ(qv::g_table.RemoveSilenceMode, 0) << c.what;
    }
}

// The list holds 24574 entries; writing the last one fills it. A full list
// brings the warning, and the entries up to the limit still go to the host
// in the split/mark form.
TEST(RemoveSilence, ListFillsAtTheLastUsableEntry) {
    // Each cycle: one loud frame, then 905 quiet ones. With attack and
    // release ".000" the gate opens over 4 frames (the hold waits meanwhile),
    // holds for 882 and closes with the 16th release step, 901 frames after
    // the loud frame; the next sound starts 4 frames before the following one:
    // two entries per cycle, after the first sound start.
    const uint32_t cycle = 906;
    struct Case {
        uint32_t cycles;
        bool trailingSilence;  // after the last loud frame: long enough to close, or only the opening
        int32_t count;
        bool overflow;
    };
    const Case cases[] = {
        {12286, false, 24573, false},
        {12286, true, 24574, true},
        {12290, true, 24574, true},
    };
    for (const Case& c : cases) {
        TestHost h;
        h.messageBoxAnswer = 1;
        SilencePass pass(h, 2, 1, {{qv::GateRelease, 0}}, kMark, 0);
        const uint32_t first = 2000;
        const uint32_t end = first + c.cycles * cycle + (c.trailingSilence ? 902 : 5);
        pass.Feed(kMark, end,
                  KeyFrom(pass.thresh(),
                          [&](uint32_t p) {
                              return p >= first && (p - first) % cycle == 0 && p < first + c.cycles * cycle + 1;
                          }),
                  16000);
        EXPECT_EQ(qv::SplitCount(qv::g_offline), c.count);
        EXPECT_EQ(qv::g_offline.silence.overflow, c.overflow ? 1 : 0);
        // The 16 bytes behind the last usable entry are never written.
        const uint8_t* wb = qv::g_slot[pass.slot()].WorkBuffer;
        for (uint32_t b = qv::kWorkBufferBytes - 16; b < qv::kWorkBufferBytes; ++b) ASSERT_EQ(wb[b], 0) << b;
        pass.Finish();
        ASSERT_FALSE(h.calls.empty());
        if (c.overflow) {
            EXPECT_EQ(h.calls[0].code, qv::kCmdShowMessageBox);
            EXPECT_EQ(h.calls[0].text, kSplitLimit);
            EXPECT_EQ(h.calls[0].caption, "WARNING!");
            EXPECT_EQ(h.calls[0].Word(qv::MessageBoxBlock::kStyle), qv::kMbSystemWarning);
            // The warning set the mode to 0: the split/mark form.
            const std::vector<uint32_t> head{qv::kCmdShowMessageBox, qv::kCmdEditOpenA,     qv::kCmdEditOpenB,
                                             qv::kCmdEditOpenC,      qv::kCmdEditMarkFormA, qv::kCmdEditMarkFormB,
                                             qv::kCmdEditChannel,    qv::kCmdSetCursor,     qv::kCmdEditSoundStartMark};
            const std::vector<uint32_t> codes = h.Codes();
            EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 9), head);
        } else {
            EXPECT_EQ(h.calls[0].code, qv::kCmdEditOpenA);
            EXPECT_EQ(h.calls[3].code, qv::kCmdEditChannel);  // automatic: no split/mark form
        }
        size_t cursorMoves = 0;
        for (const auto& call : h.calls) cursorMoves += call.code == qv::kCmdSetCursor;
        EXPECT_EQ(cursorMoves, static_cast<size_t>(c.count) + 1);
    }
}

namespace {

// The scan rules one frame at a time, written plainly: the reference that the
// block-wise scan must match bit for bit.
struct Model {
    uint32_t gain;
    int32_t ramping, hold;
    uint32_t lastSplit = 0, openingStart = 0;
    std::vector<Entry> list;
    size_t cursor = 0;
    bool overflow = false;

    void Append(uint32_t p, int32_t kind) {
        lastSplit = p;
        if (overflow) return;
        if (cursor < list.size())
            list[cursor] = {p, kind};
        else
            list.push_back({p, kind});
        if (++cursor == 24574) overflow = true;
    }
    void Frame(uint32_t pos, int32_t kl, int32_t kr, const qv::CoefSet& c) {
        auto mag = [](int32_t k) { return static_cast<int32_t>(k < 0 ? 0u - static_cast<uint32_t>(k) : uint32_t(k)); };
        if (ramping) {
            gain += c.gateAttackStep;
            if (static_cast<int32_t>(gain) < static_cast<int32_t>(qv::kUnityQ20)) return;
            gain = qv::kUnityQ20;
            ramping = 0;
            if (openingStart != 0) {
                uint32_t d = pos - openingStart;
                if (d <= openingStart) {
                    uint32_t s = openingStart - d;
                    if (s > lastSplit)
                        Append(s, 0);
                    else if (cursor > 0)
                        list[--cursor].position = 0;
                }
                openingStart = 0;
            }
        } else if (mag(kl) >= c.gateThresh || mag(kr) >= c.gateThresh) {
            hold = c.gateHoldFrames;
            if (gain != qv::kUnityQ20) {
                ramping = 1;
                if (gain == 0) openingStart = pos;
            }
        } else if (gain != 0 && --hold == 0) {
            hold = 1;
            gain -= c.gateReleaseStep;
            if (static_cast<int32_t>(gain) <= 0) {
                gain = 0;
                Append(pos, 1);
            }
        }
    }
    // Read as the list is read: up to the first entry at position 0.
    std::vector<Entry> Entries() const {
        std::vector<Entry> out;
        for (const Entry& e : list) {
            if (e.position == 0) break;
            out.push_back(e);
        }
        return out;
    }
};

}  // namespace

// Random keys, settings and buffer sizes: the scan's split list and the gate
// state it leaves match the frame-by-frame rules exactly.
TEST(RemoveSilence, BlockScanMatchesTheFrameRules) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 120; ++trial) {
        const int32_t format = trial % 2 ? 4 : 2;
        const int32_t attack = std::uniform_int_distribution<int>(0, 20)(rng);
        const int32_t release = std::uniform_int_distribution<int>(0, 6)(rng);
        const int32_t floorIdx = trial % 5 == 0 ? 200 : 0;
        const int32_t reverse = trial % 7 == 0 ? 1 : 0;
        TestHost h;
        SilencePass pass(h, format, 2,
                         {{qv::GateAttack, attack},
                          {qv::GateRelease, release},
                          {qv::GateFloor, floorIdx},
                          {qv::GateReverse, reverse},
                          {qv::GateThreshold, 280}},
                         kMark, 0);
        const qv::CoefSet c = qv::g_slot[pass.slot()].Coef;
        const qv::GateChannel g0 = qv::g_slot[pass.slot()].Dsp.gate[0];
        Model m{g0.gain, g0.ramping, g0.holdCount};
        // Runs of loud and quiet of random lengths; loud samples around the
        // threshold, quiet ones below it, both signs, full-scale extremes.
        const int32_t t = c.gateThresh;
        const int32_t lo = format == 4 ? INT32_MIN : -32768, hi = format == 4 ? 0x7FFFFF : 32767;
        uint32_t pos = kMark;
        for (int run = 0; run < 60; ++run) {
            const bool loud = run % 2 == 1;
            const uint32_t len = std::uniform_int_distribution<uint32_t>(1, run % 3 ? 1500 : 60)(rng);
            std::vector<std::pair<int32_t, int32_t>> key(len);
            for (auto& k : key) {
                int32_t q = std::uniform_int_distribution<int32_t>(-(t - 1), t - 1)(rng);
                int32_t v = loud ? std::uniform_int_distribution<int32_t>(t - 2, hi)(rng) : q;
                if (loud && rng() % 4 == 0) v = rng() % 2 ? -v : lo;
                k = rng() % 2 ? std::make_pair(v, q) : std::make_pair(q, v);
            }
            const uint32_t from = pos;
            for (uint32_t i = 0; i < len; ++i) m.Frame(from + i, key[i].first, key[i].second, c);
            const uint32_t buf = std::uniform_int_distribution<uint32_t>(1, 900)(rng);
            pass.Feed(
                from, from + len, [&](uint32_t p) { return key[p - from]; }, buf);
            pos += len;
        }
        const qv::GateChannel& g = qv::g_slot[pass.slot()].Dsp.gate[0];
        ASSERT_EQ(SplitList(), m.Entries()) << "trial " << trial;
        ASSERT_EQ(g.gain, m.gain) << "trial " << trial;
        ASSERT_EQ(g.ramping, m.ramping) << "trial " << trial;
        ASSERT_EQ(g.holdCount, m.hold) << "trial " << trial;
        ASSERT_EQ(qv::g_offline.silence.scanPosition, pos);
    }
}
