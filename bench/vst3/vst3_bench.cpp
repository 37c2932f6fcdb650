// Our VST3 plug-in through our own VST3 host (tests/formats/vst3_host),
// in-process, as a host calls it: float in and out, blocks of 1024 and 64
// frames, in the settings of bench/plugin_settings.h. Stereo frames per
// second. quorvanel_vst3_bench runs these beside the CLAP plug-in's
// (bench/clap), so that both formats are timed in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/float_signal.h"
#include "bench/plugin_settings.h"
#include "vst3_host.h"

namespace {

constexpr uint32_t kSignalFrames = 1 << 16;

qvvst3::Stereo MakeSignal() {
    qvvst3::Stereo s(kSignalFrames);
    qvbench::FillFloatSignal(s.ch[0].data(), s.ch[1].data(), kSignalFrames);
    return s;
}

void Vst3Bench(benchmark::State& state, const qvbench::Settings& settings, uint32_t block) {
    std::string error;
    static std::unique_ptr<qvvst3::Module> module = qvvst3::Module::Load(QV_VST3_PATH, &error);
    if (!module) {
        state.SkipWithError(("cannot load " QV_VST3_PATH ": " + error).c_str());
        return;
    }
    auto instance = qvvst3::Instance::Create(*module, &error);
    if (!instance) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto [id, row] : settings)
        for (const v3_param_info& i : instance->ParamInfos())
            if (i.param_id == id) instance->Set(id, static_cast<double>(row) / i.step_count);
    if (!instance->Activate(44100.0, static_cast<int32_t>(block))) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    static const qvvst3::Stereo signal = MakeSignal();
    qvvst3::Stereo out(block);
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
                benchmark::RegisterBenchmark(("vst3_" + name + "/" + std::to_string(block)).c_str(), Vst3Bench, s,
                                             block);
    }
} g_registered;

}  // namespace
