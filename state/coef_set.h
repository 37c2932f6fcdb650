// Derived integer values of one assignment, recomputed from LiveParams by the
// refreshes in params/derive.h and read by the processing stages.
#pragma once
#include <cstdint>

namespace qv {

struct CoefSet {
    int32_t gateFloorGain;     // GainQ20, gain while the gate is closed
    int32_t gateFloorLevel;    // sample units
    int32_t gateThresh;        // sample units, at least 1
    uint32_t gateAttackStep;   // GainQ20 per frame
    uint32_t gateReleaseStep;  // GainQ20 per frame
    int32_t gateHoldFrames;    // frames (always 882)
    int32_t compThresh;        // sample units, at least 1
    int32_t compRatioFactor;   // 1/1024 units: 1024 (1 - 1/ratio)
    uint32_t compMinGain;      // GainQ20, derivation only
    uint32_t compAttackStep;   // GainQ20 per frame
    uint32_t compReleaseStep;  // GainQ20 per frame
    uint32_t limitLevel;       // sample units
    uint32_t normalizeLevel;   // sample units
    uint32_t normGainLeft;     // Q15, 0x8000 = unity
    uint32_t normGainRight;    // Q15
    int32_t outGain;           // GainQ20, up to 0xA00000
    int32_t outGainActive;     // flag: 0 at exactly 0 dB
    int32_t eqHiAlpha, eqHiBeta, eqHiGamma;  // Q27, low-pass section
    int32_t eqLoAlpha, eqLoBeta, eqLoGamma;  // Q27, high-pass section
};

}  // namespace qv
