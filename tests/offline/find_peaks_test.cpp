// Find peaks: the list of the 50 highest half-wave peaks, its lines as the
// list window shows them, and the jump to a peak.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/frame.h"
#include "host/assignment.h"
#include "host/record.h"
#include "offline/offline.h"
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
        qv::ResetOfflinePosition();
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
            qv::g_ctx = qv::BufferContext{slot_, reinterpret_cast<uint8_t*>(buf.data()),
                                          static_cast<uint32_t>(n * sizeof(S)), format_,
                                          position + static_cast<uint32_t>(at / 2)};
            qv::FindPeaksBuffer();
            at += n;
        }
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
    qv::PeakLineText(i, buf, sizeof buf);
    return buf;
}

struct Peak {
    uint32_t value, position;
    bool operator==(const Peak&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Peak& p) { return o << "(" << p.value << " @" << p.position << ")"; }

std::vector<Peak> Listed() {
    std::vector<Peak> v;
    for (int32_t i = 0; i < qv::PeakCount() && qv::PeakValue(i) != 0; ++i)
        v.push_back({qv::PeakValue(i), qv::PeakPosition(i)});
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
        // Before it, a half-wave of the other sign with magnitude 5.
        const int32_t other = c.sample < 0 ? 1 : -1;
        const std::vector<int32_t> left{5 * other, c.sample / 2, c.sample / 4 * 3, c.sample, c.sample / 2, other};
        const std::vector<int32_t> right(left.size(), 0);
        if (c.format == 4)
            pass.Scan(Stereo<int32_t>(left, right), {64}, 1234);
        else
            pass.Scan(Stereo<int16_t>(left, right), {64}, 1234);
        pass.Finish();
        EXPECT_EQ(Line(0), c.first) << c.sample;
        EXPECT_EQ(Line(1), "02)  Hex: 00000005\t     \t" + std::string(c.format == 4 ? "0.00  %\t-124.4944  db\t"
                                                                                     : "0.02  %\t-76.3293  db\t") +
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
        std::vector<int16_t> none{-7, -7};
        qv::g_ctx = qv::BufferContext{qv::g_table.PanelAssignment, reinterpret_cast<uint8_t*>(none.data()), 0, 2, 40};
        qv::FindPeaksBuffer();
        pass.Scan(Stereo<int16_t>({100, -1, 300, -1}, {0, 0, 0, 0}), {8}, 50);
        pass.Finish();
    }
    const std::vector<Peak> listed{{300, 52}, {100, 50}, {1, 51}};
    EXPECT_EQ(qv::PeakPosition(3), 0u);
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
    EXPECT_EQ(qv::PeakListFullScale24(), 1);
    EXPECT_EQ(qv::g_table.FindPeaksArmed, 0);
}

// Choosing line 3 moves the host's cursor to the third peak's frame.
TEST(FindPeaks, GoToPeakSetsTheHostCursor) {
    TestHost h;
    PeaksPass pass(h, 2);
    pass.Scan(Stereo<int16_t>({10, -1, 30, -1, 20, -1, 40, -1}, {0, 0, 0, 0, 0, 0, 0, 0}), {8}, 7000);
    pass.Finish();
    h.ClearCalls();
    qv::GoToPeak(2);  // 40@7006, 30@7002, 20@7004, 10@7000
    qv::GoToPeak(50);
    qv::GoToPeak(-1);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].code, 17u);
    EXPECT_EQ(h.calls[0].lParam, 7004);
}
