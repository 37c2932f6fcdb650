// Throughput of the two offline scans, find peaks and remove silence, in
// stereo frames per second on 1024-frame buffers, for both sample formats.
//
// The signal is a tone on each channel with a little noise, loud and quiet in
// turn every 3000 frames (the quiet parts are noise around a faint tone, so
// they cross zero often). Remove silence keys on it with the threshold at
// -20 dB, attack ".010" and release ".020", so the gate opens and closes in
// every cycle and the split list grows; the pass starts again every 2^20
// frames, before the list could fill.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_host.h"
#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "host/buffers.h"
#include "host/exports.h"
#include "host/offline_pass.h"
#include "host/record.h"
#include "host/table.h"
#include "offline/offline.h"
#include "platform/platform.h"
#include "state/dsp_state.h"
#include "state/param_set.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kSignalFrames = 1u << 20;

// The panel's assignment, armed for an offline pass as the options menu arms it.
class OfflineBenchHost : public qvbench::BenchHost {
public:
    int32_t Armed(int32_t format, bool removeSilence) {
        slot_ = Create(2, format);
        Param(slot_, qv::GateThreshold, 240);
        Param(slot_, qv::GateAttack, 10);
        Param(slot_, qv::GateRelease, 2);
        qv::SetPanelAssignment(slot_);
        qv::g_table.RemoveSilenceMode = removeSilence ? 1 : 0;
        qv::g_table.FindPeaksArmed = removeSilence ? 0 : 1;
        Set(qv::kRecMarkStart, 1);
        Set(qv::kRecMarkEnd, -1);
        Restart(format);
        return slot_;
    }
    void Restart(int32_t format) {
        Set(qv::kRecArgA, slot_);
        Set(qv::kRecArgB, format);
        Set(qv::kRecTransportState, 5);
        Handle(qv::kHandlerStartPass);
        qv::ResetOfflinePass();
        qv::PrepareOfflinePass(slot_);
    }

private:
    int32_t slot_ = -1;
};

template <typename S>
std::vector<S> Signal() {
    const double full = sizeof(S) == 2 ? 32767.0 : 8388607.0;
    uint32_t state = 12345;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.04;
    };
    std::vector<S> v(2 * kSignalFrames);
    for (uint32_t i = 0; i < kSignalFrames; ++i) {
        const double env = (i / 3000) % 2 == 0 ? 0.85 : 0.03;
        const double t = i / 44100.0;
        v[2 * i] = static_cast<S>(full * (env * std::sin(2 * M_PI * 441.0 * t) + noise()));
        v[2 * i + 1] = static_cast<S>(full * (env * std::sin(2 * M_PI * 157.0 * t + 1.0) + noise()));
    }
    return v;
}

template <typename S>
void FindPeaks(benchmark::State& state) {
    constexpr int32_t format = qv::WordOf(qv::SampleTraits<S>::kFormat);
    OfflineBenchHost host;
    const int32_t slot = host.Armed(format, false);
    std::vector<S> signal = Signal<S>();
    uint32_t at = 0;
    for (auto _ : state) {
        const qv::OfflineBuffer b{reinterpret_cast<uint8_t*>(signal.data() + 2 * at),
                                  kFrames * 2 * static_cast<uint32_t>(sizeof(S)), qv::SampleTraits<S>::kFormat, at + 1};
        qv::FindPeaksBuffer(qv::g_offline, qv::g_slot[slot], qv::HostWorkspace(), b);
        at += kFrames;
        if (at == kSignalFrames) at = 0;
    }
    benchmark::DoNotOptimize(qv::PeakValue(qv::g_offline, 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

template <typename S>
void RemoveSilence(benchmark::State& state) {
    constexpr int32_t format = qv::WordOf(qv::SampleTraits<S>::kFormat);
    OfflineBenchHost host;
    const int32_t slot = host.Armed(format, true);
    std::vector<S> signal = Signal<S>();
    // The key path has filled the KeyBuffer by the time the scan runs; here
    // the KeyBuffer is pointed at each stretch of the signal instead, so that
    // only the scan is timed.
    uint8_t* const keyBuffer = qv::g_keyBuffer;
    std::vector<S> audio(2 * kFrames);
    uint32_t at = 0;
    for (auto _ : state) {
        qv::g_keyBuffer = reinterpret_cast<uint8_t*>(signal.data() + 2 * at);
        const qv::OfflineBuffer b{reinterpret_cast<uint8_t*>(audio.data()),
                                  kFrames * 2 * static_cast<uint32_t>(sizeof(S)), qv::SampleTraits<S>::kFormat, at + 1};
        qv::RemoveSilenceBuffer(qv::g_offline, qv::g_slot[slot], qv::HostWorkspace(), b);
        at += kFrames;
        if (at == kSignalFrames) {
            at = 0;
            host.Restart(format);
        }
    }
    qv::g_keyBuffer = keyBuffer;
    state.counters["splits"] = qv::SplitCount(qv::g_offline);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

BENCHMARK(FindPeaks<int16_t>)->Name("find_peaks/16");
BENCHMARK(FindPeaks<int32_t>)->Name("find_peaks/24");
BENCHMARK(RemoveSilence<int16_t>)->Name("remove_silence/16");
BENCHMARK(RemoveSilence<int32_t>)->Name("remove_silence/24");

}  // namespace
