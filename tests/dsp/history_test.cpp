// Gain history for the meter: readings every MeterInterval frames from the
// assignment's phase, at most 16 per stage pass, the countdown running on.
// Straight to the stages, with a short interval so one buffer overfills.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/buffers.h"
#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

constexpr uint32_t kSentinel = 0xDEADBEEF;

struct HistoryCase {
    const char* name;
    void (*stage)(qv::StageBuffer&);
    uint32_t (*own)[2][qv::kHistoryEntries];
};

TEST(History, StopsAtSixteenReadingsWhileTheCountdownRuns) {
    const HistoryCase cases[] = {
        {"gate", qv::GateStage<int16_t>, &qv::g_history.gate},
        {"compressor", qv::CompressorStage<int16_t>, &qv::g_history.comp},
        {"limiter", qv::PeakLimitStage<int16_t>, &qv::g_history.limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost h;
        int32_t slot = MakeAssignment(
            h, 2,
            {{qv::GateOn, 1}, {qv::GateThreshold, 240}, {qv::kParamKeySource, 3}, {qv::CompOn, 1}, {qv::PkLimitOn, 1}});
        // Key loud throughout; audio constant, so the limiter walks every frame.
        const uint32_t frames = 400;
        std::vector<int16_t> audio(2 * frames, 1000), key(2 * frames, 20000);
        std::memcpy(qv::g_keyBuffer, key.data(), key.size() * 2);
        qv::g_meterInterval = 10;
        qv::g_slot[slot].Dsp.meterPhase = 3;
        for (auto* hist : {&qv::g_history.gate, &qv::g_history.comp, &qv::g_history.limit})
            for (auto& ch : *hist)
                for (auto& v : ch) v = kSentinel;
        qv::MeterHistory before = qv::g_history;
        qv::g_ctx =
            qv::BufferContext{slot, reinterpret_cast<uint8_t*>(audio.data()), frames * 4, qv::SampleFormat::k16Bit, 0};
        qv::StageBuffer one = qv::ContextStageBuffer();
        c.stage(one);
        // Readings fall due at frames 2, 12, ..., 392: forty of them.
        EXPECT_EQ(qv::g_history.historyCount, 16u);
        EXPECT_EQ(qv::g_history.meterCountdown, 10 - (400 - 3) % 10);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < qv::kHistoryEntries; ++i) EXPECT_LE((*c.own)[ch][i], 0x100000u) << ch << " " << i;
        // Nothing outside the stage's own two histories changed.
        qv::MeterHistory after = qv::g_history;
        const size_t own = reinterpret_cast<uint8_t*>(c.own) - reinterpret_cast<uint8_t*>(&qv::g_history);
        std::memcpy(reinterpret_cast<uint8_t*>(&after) + own, reinterpret_cast<uint8_t*>(&before) + own, sizeof *c.own);
        after.historyCount = before.historyCount;
        after.meterCountdown = before.meterCountdown;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
    }
}

TEST(History, GateReadingsFollowTheOpeningGain) {
    TestHost h;
    int32_t slot = MakeAssignment(h, 2, {{qv::GateOn, 1}, {qv::GateThreshold, 240}, {qv::kParamKeySource, 3}});
    std::vector<int16_t> audio(2 * 40, 1000), key(2 * 40, 20000);
    std::memcpy(qv::g_keyBuffer, key.data(), key.size() * 2);
    qv::g_meterInterval = 10;
    qv::g_slot[slot].Dsp.meterPhase = 3;
    qv::g_ctx = qv::BufferContext{slot, reinterpret_cast<uint8_t*>(audio.data()), 40 * 4, qv::SampleFormat::k16Bit, 0};
    qv::StageBuffer one = qv::ContextStageBuffer();
    qv::GateStage<int16_t>(one);
    // Frame 0 starts the ramp, frames 1 and 2 step it: the reading after frame 2 is half open.
    EXPECT_EQ(qv::g_history.historyCount, 4u);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(qv::g_history.gate[ch][0], 0x80000u);
        EXPECT_EQ(qv::g_history.gate[ch][1], 0x100000u);
    }
}

}  // namespace
