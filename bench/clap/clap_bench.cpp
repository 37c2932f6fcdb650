// Our CLAP plug-in through our own CLAP host (tests/formats/clap_host),
// in-process, as a host calls it: float in and out, blocks of 1024 and 64
// frames, in the settings bench/formats_bench.cpp uses. Stereo frames per
// second. The plug-in runs on the best vector set the machine has;
// QUORVANEL_VECTOR_SET=sse2 in the environment keeps it to SSE2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/float_signal.h"
#include "clap_host.h"

namespace {

constexpr uint32_t kSignalFrames = 1 << 16;

qvclap::Stereo MakeSignal() {
    qvclap::Stereo s(kSignalFrames);
    qvbench::FillFloatSignal(s.ch[0].data(), s.ch[1].data(), kSignalFrames);
    return s;
}

// The settings by the plug-in's parameter ids (its ParamNumbers) in their
// units (dB, ms, %, the ratio), the same rows as bench/formats_bench.cpp's.
using Settings = std::vector<std::pair<clap_id, double>>;
const Settings kGate = {{6, 1}, {4, -25}, {3, -30}, {1, 2}, {2, 120}};
const Settings kCompressor = {{11, 1}, {10, -20}, {9, 4}, {7, 5}, {8, 220}};
const Settings kLimiter = {{18, 1}, {19, 80}, {20, 1}, {21, 98}};

Settings Chain() {
    Settings s = kGate;
    s.insert(s.end(), kCompressor.begin(), kCompressor.end());
    s.insert(s.end(), kLimiter.begin(), kLimiter.end());
    s.push_back({17, 2});  // +2 dB
    return s;
}

void ClapBench(benchmark::State& state, Settings settings, uint32_t block) {
    std::string error;
    static std::unique_ptr<qvclap::Module> module = qvclap::Module::Load(QV_CLAP_PATH, &error);
    if (!module) {
        state.SkipWithError(("cannot load " QV_CLAP_PATH ": " + error).c_str());
        return;
    }
    auto instance = qvclap::Instance::Create(*module, module->Descriptor()->id);
    std::vector<qvclap::ParamChange> changes;
    for (auto [id, v] : settings) changes.push_back({0, id, v});
    instance->Flush(changes);
    if (!instance || !instance->Activate(44100.0, 1, block) || !instance->StartProcessing()) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    static const qvclap::Stereo signal = MakeSignal();
    qvclap::Stereo out(block);
    uint32_t at = 0;
    for (auto _ : state) {
        float* in[2] = {const_cast<float*>(signal.ch[0].data() + at), const_cast<float*>(signal.ch[1].data() + at)};
        float* o[2] = {out.ch[0].data(), out.ch[1].data()};
        instance->ProcessChannels(in, nullptr, o, block, nullptr, nullptr);
        benchmark::DoNotOptimize(out.ch[0].data());
        at = at + 2 * block > kSignalFrames ? 0 : at + block;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}

struct Registered {
    Registered() {
        const std::pair<const char*, Settings> settings[] = {
            {"off", {}}, {"gate", kGate}, {"compressor", kCompressor}, {"limiter", kLimiter}, {"chain", Chain()}};
        for (const auto& [name, s] : settings)
            for (uint32_t block : {1024u, 64u})
                benchmark::RegisterBenchmark(("clap_" + std::string(name) + "/" + std::to_string(block)).c_str(),
                                             ClapBench, s, block);
    }
} g_registered;

}  // namespace

int main(int argc, char** argv) {
    const char* set = std::getenv("QUORVANEL_VECTOR_SET");
    benchmark::AddCustomContext("vector_set", set && std::string(set) == "sse2" ? "SSE2" : "the best the machine has");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
