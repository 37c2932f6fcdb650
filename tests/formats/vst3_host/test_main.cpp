// The VST3 host's tests: main loads the bundle named by --plugin once, and
// the shared helpers of test_support.h.
//   quorvanel_vst3_tests --plugin quorvanel.vst3 [--tool quorvanel] [--dump DIR] [gtest flags]
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace qvvst3::test {

namespace {
// Filled by main before the tests run and emptied after them; Loaded and NewInstance dereference
// it, so they are for use in between.
std::unique_ptr<Module> g_module;
std::string g_tool, g_dump;
}  // namespace

const Module& Loaded() { return *g_module; }
const std::string& ToolPath() { return g_tool; }
const std::string& DumpDir() { return g_dump; }

// A failed creation marks the test as failed but does not stop it: the caller gets null and must
// check before use.
std::unique_ptr<Instance> NewInstance(const std::string& which) {
    std::string error;
    auto inst = Instance::Create(*g_module, &error, which);
    if (!inst) ADD_FAILURE() << "no instance: " << error;
    return inst;
}

// Looks up the parameter's step count, the highest row, and divides: row 5 of kCompRatio is 5 / 20
// = 0.25, row 20 is 1. The cast keeps the division from being an integer one.
double Norm(uint32_t id, int32_t row) {
    static const std::pair<uint32_t, int32_t> kSteps[] = {
        {kBypass, 1},      {kGateOn, 1},          {kGateReverse, 1}, {kGateAttack, 120}, {kGateRelease, 73},
        {kGateFloor, 320}, {kGateThreshold, 320}, {kCompOn, 1},      {kCompAttack, 120}, {kCompRelease, 73},
        {kCompRatio, 20},  {kCompThreshold, 320}, {kKeySource, 1},   {kKeyEqHi, 243},    {kKeyEqHiOn, 1},
        {kKeyEqLo, 243},   {kKeyEqLoOn, 1},       {kKeyListen, 1},   {kOutLevel, 400},   {kPkLimit, 100},
        {kPkLimitOn, 1},   {kNormalize, 100},     {kNormalizeOn, 1},
    };
    for (const auto& [i, steps] : kSteps)
        if (i == id) return static_cast<double>(row) / steps;
    // An id missing from the table fails the test and yields 0, so a new parameter needs its step
    // count added above.
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// The controller signals unreadable text with NaN; that fails the test, and the NaN is still
// returned.
double ValueOf(Instance& inst, uint32_t id, const char* text) {
    const double v = inst.ValueOfText(id, text);
    if (std::isnan(v)) ADD_FAILURE() << "the controller reads no value of " << id << " from \"" << text << "\"";
    return v;
}

void SetByText(Instance& inst, const std::vector<std::pair<uint32_t, const char*>>& values) {
    // In list order, each text converted just before its own set, after the earlier ones were
    // made.
    for (const auto& [id, text] : values) inst.Set(id, ValueOf(inst, id, text));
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

}  // namespace qvvst3::test

int main(int argc, char** argv) {
    // Runs first because it removes the gtest flags from argv; the loop below rejects whatever it
    // does not know.
    testing::InitGoogleTest(&argc, argv);
    std::string plugin;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, falls through to the usage error.
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--plugin") == 0 && more)
            plugin = argv[++i];
        else if (std::strcmp(argv[i], "--tool") == 0 && more)
            qvvst3::test::g_tool = argv[++i];
        else if (std::strcmp(argv[i], "--dump") == 0 && more)
            qvvst3::test::g_dump = argv[++i];
        else {
            std::fprintf(stderr,
                         "unknown argument %s\nusage: %s --plugin quorvanel.vst3 [--tool quorvanel] [--dump DIR]\n",
                         argv[i], argv[0]);
            return 2;
        }
    }
    // Listing the tests (CTest's discovery) needs no plug-in.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (plugin.empty()) {
        std::fprintf(stderr, "usage: %s --plugin quorvanel.vst3 [--tool quorvanel] [--dump DIR]\n", argv[0]);
        return 2;
    }
    std::string error;
    qvvst3::test::g_module = qvvst3::Module::Load(plugin, &error);
    // Exit code 1 for a bundle that does not load, 2 for wrong arguments.
    if (!qvvst3::test::g_module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int rc = RUN_ALL_TESTS();
    // Released while main still runs, not left to the destruction of globals at exit.
    qvvst3::test::g_module.reset();
    return rc;
}
