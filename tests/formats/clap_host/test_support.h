// What the CLAP host's tests share: the module under test (loaded once by
// main from --plugin), the paths main was given, the parameter ids the
// plug-in publishes, and test material.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clap_host.h"

namespace qvclap::test {

const Module& Loaded();
// `quorvanel` (--tool), "" when not given.
const std::string& ToolPath();
// A folder for renders another platform's run compares (--dump), "" when none.
const std::string& DumpDir();

constexpr const char* kId = "org.parlin.quorvanel";
constexpr const char* kLowLatencyId = "org.parlin.quorvanel.lowlatency";
constexpr uint32_t kLatency = 2023;

// The parameter ids the plug-in publishes.
enum : clap_id {
    kBypass = 0,
    kGateAttack = 1,
    kGateRelease = 2,
    kGateFloor = 3,
    kGateThreshold = 4,
    kGateReverse = 5,
    kGateOn = 6,
    kCompAttack = 7,
    kCompRelease = 8,
    kCompRatio = 9,
    kCompThreshold = 10,
    kCompOn = 11,
    kKeyEqHi = 12,
    kKeyEqLo = 13,
    kKeyEqHiOn = 14,
    kKeyEqLoOn = 15,
    kOutLevel = 17,
    kPkLimitOn = 18,
    kPkLimit = 19,
    kNormalizeOn = 20,
    kNormalize = 21,
    kKeySource = 5816,
    kKeyListen = 5830,
    kGainReduction = 9000,
};

// A new instance, created and initialised.
std::unique_ptr<Instance> NewInstance();

// The value a text names, by the plug-in's own text_to_value.
double ValueOf(Instance& inst, clap_id id, const char* text);
// Values set through params.flush, each by its text (links apply).
void SetByText(Instance& inst, const std::vector<std::pair<clap_id, const char*>>& values);
// The chain on: gate, compressor, limiter with normalise.
void SetChain(Instance& inst);

using qvhost::Material;
using qvhost::Word;

}  // namespace qvclap::test
