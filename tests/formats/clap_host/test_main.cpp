// The CLAP host's tests: main loads the module named by --plugin once, and
// the shared helpers of test_support.h.
//   quorvanel_clap_tests --plugin PATH.clap [--tool quorvanel] [--dump DIR] [gtest flags]
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace qvclap::test {

namespace {
std::unique_ptr<Module> g_module;
std::string g_tool, g_dump;
}  // namespace

const Module& Loaded() { return *g_module; }
const std::string& ToolPath() { return g_tool; }
const std::string& DumpDir() { return g_dump; }

std::unique_ptr<Instance> NewInstance() { return Instance::Create(*g_module, kId); }

double ValueOf(Instance& inst, clap_id id, const char* text) {
    double v = -1;
    if (!inst.Params()->text_to_value(inst.Plugin(), id, text, &v))
        ADD_FAILURE() << "text_to_value(" << id << ", \"" << text << "\") refused";
    return v;
}

void SetByText(Instance& inst, const std::vector<std::pair<clap_id, const char*>>& values) {
    std::vector<ParamChange> changes;
    for (const auto& [id, text] : values) changes.push_back({0, id, ValueOf(inst, id, text)});
    inst.Flush(changes);
}

void SetChain(Instance& inst) {
    SetByText(inst, {{kGateOn, "On"},
                     {kGateThreshold, "-45"},
                     {kGateFloor, "-30"},
                     {kGateAttack, ".005"},
                     {kCompOn, "On"},
                     {kCompThreshold, "-24"},
                     {kCompRatio, "4"},
                     {kNormalize, "98%"}});
}

Stereo Material(size_t frames, uint32_t rate, uint64_t seed) {
    Stereo s(frames);
    Random rng(seed);
    const double twoPi = 6.283185307179586;
    const size_t segment = rate / 5 + 1;
    for (size_t start = 0; start < frames; start += segment) {
        const size_t end = std::min(frames, start + segment);
        const uint32_t kind = rng.Next() % 5;
        const double level = std::pow(10.0, -static_cast<double>(rng.Between(0, 50)) / 20.0);
        const double freq = rng.Between(60, 4000);
        for (size_t i = start; i < end; ++i) {
            const double t = static_cast<double>(i - start) / rate;
            double l = 0, r = 0;
            switch (kind) {
                case 0: break;  // silence
                case 1:         // quiet noise
                    l = 0.001 * rng.Unit();
                    r = 0.001 * rng.Unit();
                    break;
                case 2:  // a tone burst with an edge
                    l = level * std::sin(twoPi * freq * t) * std::min(1.0, t * 200);
                    r = level * std::sin(twoPi * freq * t + 0.7) * std::min(1.0, t * 200);
                    break;
                case 3:  // loud: tone and noise with peaks near full scale
                    l = 0.7 * std::sin(twoPi * freq * t) + 0.29 * rng.Unit();
                    r = 0.6 * std::sin(twoPi * freq * 1.01 * t) + 0.39 * rng.Unit();
                    break;
                default:  // decaying hits
                    const double e = std::exp(-static_cast<double>((i - start) % (rate / 8 + 1)) * 40.0 / rate);
                    l = level * e * rng.Unit();
                    r = level * e * rng.Unit();
                    break;
            }
            s.ch[0][i] = static_cast<float>(l);
            s.ch[1][i] = static_cast<float>(r);
        }
    }
    return s;
}

}  // namespace qvclap::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string plugin;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--plugin") == 0 && more)
            plugin = argv[++i];
        else if (std::strcmp(argv[i], "--tool") == 0 && more)
            qvclap::test::g_tool = argv[++i];
        else if (std::strcmp(argv[i], "--dump") == 0 && more)
            qvclap::test::g_dump = argv[++i];
        else {
            std::fprintf(stderr, "unknown argument %s\nusage: %s --plugin PATH.clap [--tool quorvanel] [--dump DIR]\n",
                         argv[i], argv[0]);
            return 2;
        }
    }
    // Listing the tests (CTest's discovery) needs no plug-in.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (plugin.empty()) {
        std::fprintf(stderr, "usage: %s --plugin PATH.clap [--tool quorvanel] [--dump DIR]\n", argv[0]);
        return 2;
    }
    std::string error;
    qvclap::test::g_module = qvclap::Module::Load(plugin, &error);
    if (!qvclap::test::g_module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int rc = RUN_ALL_TESTS();
    qvclap::test::g_module.reset();
    return rc;
}
