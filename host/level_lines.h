// Level lines: while a level box is stepped or dragged, its level is drawn as
// a pair of XOR lines around the centre line of the channel's waveform in the
// host's two views. Drawing a line again removes it.
#pragma once
#include <cstdint>

namespace qv {

// The white XOR pen the lines are drawn with, made at FxInit and deleted at Shutdown.
void MakeLevelLinePen();
void DeleteLevelLinePen();
// Draws the lines of the level value `param` (GateFloor, GateThreshold,
// CompThreshold, PkLimit, Normalize) of the panel's assignment, removing the
// ones drawn before. The first call of an edit asks the host for its views.
void DrawLevelLinesOf(int32_t param);
// Removes the lines of view B only.
void EraseLevelLinesOfViewB();
// Removes all lines and ends the showing.
void TakeLevelLinesAway();
// 1 while lines are showing.
int32_t LevelLinesShowing();

}  // namespace qv
