// What the rest of the library asks of the panel window. The window itself
// (opening, painting, editing) lives in panel/; callers only use these.
#pragma once
#include <cstdint>

namespace qv {

// Remembered screen rectangle of the panel: x, y, width, height. A width of
// 0 means the panel has never been placed. Loaded from the preferences.
struct PanelRectangle {
    int32_t x, y, width, height;
};
extern PanelRectangle g_panelRect;

bool PanelIsOpen();
// Open the panel on a slot, or bring the open panel up to date; a first-time
// panel is placed near the window `near`.
void OpenPanel(int32_t slot, uint32_t nearWindow);
void ClosePanel();
// Repaint the whole face and every control of the shown assignment.
void RepaintPanel();
// Redraw the control that shows ParamSet slot `param` of the shown assignment.
void RedrawParamControl(int32_t param);
// Draw one of the buttons (Bypass, GateReverse, GateOn, CompOn) lit or dark.
void DrawParamButton(int32_t param, int32_t lit);
void RedrawKeyBox();
void DrawKeyListenButton(int32_t lit);
// Repaint the panel face over the meter rectangle.
void RepaintMeterFace();
// Redraw the meter LEDs from width `from` to width `to` (pixels).
void DrawMeterWidth(int32_t from, int32_t to);
// The panel window's current screen rectangle; false when the panel is closed.
bool PanelWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height);
// The assignment selector list.
bool SelectorIsOpen();
void CloseSelector();
// Follow the host's channel selection (automatic tracking).
void AutoTrack(int32_t hostChannel, int32_t mixerNumber);

// Window classes and drawing resources, made at FxInit and released at Shutdown.
void PanelInitResources();
void PanelReleaseResources();

}  // namespace qv
