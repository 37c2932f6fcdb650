// Scripted input on the headless panel: serving messages, clicks, the drag
// under way, and one short editing session with the mouse. The panel tests
// use them, and the command-line tool draws its edited panel picture with the
// same session (it links panel_session.cpp); nothing here needs the test
// framework or the test host.
#pragma once
#include <cstdint>

namespace qvtest {

// Serves this thread's messages for `ms` milliseconds.
void PumpFor(uint32_t ms);
// True while a value drag runs on the panel; a condition for PumpUntil.
bool Dragging(void* = nullptr);
// A left click (button down and up) at (x, y) of the original host's open
// panel, or of the panel window `window`, and the 30 ms of messages that
// carry it out.
void Click(int32_t x, int32_t y);
void Click(uint32_t window, int32_t x, int32_t y);
// A right button press at (x, y) of the open panel, and 20 ms of messages.
void RightClick(int32_t x, int32_t y);

// The editing session, in its order: Gate Thrsh three steps down; Comp Ratio
// 10 and Out Level 290 picked from their lists; Comp Attack dragged up by 25;
// Gate On pressed; Eq Hi switched with a right click.
enum class SessionStep {
    kThresholdStepped,
    kRatioChosen,
    kOutLevelChosen,
    kAttackDragged,
    kGateOnPressed,
    kEqHiSwitched
};
// Runs the session on the open panel, calling `after` (when given) after each
// step. The drag waits on the panel, not on the clock: it is let go once the
// value has risen by 25 (or reached its highest), so every run ends with the
// same values. False, with the steps after it left out, when the drag did
// not start or not reach its value within 2 seconds each.
bool EditSession(void (*after)(SessionStep step, void* arg) = nullptr, void* arg = nullptr);

}  // namespace qvtest
