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
