// The parameter set of an assignment: 22 label-table indexes or flags. The
// slot number is the ParamNumber the host sees, so the order is fixed.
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
constexpr int32_t kKeySourceMax = 74;

// The values are read by the audio path while the host, the panel and the
// drag thread change them: every one is a shared word.
struct ParamSet {
    SharedInt v[kParamCount];
};

// Highest value of each slot (every slot starts at 0).
inline constexpr int32_t kParamMax[kParamCount] = {
    1, 120, 73, 320, 320, 1, 1, 120, 73, 20, 320, 1, 243, 243, 1, 1, 2, 400, 1, 100, 1, 100,
};

inline constexpr ParamSet kDefaultParams = {{
    0, 0, 48, 0, 320, 0, 0, 0, 48, 3, 320, 0, 193, 13, 0, 0, 0, 320, 0, 100, 0, 98,
}};

inline bool ParamInRange(int32_t slot, int32_t value) {
    return slot >= 0 && slot < kParamCount && value >= 0 && value <= kParamMax[slot];
}

inline int32_t ClampParam(int32_t slot, int32_t value) {
    if (value < 0) return 0;
    if (value > kParamMax[slot]) return kParamMax[slot];
    return value;
}

}  // namespace qv
