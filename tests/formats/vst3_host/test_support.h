// What the VST3 host's tests share: the module under test (loaded once by
// main from --plugin), the paths main was given, the parameter ids the
// plug-in publishes, and test material.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "vst3_host.h"

namespace qvvst3::test {

using qvhost::AllNormal;
using qvhost::FirstDifference;
using qvhost::Material;
using qvhost::NonZero;
using qvhost::Word;

const Module& Loaded();
// `quorvanel` (--tool), "" when not given.
const std::string& ToolPath();
// A folder for renders another platform's run compares (--dump), "" when none.
const std::string& DumpDir();

constexpr uint32_t kLatency = 2023;
// The low-latency plug-in's processor class (Module::ProcessorClass) and latency.
constexpr const char* kLowLatencyClass = "6AEA3A7B7622440CACA9E666EBB2D979";
constexpr uint32_t kLowLatency = 255;

// The parameter ids the plug-in publishes (those of the CLAP plug-in).
enum : uint32_t {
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

// A new instance, created, initialized and its controller connected: of the
// standard plug-in, or of the processor class `which`.
std::unique_ptr<Instance> NewInstance(const std::string& which = "");

// A row of a parameter as its normalized value (row / step count).
double Norm(uint32_t id, int32_t row);
// The normalized value a text names, by the controller.
double ValueOf(Instance& inst, uint32_t id, const char* text);
// Values set as a host's controls set them, each by its text (links apply).
void SetByText(Instance& inst, const std::vector<std::pair<uint32_t, const char*>>& values);
// The chain on: gate, compressor, limiter with normalise.
void SetChain(Instance& inst);

}  // namespace qvvst3::test
