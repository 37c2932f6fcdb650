// The panel window is not built yet: until it is, the panel is never open, so
// every request that needs an open panel finds none and does nothing, and the
// callers keep their calls in place for when the window arrives.
#include "panel/panel.h"

namespace qv {

PanelRectangle g_panelRect;

bool PanelIsOpen() { return false; }
void OpenPanel(int32_t, uint32_t) {}
void ClosePanel() {}
void RepaintPanel() {}
void RedrawParamControl(int32_t) {}
void DrawParamButton(int32_t, int32_t) {}
void RedrawKeyBox() {}
void DrawKeyListenButton(int32_t) {}
void RepaintMeterFace() {}
void DrawMeterWidth(int32_t, int32_t) {}
bool PanelWindowRect(int32_t*, int32_t*, int32_t*, int32_t*) { return false; }
bool SelectorIsOpen() { return false; }
void CloseSelector() {}
void AutoTrack(int32_t, int32_t) {}
void PanelInitResources() {}
void PanelReleaseResources() {}

}  // namespace qv
