// The original host's one panel: made modal over its PanelHost at FxInit,
// gone at Shutdown, and reached through the free functions of panel/panel.h.
// The pointer is set before the host's worker threads start and cleared
// after they have stopped, so those threads read it without a lock.
#include "panel/panel.h"

namespace qv {

namespace {
Panel* g_original = nullptr;
}  // namespace

void PanelInitResources(PanelHost& host) {
    delete g_original;
    g_original = new Panel(host, PanelMode::kModal);
}

void PanelReleaseResources() {
    delete g_original;
    g_original = nullptr;
}

Panel& OriginalPanel() { return *g_original; }

uint32_t PanelWindow() { return g_original ? g_original->Window() : 0; }

PanelRectangle& PanelRect() {
    // Before FxInit and after Shutdown a rectangle that no panel uses.
    static PanelRectangle unused;
    return g_original ? g_original->Rect() : unused;
}

void OpenPanel(int32_t shown, uint32_t nearWindow) {
    if (g_original) g_original->Open(shown, nearWindow);
}
void ClosePanel() {
    if (g_original) g_original->Close();
}
void RepaintPanel() {
    if (g_original) g_original->Repaint();
}
void RedrawParamControl(int32_t param) {
    if (g_original) g_original->RedrawParamControl(param);
}
void DrawParamButton(int32_t param, int32_t lit) {
    if (g_original) g_original->DrawParamButton(param, lit);
}
void RedrawKeyBox() {
    if (g_original) g_original->RedrawKeyBox();
}
void DrawKeyListenButton(int32_t lit) {
    if (g_original) g_original->DrawKeyListenButton(lit);
}
void RepaintMeterFace() {
    if (g_original) g_original->RepaintMeterFace();
}
void DrawMeterWidth(int32_t from, int32_t to) {
    if (g_original) g_original->DrawMeterWidth(from, to);
}
bool PanelWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    return g_original && g_original->WindowRect(left, top, width, height);
}
bool SelectorIsOpen() { return g_original && g_original->SelectorIsOpen(); }
void CloseSelector() {
    if (g_original) g_original->CloseSelector();
}
void ShowPeakList() {
    if (g_original) g_original->ShowPeakList();
}
void ClosePeakList() {
    if (g_original) g_original->ClosePeakList();
}
uint32_t PeakListWindow() { return g_original ? g_original->PeakListWindow() : 0; }
uint32_t SelectorWindow() { return g_original ? g_original->SelectorWindow() : 0; }
uint32_t SelectorList() { return g_original ? g_original->SelectorList() : 0; }
uint32_t PresetWindow() { return g_original ? g_original->PresetWindow() : 0; }
void DragStep() {
    if (g_original) g_original->DragStep();
}
void DrawValueBox(int32_t box, uint32_t dc, int32_t restore) {
    if (g_original) g_original->DrawValueBox(box, dc, restore);
}
void ShowAbout() {
    if (g_original) g_original->ShowAbout();
}
void ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms, uint32_t awaited) {
    if (g_original) g_original->ShowNotice(text, x, y, width, height, ms, awaited);
}
void ShowPanelNotice(const char* text, int32_t ms) {
    if (g_original) g_original->ShowPanelNotice(text, ms);
}
void CloseNotice() {
    if (g_original) g_original->CloseNotice();
}
uint32_t NoticeWindow() { return g_original ? g_original->NoticeWindow() : 0; }

}  // namespace qv
