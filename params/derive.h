// Derivation: turning an assignment's LiveParams into the integer values the
// stages read (CoefSet), with one full refresh and partial refreshes per
// changed parameter. All integer except the key-filter design.
#pragma once
#include <cstdint>

namespace qv {

// Frames in t milliseconds at the current rate: (t * R) / 1000, 64-bit, truncated.
uint32_t FramesForMs(uint32_t ms);

// Single steps, each for one slot.
void DeriveGateFloor(int32_t slot);
void DeriveGateAttack(int32_t slot);
void DeriveGateRelease(int32_t slot);
void DeriveGateThreshold(int32_t slot);
void DeriveCompLevel(int32_t slot);
void DeriveCompAttack(int32_t slot);
void DeriveCompRelease(int32_t slot);
void DeriveLimitLevel(int32_t slot);
void DeriveNormalise(int32_t slot);
void DeriveOutput(int32_t slot);
void DeriveKeyEq(int32_t slot);

// Everything, and the processing state back to its start.
void FullRefresh(int32_t slot);

// What a change of one ParamSet slot by the host (automation, remote set)
// brings: the limiter and normaliser flags count as their values.
void RefreshAfterChange(int32_t slot, int32_t param);

// The panel's toggles of the two limiter flags (rows that differ from automation).
void RefreshAfterPkLimitToggle(int32_t slot, bool raisedFromZero);
void RefreshAfterNormalizeToggle(int32_t slot, bool switchedOn);

}  // namespace qv
