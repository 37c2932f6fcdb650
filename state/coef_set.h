// Derived integer values of one assignment, recomputed from LiveParams by the
// refreshes in params/derive.h and read by the processing stages.
#pragma once
#include <cstdint>

#include "state/shared_word.h"

namespace qv {

// Derived on whichever thread changes a value, read by the audio path: every
// field is a shared word.
struct CoefSet {
    SharedInt gateFloorGain;                   // GainQ20, gain while the gate is closed
    SharedInt gateFloorLevel;                  // sample units
    SharedInt gateThresh;                      // sample units, at least 1
    SharedU32 gateAttackStep;                  // GainQ20 per frame
    SharedU32 gateReleaseStep;                 // GainQ20 per frame
    SharedInt gateHoldFrames;                  // frames (always 882)
    SharedInt compThresh;                      // sample units, at least 1
    SharedInt compRatioFactor;                 // 1/1024 units: 1024 (1 - 1/ratio)
    SharedU32 compMinGain;                     // GainQ20, derivation only
    SharedU32 compAttackStep;                  // GainQ20 per frame
    SharedU32 compReleaseStep;                 // GainQ20 per frame
    SharedU32 limitLevel;                      // sample units
    SharedU32 normalizeLevel;                  // sample units
    SharedU32 normGainLeft;                    // Q15, 0x8000 = unity
    SharedU32 normGainRight;                   // Q15
    SharedInt outGain;                         // GainQ20, up to 0xA00000
    SharedInt outGainActive;                   // flag: 0 at exactly 0 dB
    SharedInt eqHiAlpha, eqHiBeta, eqHiGamma;  // Q27, low-pass section
    SharedInt eqLoAlpha, eqLoBeta, eqLoGamma;  // Q27, high-pass section
};

}  // namespace qv
