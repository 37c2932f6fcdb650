// The parameter set of an assignment: 22 label-table indexes or flags. The
// slot number is the ParamNumber the host sees, so the order is fixed. What
// each value is (range, default, texts, where it is saved and shown) is
// described in params/descriptors.h.
#pragma once
#include <cstdint>

#include "state/shared_word.h"

namespace qv {

enum ParamSlot : int32_t {
    Bypass = 0,
    GateAttack = 1,
    GateRelease = 2,
    GateFloor = 3,
    GateThreshold = 4,
    GateReverse = 5,
    GateOn = 6,
    CompAttack = 7,
    CompRelease = 8,
    CompRatio = 9,
    CompThreshold = 10,
    CompOn = 11,
    KeyEqHi = 12,
    KeyEqLo = 13,
    KeyEqHiOn = 14,
    KeyEqLoOn = 15,
    KeySend = 16,
    OutLevel = 17,
    PkLimitOn = 18,
    PkLimit = 19,
    NormalizeOn = 20,
    Normalize = 21,
};

constexpr int32_t kParamCount = 22;
constexpr int32_t kParamKeySource = 5816;  // ParamNumber of KeySource (outside the set)
constexpr int32_t kParamKeyListen = 5830;  // ParamNumber of KeyListen (outside the set)

// The values are read by the audio path while the host, the panel and the
// drag thread change them: every one is a shared word.
struct ParamSet {
    SharedInt v[kParamCount];
};

}  // namespace qv
