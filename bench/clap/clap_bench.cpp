// Our CLAP plug-in through our own CLAP host (tests/formats/clap_host),
// in-process, as a host calls it: float in and out, blocks of 1024 and 64
// frames, in the settings of bench/plugin_settings.h. Stereo frames per
// second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/float_signal.h"
#include "bench/plugin_settings.h"
#include "clap_host.h"
#include "formats/params.h"

namespace {

constexpr uint32_t kSignalFrames = 1 << 16;

qvclap::Stereo MakeSignal() {
    qvclap::Stereo s(kSignalFrames);
    qvbench::FillFloatSignal(s.ch[0].data(), s.ch[1].data(), kSignalFrames);
    return s;
}

// A setting's row in the unit the CLAP plug-in takes it in (dB, ms, %, the ratio).
double ClapValue(uint32_t id, int32_t row) {
    const qv::ParamDescriptor* d = qv::FindParam(static_cast<int32_t>(id));
    return d ? qv::formats::UnitValueOfRow(*d, row) : row;
}

void ClapBench(benchmark::State& state, const qvbench::Settings& settings, uint32_t block) {
    std::string error;
    static std::unique_ptr<qvclap::Module> module = qvclap::Module::Load(QV_CLAP_PATH, &error);
    if (!module) {
        state.SkipWithError(("cannot load " QV_CLAP_PATH ": " + error).c_str());
        return;
    }
    auto instance = qvclap::Instance::Create(*module, module->Descriptor()->id);
    std::vector<qvclap::ParamChange> changes;
    for (auto [id, row] : settings) changes.push_back({0, id, ClapValue(id, row)});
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
        for (const auto& [name, s] : qvbench::AllSettings())
            for (uint32_t block : {1024u, 64u})
                benchmark::RegisterBenchmark(("clap_" + name + "/" + std::to_string(block)).c_str(), ClapBench, s,
                                             block);
    }
} g_registered;

}  // namespace
