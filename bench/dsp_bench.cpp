// Throughput of the processing stages and of the whole real-time chain, in
// stereo frames per second on 1024-frame buffers, for both sample formats;
// and the share of one core that 64 assignments take in real-time playback.
// The plug-in runs on the best vector set the machine has; --sse2 keeps it
// to SSE2, as on a machine without AVX2.
//
// The signal is a tone on each channel with a little noise, loud and quiet in
// turn every 3000 frames, so the gate opens and closes, the compressor works
// on the loud parts and the limiter scales the loudest half-waves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_host.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/buffers.h"
#include "host/exports.h"
#include "host/record.h"
#include "host/table.h"
#include "platform/platform.h"
#include "state/param_set.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kRoomFrames = qv::kMaxHeldFrames;  // what the host leaves behind every buffer
constexpr uint32_t kRingBuffers = 64;

using qvbench::BenchHost;

template <typename S>
std::vector<S> Signal(size_t frames, double phase) {
    const double full = sizeof(S) == 2 ? 32767.0 : 8388607.0;
    uint32_t state = 12345u + static_cast<uint32_t>(phase * 1000);
    std::vector<S> v(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double env = (i / 3000) % 2 == 0 ? 0.85 : 0.03;
        double t = static_cast<double>(i) / 44100.0;
        auto noise = [&] {
            state = state * 1664525u + 1013904223u;
            return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.04;
        };
        v[2 * i] = static_cast<S>(full * (env * std::sin(2 * M_PI * 441.0 * t + phase) + noise()));
        v[2 * i + 1] = static_cast<S>(full * (env * std::sin(2 * M_PI * 157.0 * t + 1.0 + phase) + noise()));
    }
    return v;
}

// Settings that make every stage work: a gate with a floor that opens and
// closes on the bursts, a 4:1 compressor from -20 dB, a limiter at 80 %
// normalized to 98 %, and +2 dB of output level.
const std::pair<int32_t, int32_t> kChain[] = {
    {qv::GateOn, 1},    {qv::GateThreshold, 220}, {qv::GateFloor, 200}, {qv::GateAttack, 2}, {qv::GateRelease, 10},
    {qv::CompOn, 1},    {qv::CompThreshold, 240}, {qv::CompRatio, 3},   {qv::CompAttack, 5}, {qv::CompRelease, 20},
    {qv::PkLimitOn, 1}, {qv::PkLimit, 80},        {qv::NormalizeOn, 1}, {qv::Normalize, 98}, {qv::OutLevel, 328},
};
const std::pair<int32_t, int32_t> kKeyFilters[] = {
    {qv::KeyEqLoOn, 1}, {qv::KeyEqLo, 20}, {qv::KeyEqHiOn, 1}, {qv::KeyEqHi, 150}};

// A ring of 64 buffers cut from one stretch of the signal, each with the
// room for held frames behind it; stage benchmarks work on it in place.
template <typename S>
struct Ring {
    std::vector<S> input;                 // the signal, 64 x 1024 frames
    std::vector<std::vector<S>> buffers;  // working copies with room
    explicit Ring(double phase = 0.0) : input(Signal<S>(kFrames * kRingBuffers, phase)) {
        for (uint32_t b = 0; b < kRingBuffers; ++b) {
            buffers.emplace_back(input.begin() + 2 * kFrames * b, input.begin() + 2 * kFrames * (b + 1));
            buffers.back().resize(2 * (kFrames + kRoomFrames));
        }
    }
    S* Buffer(uint32_t b) { return buffers[b].data(); }
    const S* Input(uint32_t b) const { return input.data() + 2 * kFrames * b; }
};

// The host's word for the format of S.
template <typename S>
constexpr int32_t FormatOf() {
    return qv::WordOf(qv::SampleTraits<S>::kFormat);
}

enum class Stage { Gate, Compressor, Limiter, OutputLevel, Normalize, KeyFilters };

// One stage alone, straight on the per-buffer context. The gate and the
// compressor read their key from the unprocessed signal, as a self-keyed
// assignment does; the key filters include the key copy they filter.
template <typename S>
void StageBench(benchmark::State& state, Stage stage) {
    BenchHost host;
    constexpr int32_t format = FormatOf<S>();
    int32_t slot = host.Create(0, format);
    for (auto [n, v] : kChain) host.Param(slot, n, v);
    for (auto [n, v] : kKeyFilters) host.Param(slot, n, v);
    host.Start(slot, format);
    Ring<S> ring;
    uint8_t* const keySaved = qv::g_keyBuffer;
    uint32_t b = 0;
    for (auto _ : state) {
        S* buf = ring.Buffer(b);
        qv::g_ctx = qv::BufferContext{slot, reinterpret_cast<uint8_t*>(buf), kFrames * 2 * sizeof(S),
                                      qv::SampleTraits<S>::kFormat, 0};
        qv::g_keyBuffer = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(ring.Input(b)));
        qv::StageBuffer one = qv::ContextStageBuffer();
        switch (stage) {
            case Stage::Gate: qv::GateStage<S>(one); break;
            case Stage::Compressor: qv::CompressorStage<S>(one); break;
            case Stage::Limiter: qv::PeakLimitStage<S>(one); break;
            case Stage::OutputLevel: qv::OutLevelStage<S>(one); break;
            case Stage::Normalize: qv::NormalizeStage<S>(one); break;
            case Stage::KeyFilters:
                qv::g_keyBuffer = keySaved;
                one.w.keyBuffer = keySaved;
                qv::BuildKeySignal<S>(one);
                break;
        }
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
        b = (b + 1) % kRingBuffers;
    }
    qv::g_keyBuffer = keySaved;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

// The whole real-time frame through FxProcessBuffer, a fresh copy of the
// signal in every buffer as the host delivers it.
template <typename S>
void ChainBench(benchmark::State& state, bool keyFilters) {
    BenchHost host;
    constexpr int32_t format = FormatOf<S>();
    int32_t slot = host.Create(0, format);
    for (auto [n, v] : kChain) host.Param(slot, n, v);
    if (keyFilters)
        for (auto [n, v] : kKeyFilters) host.Param(slot, n, v);
    host.Start(slot, format);
    Ring<S> ring;
    uint32_t b = 0;
    for (auto _ : state) {
        S* buf = ring.Buffer(b);
        std::memcpy(buf, ring.Input(b), kFrames * 2 * sizeof(S));
        host.Process(slot, buf, kFrames * 2 * sizeof(S), format);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
        b = (b + 1) % kRingBuffers;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

// 64 assignments, one 1024-frame buffer each per cycle, the whole chain on
// (key filters off). core_share: the fraction of one core that real-time
// playback at 44100 Hz would take.
template <typename S>
void HostCycleBench(benchmark::State& state) {
    BenchHost host;
    constexpr int32_t format = FormatOf<S>();
    constexpr int32_t kAssignments = 64;
    int32_t slots[kAssignments];
    for (int32_t a = 0; a < kAssignments; ++a) {
        slots[a] = host.Create(a, format);
        for (auto [n, v] : kChain) host.Param(slots[a], n, v);
    }
    for (int32_t a = 0; a < kAssignments; ++a) host.Start(slots[a], format);
    std::vector<Ring<S>> rings;
    for (int32_t a = 0; a < kAssignments; ++a) rings.emplace_back(0.1 * a);
    uint32_t b = 0;
    for (auto _ : state) {
        for (int32_t a = 0; a < kAssignments; ++a) {
            S* buf = rings[a].Buffer(b);
            std::memcpy(buf, rings[a].Input(b), kFrames * 2 * sizeof(S));
            host.Process(slots[a], buf, kFrames * 2 * sizeof(S), format);
        }
        benchmark::ClobberMemory();
        b = (b + 1) % kRingBuffers;
    }
    const double audioSeconds = static_cast<double>(kFrames) / 44100.0;
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kAssignments);
}

}  // namespace

int main(int argc, char** argv) {
    // --sse2: the plug-in runs on SSE2 alone, as on a machine without AVX2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--sse2")
            qvbench::g_sse2Only = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    const qv::VectorIsa isa =
        qvbench::g_sse2Only || !qv::MachineHasAvx2() ? qv::VectorIsa::kSse2 : qv::VectorIsa::kAvx2;
    benchmark::AddCustomContext("vector_set", qv::VectorIsaName(isa));
    benchmark::AddCustomContext("data_model", sizeof(void*) == 4 ? "32-bit" : "64-bit");
    const std::pair<const char*, Stage> stages[] = {
        {"gate", Stage::Gate},           {"compressor", Stage::Compressor},
        {"limiter", Stage::Limiter},     {"output_level", Stage::OutputLevel},
        {"normalize", Stage::Normalize}, {"key_filters", Stage::KeyFilters},
    };
    for (auto [name, stage] : stages) {
        benchmark::RegisterBenchmark((std::string(name) + "/16").c_str(), StageBench<int16_t>, stage);
        benchmark::RegisterBenchmark((std::string(name) + "/24").c_str(), StageBench<int32_t>, stage);
    }
    benchmark::RegisterBenchmark("chain/16", ChainBench<int16_t>, false);
    benchmark::RegisterBenchmark("chain/24", ChainBench<int32_t>, false);
    benchmark::RegisterBenchmark("chain_key_filters/16", ChainBench<int16_t>, true);
    benchmark::RegisterBenchmark("chain_key_filters/24", ChainBench<int32_t>, true);
    benchmark::RegisterBenchmark("host_cycle_64/16", HostCycleBench<int16_t>);
    benchmark::RegisterBenchmark("host_cycle_64/24", HostCycleBench<int32_t>);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
