// Throughput of the plug-in formats' Engine, in stereo frames per second:
// float in and out, the 24-bit path inside, as a host calls it, in blocks of
// 1024 and of 64 frames, with nothing on and in the settings the peers are
// compared in (the gate, the compressor, the limiter, the whole chain). The
// vector set is the one the other benchmarks run on (--sse2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_host.h"
#include "bench/float_signal.h"
#include "dsp/isa.h"
#include "formats/engine.h"

namespace {

using qv::formats::Engine;

constexpr uint32_t kSignalFrames = 1 << 16;

struct Signal {
    std::vector<float> ch[2];
    Signal() : ch{std::vector<float>(kSignalFrames), std::vector<float>(kSignalFrames)} {
        qvbench::FillFloatSignal(ch[0].data(), ch[1].data(), kSignalFrames);
    }
};
const Signal& TheSignal() {
    static const Signal s;
    return s;
}

enum class Setting { Off, Gate, Compressor, Limiter, Chain };

void Configure(Engine& e, Setting s) {
    using namespace qv;
    const bool gate = s == Setting::Gate || s == Setting::Chain;
    const bool comp = s == Setting::Compressor || s == Setting::Chain;
    const bool limit = s == Setting::Limiter || s == Setting::Chain;
    if (gate) {
        for (auto [n, v] :
             {std::pair{GateOn, 1}, {GateThreshold, 220}, {GateFloor, 200}, {GateAttack, 2}, {GateRelease, 10}})
            e.Set(n, v, false);
    }
    if (comp) {
        for (auto [n, v] :
             {std::pair{CompOn, 1}, {CompThreshold, 240}, {CompRatio, 3}, {CompAttack, 5}, {CompRelease, 20}})
            e.Set(n, v, false);
    }
    if (limit) {
        for (auto [n, v] : {std::pair{PkLimitOn, 1}, {PkLimit, 80}, {NormalizeOn, 1}, {Normalize, 98}})
            e.Set(n, v, false);
    }
    if (s == Setting::Chain) e.Set(OutLevel, 328, false);
}

void EngineBench(benchmark::State& state, Setting setting, uint32_t block) {
    // The set a plug-in chooses at its entry, or SSE2 alone with --sse2.
    qv::ChooseVectorIsa();
    if (qvbench::g_sse2Only) qv::UseVectorIsa(qv::VectorIsa::kSse2);
    Engine e(true);
    Configure(e, setting);
    if (!e.Activate(44100.0)) {
        state.SkipWithError("the engine did not activate");
        return;
    }
    std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
    uint32_t at = 0;
    for (auto _ : state) {
        const float* in[2] = {TheSignal().ch[0].data() + at, TheSignal().ch[1].data() + at};
        float* o[2] = {out[0].data(), out[1].data()};
        e.Process(in, nullptr, o, block);
        benchmark::DoNotOptimize(out[0].data());
        at = at + 2 * block > kSignalFrames ? 0 : at + block;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}

struct Registered {
    Registered() {
        const std::pair<const char*, Setting> settings[] = {{"off", Setting::Off},
                                                            {"gate", Setting::Gate},
                                                            {"compressor", Setting::Compressor},
                                                            {"limiter", Setting::Limiter},
                                                            {"chain", Setting::Chain}};
        for (auto [name, s] : settings)
            for (uint32_t block : {1024u, 64u})
                benchmark::RegisterBenchmark(("formats_" + std::string(name) + "/" + std::to_string(block)).c_str(),
                                             EngineBench, s, block);
    }
} g_registered;

}  // namespace
