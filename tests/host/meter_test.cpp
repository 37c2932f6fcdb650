// The gain-reduction meter's data path: readings handed off by the audio path,
// taken at the play position by the meter thread, forwarded to a linked host.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "dsp/frame.h"
#include "dsp/meter.h"
#include "host/meter.h"
#include "host/table.h"
#include "host/workers.h"
#include "panel/panel.h"
#include "params/derive.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "state/gain_table.h"
#include "tests/support/panel_session.h"
#include "tests/support/test_host.h"

using namespace qvtest;
using qv::g_slot;

namespace {

// Readings of one buffer as the stages would leave them.
void History(uint32_t count, uint32_t gateL, uint32_t gateR, uint32_t comp, uint32_t limit, int32_t countdown) {
    for (uint32_t i = 0; i < 16; ++i) {
        qv::g_history.gate[0][i] = gateL;
        qv::g_history.gate[1][i] = gateR;
        qv::g_history.comp[0][i] = qv::g_history.comp[1][i] = comp;
        qv::g_history.limit[0][i] = qv::g_history.limit[1][i] = limit;
    }
    qv::g_history.historyCount = count;
    qv::g_history.meterCountdown = countdown;
}

void HandOff(int32_t slot, uint32_t position) {
    qv::g_ctx = qv::BufferContext{slot, nullptr, 0, qv::SampleFormat::k16Bit, position};
    qv::MeterHandOff();
}

std::vector<qv::MeterEvent> Pending(int32_t slot) {
    std::vector<qv::MeterEvent> out;
    const qv::Slot& s = g_slot[slot];
    for (uint32_t i = s.MeterRead; s.MeterRing[i].position != qv::kMeterEndMark; i = (i + 1) % 512) {
        out.push_back(s.MeterRing[i]);
        if (out.size() > 512) break;
    }
    return out;
}

bool PassesAtLeast(void* n) { return qv::MeterPassCount() >= *static_cast<uint32_t*>(n); }

}  // namespace

// The LEDs light at rows of the gain table that hold fixed values: each
// threshold is its row, and the rows are the values the meter was drawn for.
TEST(Meter, LedThresholdsAreTheGainTablesRows) {
    const std::pair<int32_t, int32_t> rows[] = {
        {320, 1048576}, {316, 934281}, {312, 832569}, {308, 742392}, {304, 661652}, {300, 589300},
        {296, 525337},  {284, 372245}, {272, 263193}, {248, 132121}, {224, 66165},  {200, 33135},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(qv::LedThresholds[k], rows[k].second) << "LED " << k;
        EXPECT_EQ(qv::DbGainTable[rows[k].first], rows[k].second) << "row " << rows[k].first;
    }
}

TEST(Meter, LedWidths) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {0x100000, 0}, {934282, 0}, {934281, 8}, {832569, 16}, {525337, 48}, {33136, 80}, {33135, 88}, {0, 88},
    };
    for (auto [gain, width] : cases) EXPECT_EQ(qv::MeterWidthForGain(gain), width) << gain;
}

TEST(Meter, IntervalFollowsTheRate) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {44100, 1024}, {48000, 1115}, {96000, 2229}, {22050, 512}, {8000, 186}};
    for (auto [rate, interval] : cases) EXPECT_EQ(qv::MeterIntervalFor(rate), interval) << rate;
}

TEST(Meter, HandOffCombinesTheStages) {
    struct Case {
        const char* name;
        int32_t gateOn, reverse, compOn, limitOn;
        uint32_t width;
    };
    // Left gate open, right gate closed to -6 dB; compressor at -2 dB; limiter at -4 dB.
    const Case cases[] = {
        {"nothing on", 0, 0, 0, 0, 0},
        {"gate: the open channel counts", 1, 0, 0, 0, 0},
        {"reverse gate: the closed channel counts", 1, 1, 0, 0, 48},
        {"compressor", 0, 0, 1, 0, 16},
        {"compressor and limiter: the deeper", 1, 0, 1, 1, 32},
    };
    for (const auto& k : cases) {
        TestHost h;
        int32_t a = h.Create(0);
        h.RemoteSet(a, qv::GateOn, k.gateOn);
        h.RemoteSet(a, qv::GateReverse, k.reverse);
        h.RemoteSet(a, qv::CompOn, k.compOn);
        h.RemoteSet(a, qv::PkLimitOn, k.limitOn);
        g_slot[a].Dsp.meterPhase = 300;
        History(3, 0x100000, 525337, 832569, 661652, 724);
        HandOff(a, 5000);
        auto events = Pending(a);
        ASSERT_EQ(events.size(), 3u) << k.name;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(events[i].position, 5300u + 1024u * i) << k.name;
            EXPECT_EQ(events[i].width, k.width) << k.name;
        }
        EXPECT_EQ(g_slot[a].Dsp.meterPhase, 724) << k.name;
    }
}

TEST(Meter, ReadingsAt48000AreApart1115Frames) {
    HostOptions o;
    o.sampleRate = 48000;
    TestHost h(o);
    int32_t a = h.Create(0);
    h.Start(a);             // the meter is reset with the rate
    qv::TakeMeterClear(a);  // and the next buffer starts from it
    History(2, 0, 0, 0, 0, 10);
    HandOff(a, 0);
    auto events = Pending(a);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].position - events[0].position, 1115u);
    EXPECT_EQ(events[0].position, 1115u);  // a fresh meter's first reading is one interval in
}

TEST(Meter, PassTakesWhatIsDueAndForwardsIt) {
    TestHost h;
    int32_t a = h.Create(0);
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecLinkMode, 1);
    g_slot[a].MeterLinkCount = 1;
    h.RemoteSet(a, qv::CompOn, 1);
    qv::g_history.comp[0][0] = qv::g_history.comp[1][0] = 661652;  // 4 LEDs at 1000
    qv::g_history.comp[0][1] = qv::g_history.comp[1][1] = 934281;  // 1 LED at 2024
    qv::g_history.historyCount = 2;
    g_slot[a].Dsp.meterPhase = 1000;
    HandOff(a, 0);
    qv::SharedInt stop = 0;
    struct Case {
        uint32_t play;
        int32_t shown;
        int32_t forwarded;
        size_t pending;
    };
    const Case cases[] = {{900, 0, 32, 2}, {1500, 32, 32, 1}, {1600, 32, 8, 1}, {2024, 8, 8, 0}, {3000, 8, -1, 0}};
    for (const auto& k : cases) {
        h.ClearCalls();
        qv::g_host.playPosition = k.play;
        qv::MeterPass(&stop);
        EXPECT_EQ(g_slot[a].LastDrawnWidth, k.shown) << k.play;
        EXPECT_EQ(Pending(a).size(), k.pending) << k.play;
        if (k.forwarded < 0) {
            EXPECT_TRUE(h.calls.empty()) << k.play;
        } else {
            ASSERT_EQ(h.calls.size(), 1u) << k.play;
            EXPECT_EQ(h.calls[0].code, qv::kCmdLinkMeter);
            EXPECT_EQ(h.calls[0].meter, (std::vector<int32_t>{77, a, 4, k.forwarded})) << k.play;
        }
    }
}

TEST(Meter, OvertakenRingLosesOnlyTheOldest) {
    TestHost h;
    int32_t a = h.Create(0);
    h.RemoteSet(a, qv::CompOn, 1);
    g_slot[a].Dsp.meterPhase = 0;
    // 40 buffers of 16 readings each: 640, more than the ring's 511.
    for (uint32_t b = 0; b < 40; ++b) {
        History(16, 0, 0, b % 2 ? 33135 : 0x100000, 0, 0);
        HandOff(a, b * 16384);
        g_slot[a].Dsp.meterPhase = 0;
    }
    auto events = Pending(a);
    ASSERT_EQ(events.size(), 511u);
    EXPECT_EQ(events.back().position, 39u * 16384 + 15 * 1024);
    for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].position - events[i - 1].position, 1024u);
    for (const auto& e : events) EXPECT_LE(e.width, 88u);
    qv::SharedInt stop = 0;
    qv::g_host.playPosition = 0xFFFFFFF0u;
    qv::MeterPass(&stop);
    EXPECT_TRUE(Pending(a).empty());
    EXPECT_EQ(g_slot[a].LastDrawnWidth, 88);  // the newest reading (buffer 39 is loud)
}

TEST(MeterThread, OnePassPerWakeUpWhateverTheTicks) {
    TestHost h;
    int32_t a = h.Create(0);
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecLinkMode, 1);
    h.Start(a, 2, 1);
    g_slot[a].MeterLinkCount = 1;
    History(1, 0, 0, 0, 0, 0);
    HandOff(a, 0);
    // The pass forwards a reading to this thread's host window and waits for it
    // to be taken, so the ticks below all arrive during one pass.
    h.Set(qv::kRecPlayPosition, 0);
    FxChangePosition();
    for (int i = 0; i < 10; ++i) FxChangePosition();
    uint32_t one = 1;
    ASSERT_TRUE(pl::hooks::PumpUntil(PassesAtLeast, &one, 2000));
    pl::Sleep(50);
    PumpFor(50);
    EXPECT_EQ(qv::MeterPassCount(), 1u);
    EXPECT_EQ(h.Codes(), (std::vector<uint32_t>{qv::kCmdLinkMeter}));
    // Each later wake-up gives its own pass.
    uint32_t two = 2;
    FxChangePosition();
    ASSERT_TRUE(pl::hooks::PumpUntil(PassesAtLeast, &two, 2000));
}

TEST(MeterThread, NoPassOutsidePlayback) {
    TestHost h;
    int32_t a = h.Create(0);
    h.Start(a, 2, 5);
    FxChangePosition();
    pl::Sleep(30);
    EXPECT_EQ(qv::MeterPassCount(), 0u);
}

TEST(Workers, ShutdownRightAfterInitEndsBothThreads) {
    int32_t before = pl::hooks::LiveThreads();
    {
        TestHost h;
        EXPECT_EQ(pl::hooks::LiveThreads(), before + 2);
        h.Shutdown();
        EXPECT_EQ(pl::hooks::LiveThreads(), before);
    }
}

TEST(Workers, ShutdownWhileTheMeterThreadWaitsOnTheHost) {
    int32_t before = pl::hooks::LiveThreads();
    TestHost h;
    int32_t a = h.Create(0);
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecLinkMode, 1);
    h.Start(a, 2, 1);
    g_slot[a].MeterLinkCount = 1;
    History(1, 0, 0, 0, 0, 0);
    HandOff(a, 0);
    FxChangePosition();
    pl::Sleep(20);  // the meter thread is now inside its send to this thread's window
    h.Shutdown();   // must not wait forever for it
    EXPECT_EQ(pl::hooks::LiveThreads(), before);
}

TEST(Workers, DragTicksEvery80Ms) {
    TestHost h;
    uint32_t start = pl::TickCount();
    qv::WakeDrag();
    pl::Sleep(1000);
    qv::EndDrag();  // one more tick, then it suspends
    pl::Sleep(200);
    uint32_t ticks = qv::DragTickCount();
    uint32_t elapsed = pl::TickCount() - start;
    EXPECT_GE(ticks, 10u) << elapsed;
    EXPECT_LE(ticks, 15u) << elapsed;
    pl::Sleep(200);
    EXPECT_EQ(qv::DragTickCount(), ticks);  // suspended
}
