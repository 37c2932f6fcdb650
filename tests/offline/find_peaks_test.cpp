// Find peaks: the list of the 50 highest half-wave peaks, its lines as the
// list window shows them, and the jump to a peak.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/isa.h"
#include "host/host_panel.h"
#include "host/offline_pass.h"
#include "host/record.h"
#include "host/table.h"
#include "offline/offline.h"
#include "panel/panel.h"
#include "tests/support/test_host.h"

using namespace qvtest;

namespace {

// A find-peaks pass of the panel's assignment: StartPass with TransportState
// 5, the offline hooks, the scan over every buffer, the finish before
// StopPass.
class PeaksPass {
public:
    PeaksPass(TestHost& h, int32_t format, int32_t transport = 5) : h_(h), format_(format) {
        slot_ = h.Create(3, format);
        qv::g_table.PanelAssignment = slot_;
        qv::g_table.FindPeaksArmed = 1;
        h.Start(slot_, format, transport);
        qv::ResetOfflinePass();
        qv::PrepareOfflinePass(slot_);
        h.ClearCalls();
    }
    // Interleaved samples cut into buffers of the given frame counts, in turn.
    template <typename S>
    void Scan(const std::vector<S>& audio, std::vector<uint32_t> frames, uint32_t position = 0) {
        size_t at = 0;
        for (size_t k = 0; at < audio.size(); ++k) {
            size_t n = 2 * frames[k % frames.size()];
            if (n > audio.size() - at) n = audio.size() - at;
            std::vector<S> buf(audio.begin() + static_cast<std::ptrdiff_t>(at),
                               audio.begin() + static_cast<std::ptrdiff_t>(at + n));
            h_.Process(slot_, buf, position + static_cast<uint32_t>(at / 2));
            at += n;
        }
    }
    // One buffer of `frames` frames at timeline frame `position`.
    template <typename S>
    void ScanOne(const S* samples, uint32_t frames, uint32_t position) {
        std::vector<S> buf(samples, samples + 2 * frames);
        h_.Process(slot_, buf, position);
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

std::string Line(int32_t i) {
    char buf[128];
    qv::PeakLineText(qv::g_offline, i, buf, sizeof buf);
    return buf;
}

struct Peak {
    uint32_t value, position;
    bool operator==(const Peak&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Peak& p) { return o << "(" << p.value << " @" << p.position << ")"; }

std::vector<Peak> Listed() {
    std::vector<Peak> v;
    for (int32_t i = 0; i < qv::kPeakEntries && qv::PeakValue(qv::g_offline, i) != 0; ++i)
        v.push_back({qv::PeakValue(qv::g_offline, i), qv::PeakPosition(qv::g_offline, i)});
    return v;
}

// Interleaved from per-channel sample lists.
template <typename S>
std::vector<S> Stereo(const std::vector<int32_t>& l, const std::vector<int32_t>& r) {
    std::vector<S> v;
    for (size_t i = 0; i < l.size(); ++i) {
        v.push_back(static_cast<S>(l[i]));
        v.push_back(static_cast<S>(r[i]));
    }
    return v;
}

}  // namespace

// The lines of the list window, for peaks at, below and beyond full scale in
// both formats, and the empty lines of a short list.
TEST(FindPeaks, LinesAsTheListWindowShowsThem) {
    struct Case {
        int32_t format;
        int32_t sample;  // the one loud sample, left channel, frame 1234 + 3
        const char* first;
    };
    const Case cases[] = {
        {2, -32768, "01)  Hex: 00008000\t[CLP]\t100.00  %\t0.0003  db\tSmpl: 0000001237"},
        {2, 16384, "01)  Hex: 00004000\t     \t50.00  %\t-6.0203  db\tSmpl: 0000001237"},
        {2, 32767, "01)  Hex: 00007FFF\t     \t100.00  %\t0.0000  db\tSmpl: 0000001237"},
        {4, 0x7FFFFF, "01)  Hex: 007FFFFF\t     \t100.00  %\t0.0000  db\tSmpl: 0000001237"},
        {4, -0x800000, "01)  Hex: 00800000\t[CLP]\t100.00  %\t0.0000  db\tSmpl: 0000001237"},
        {4, 0x400000, "01)  Hex: 00400000\t     \t50.00  %\t-6.0206  db\tSmpl: 0000001237"},
    };
    for (const Case& c : cases) {
        TestHost h;
        PeaksPass pass(h, c.format);
        // One half-wave of the sample, closed by a sample of the other sign;
        // the right channel stays silent (one open half-wave of zeros).
        // Before it, a half-wave of the other sign with height 5.
        const int32_t other = c.sample < 0 ? 1 : -1;
        const std::vector<int32_t> left{5 * other, c.sample / 2, c.sample / 4 * 3, c.sample, c.sample / 2, other};
        const std::vector<int32_t> right(left.size(), 0);
        if (c.format == 4)
            pass.Scan(Stereo<int32_t>(left, right), {64}, 1234);
        else
            pass.Scan(Stereo<int16_t>(left, right), {64}, 1234);
        pass.Finish();
        EXPECT_EQ(Line(0), c.first) << c.sample;
        EXPECT_EQ(Line(1), "02)  Hex: 00000005\t     \t" +
                               std::string(c.format == 4 ? "0.00  %\t-124.4944  db\t" : "0.02  %\t-76.3293  db\t") +
                               "Smpl: 0000001234")
            << c.sample;
        EXPECT_EQ(Line(2), "03)  Hex: 00000000\t     \t0  %\t-inf  db\tSmpl: 0000000000") << c.sample;
        EXPECT_EQ(Line(49).substr(0, 4), "50) ");
        EXPECT_EQ(Line(50), "");
    }
}

// Half-waves, their peaks and positions, and the order of the list: the
// first of equal maxima keeps the position, the later of equal offers stands
// above, the half-wave open at the end is not listed, and a half-wave across
// buffer boundaries is one half-wave however the buffers fall. (Equal peaks
// of the two channels are ordered by which was offered first, and each
// buffer offers its left channel's half-waves before its right's, so their
// order can follow the buffer boundaries; the values here avoid that.)
TEST(FindPeaks, HalfWavesAcrossBuffersAndTheOrderOfTheList) {
    //                          0   1   2  3   4    5   6    7   8   9  10   11
    const std::vector<int32_t> l{0, 30, 90, 90, 10, -40, -70, -5, 70, 20, -1, -500};
    const std::vector<int32_t> r{-65, -3, 0, 200, 0, -1, 6, 6, 0, -2, -90, 1000};
    // Left: [0..4] peak 90 @2, [5..7] 70 @6, [8..9] 70 @8, [10..] open (not listed).
    // Right: [0..1] 65 @0, [2..4] 200 @3, [5] 1 @5, [6..8] 6 @6, [9..10] 90 @10, [11..] open.
    const std::vector<Peak> want{{200, 103}, {90, 110}, {90, 102}, {70, 108}, {70, 106}, {65, 100}, {6, 106}, {1, 105}};
    const std::vector<std::vector<uint32_t>> splits{{64}, {1}, {5}, {2, 3}, {7, 4}};
    for (int32_t format : {2, 4})
        for (const auto& split : splits) {
            TestHost h;
            PeaksPass pass(h, format);
            if (format == 4)
                pass.Scan(Stereo<int32_t>(l, r), split, 100);
            else
                pass.Scan(Stereo<int16_t>(l, r), split, 100);
            pass.Finish();
            EXPECT_EQ(Listed(), want) << "format " << format << " first buffer " << split[0];
        }
}

// Identical channels list each peak once, also when a steady tone repeats
// the same peak value many times; among equal values the later half-wave
// stands above, and beyond 50 entries the earliest fall off.
TEST(FindPeaks, IdenticalChannelsListEachPeakOnce) {
    for (int cycles : {10, 40}) {
        // Half-wave h (0-based) peaks at frame 3h + 1; the one at frame 19
        // (h = 6) is louder. The last half-wave stays open.
        std::vector<int32_t> tone;
        for (int c = 0; c < cycles; ++c)
            for (int32_t v : {3000, 9000, 3000, -3000, -9000, -3000}) tone.push_back(c == 3 && v == 9000 ? 9500 : v);
        TestHost h;
        PeaksPass pass(h, 2);
        pass.Scan(Stereo<int16_t>(tone, tone), {50}, 0);
        pass.Finish();
        std::vector<Peak> want{{9500, 19}};
        for (int32_t hw = 2 * cycles - 2; hw >= 0 && want.size() < 50; --hw)
            if (hw != 6) want.push_back({9000, static_cast<uint32_t>(3 * hw + 1)});
        EXPECT_EQ(Listed(), want) << cycles << " cycles";
    }
}

// The list is one for the library: a pass that is not offline runs no scan
// and shows the list as it stood; a zero-frame buffer changes nothing.
TEST(FindPeaks, ListOutlivesItsPass) {
    TestHost h;
    {
        PeaksPass pass(h, 2);
        // A buffer of zero frames first: it must not open a half-wave.
        std::vector<int16_t> none;
        h.Process(qv::g_table.PanelAssignment, none, 40);
        pass.Scan(Stereo<int16_t>({100, -1, 300, -1}, {0, 0, 0, 0}), {8}, 50);
        pass.Finish();
    }
    const std::vector<Peak> listed{{300, 52}, {100, 50}, {1, 51}};
    EXPECT_EQ(qv::PeakPosition(qv::g_offline, 3), 0u);
    EXPECT_EQ(Listed(), listed);
    EXPECT_EQ(qv::g_table.FindPeaksArmed, 0);
    EXPECT_EQ(qv::g_table.OfflinePass, 0);
    {
        PeaksPass realtime(h, 4, 1);
        realtime.Scan(Stereo<int32_t>({9000, -1}, {0, 0}), {8}, 0);
        realtime.Finish();
    }
    EXPECT_EQ(Listed(), listed);
    // The full scale follows the format of the last armed pass's start.
    EXPECT_EQ(qv::g_offline.peaks.format, qv::SampleFormat::k24Bit);
    EXPECT_EQ(qv::g_table.FindPeaksArmed, 0);
}

// Choosing line 3 moves the host's cursor to the third peak's frame.
TEST(FindPeaks, GoToPeakSetsTheHostCursor) {
    TestHost h;
    PeaksPass pass(h, 2);
    pass.Scan(Stereo<int16_t>({10, -1, 30, -1, 20, -1, 40, -1}, {0, 0, 0, 0, 0, 0, 0, 0}), {8}, 7000);
    pass.Finish();
    h.ClearCalls();
    qv::PanelHost& panel = qv::OriginalHostPanel();
    panel.GoToPeak(2);  // 40@7006, 30@7002, 20@7004, 10@7000
    panel.GoToPeak(50);
    panel.GoToPeak(-1);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].code, qv::kCmdSetCursor);
    EXPECT_EQ(h.calls[0].lParam, 7004);
}

namespace {

// The scan and the list the plain way, one sample at a time, as the model
// for the scan's block skipping.
struct ModelPeaks {
    uint32_t value[50] = {}, position[50] = {};
    int32_t polarity[2] = {};
    uint32_t peak[2] = {}, at[2] = {};

    void Offer(uint32_t v, uint32_t q) {
        int k = 0;
        while (k < 50 && value[k] > v) ++k;
        if (k == 50) return;
        for (int e = k; e < 50 && value[e] == v; ++e)
            if (position[e] == q) return;
        for (int e = 49; e > k; --e) value[e] = value[e - 1], position[e] = position[e - 1];
        value[k] = v, position[k] = q;
    }
    template <typename S>
    void Scan(const S* x, uint32_t frames, uint32_t p0) {
        for (int ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < frames; ++i) {
                const int32_t v = x[2 * i + ch];
                const int32_t sign = v < 0 ? -1 : 1;
                if (polarity[ch] == 0) {
                    at[ch] = p0;
                    polarity[ch] = sign;
                } else if (sign != polarity[ch]) {
                    Offer(peak[ch], at[ch]);
                    peak[ch] = 0;
                    polarity[ch] = sign;
                }
                const uint32_t m = sign < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                if (m > peak[ch]) peak[ch] = m, at[ch] = p0 + i;
            }
    }
};

// Material for the scan: tones slow and fast, noise, constant stretches,
// zeros (non-negative), single-sample spikes and the extreme words, each
// piece of random length on each channel.
template <typename S>
std::vector<S> PeakMaterial(std::mt19937& rng, uint32_t frames) {
    std::vector<S> v(2 * frames);
    const double full = sizeof(S) == 2 ? 32767.0 : 8388607.0;
    const int64_t extremes[] = {0, -1, 1, 32767, -32768, 0x7FFFFF, -0x800000, INT32_MAX, INT32_MIN};
    const int extremeCount = sizeof(S) == 2 ? 5 : 9;
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int ch = 0; ch < 2; ++ch) {
        uint32_t i = 0;
        while (i < frames) {
            const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
            const uint32_t len = std::uniform_int_distribution<uint32_t>(1, uni(0, 1) < 0.3 ? 12 : 5000)(rng);
            const double amp = full * std::exp(uni(std::log(1e-4), std::log(1.0))) * (uni(0, 1) < 0.5 ? -1 : 1);
            const double freq = std::exp(uni(std::log(1e-4), std::log(3.0)));
            const double phase = uni(0, 6.3);
            for (uint32_t k = 0; k < len && i < frames; ++k, ++i) {
                double s = 0;
                switch (kind) {
                    case 0: s = amp * std::sin(freq * k + phase); break;
                    case 1: s = amp * uni(-1, 1); break;
                    case 2: s = amp; break;
                    case 3: s = 0; break;
                    case 4: s = amp * std::sin(freq * k + phase) + (k % 97 == 13 ? -amp : 0); break;
                    default:
                        v[2 * i + ch] =
                            static_cast<S>(extremes[std::uniform_int_distribution<int>(0, extremeCount - 1)(rng)]);
                        continue;
                }
                const double lo = static_cast<double>(std::numeric_limits<S>::min());
                const double hi = static_cast<double>(std::numeric_limits<S>::max());
                v[2 * i + ch] = static_cast<S>(s < lo ? lo : s > hi ? hi : s);
            }
        }
    }
    return v;
}

template <typename S, class Use>
void PeaksAgainstModel(uint32_t seed, Use use) {
    constexpr int32_t format = qv::WordOf(qv::SampleTraits<S>::kFormat);
    std::mt19937 rng(seed);
    TestHost h;
    use();
    PeaksPass pass(h, format);
    ModelPeaks model;
    const std::vector<S> audio = PeakMaterial<S>(rng, 400000);
    std::vector<S> buf;
    uint32_t at = 0, position = std::uniform_int_distribution<uint32_t>(0, 1u << 30)(rng);
    const uint32_t total = static_cast<uint32_t>(audio.size() / 2);
    while (at < total) {
        uint32_t n;
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
            case 0: n = std::uniform_int_distribution<uint32_t>(1, 9)(rng); break;
            case 1: n = 1024; break;
            default: n = std::uniform_int_distribution<uint32_t>(1, 6000)(rng); break;
        }
        if (n > total - at) n = total - at;
        buf.assign(audio.begin() + 2 * at, audio.begin() + 2 * (at + n));
        pass.ScanOne(buf.data(), n, position);
        model.Scan(buf.data(), n, position);
        for (int32_t k = 0; k < 50; ++k) {
            ASSERT_EQ(qv::PeakValue(qv::g_offline, k), model.value[k])
                << qv::VectorIsaName(qv::g_vectorIsa) << " seed " << seed << " frame " << at << " entry " << k;
            ASSERT_EQ(qv::PeakPosition(qv::g_offline, k), model.position[k])
                << "seed " << seed << " frame " << at << " entry " << k;
        }
        at += n;
        position += n;
    }
    pass.Finish();
}

}  // namespace

// The scan against the plain model on long varied material cut into buffers
// of random sizes, the list compared after every buffer, in both formats, on
// every vector set the machine has.
class FindPeaksAgainstModel : public ::testing::TestWithParam<qv::VectorIsa> {};

TEST_P(FindPeaksAgainstModel, AgreesWithThePlainScanOnRandomMaterial) {
    if (GetParam() == qv::VectorIsa::kAvx2 && !qv::MachineHasAvx2()) GTEST_SKIP() << "this machine has no AVX2";
    const auto use = [] { ASSERT_TRUE(qv::UseVectorIsa(GetParam())); };
    for (uint32_t seed : {1u, 2u, 3u, 4u}) PeaksAgainstModel<int16_t>(seed, use);
    for (uint32_t seed : {5u, 6u, 7u, 8u}) PeaksAgainstModel<int32_t>(seed, use);
}

INSTANTIATE_TEST_SUITE_P(VectorSets, FindPeaksAgainstModel,
                         ::testing::Values(qv::VectorIsa::kSse2, qv::VectorIsa::kAvx2),
                         [](const ::testing::TestParamInfo<qv::VectorIsa>& p) { return qv::VectorIsaName(p.param); });
