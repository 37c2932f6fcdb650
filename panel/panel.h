// What the rest of the library asks of the panel window. The window itself
// (opening, painting, editing) lives in panel/; callers only use these. The
// panel shows one instance through its PanelHost (panel/panel_host.h).
#pragma once
#include <cstdint>

#include "panel/panel_host.h"
#include "state/shared_word.h"

namespace qv {

// The panel window's handle, 0 while closed: the panel writes it as it
// opens and closes, every thread may read it. An opening stores it last,
// with release, and it is read with acquire: a worker that finds the window
// (the drag thread's tick, the meter's LEDs) also finds what the opening set
// before it.
extern SharedU32 g_panelWindow;
inline uint32_t PanelWindow() { return g_panelWindow.LoadAcquire(); }
inline bool PanelIsOpen() { return PanelWindow() != 0; }

// Remembered screen rectangle of the panel: x, y, width, height. A width of
// 0 means the panel has never been placed. Loaded from the preferences.
struct PanelRectangle {
    int32_t x, y, width, height;
};
extern PanelRectangle g_panelRect;

// Open the panel on what its host shows now (`shown`: the host's id of it),
// or bring the open panel up to date (showing another id ends what was under
// way for the one before); a first-time panel is placed near the window `near`.
void OpenPanel(int32_t shown, uint32_t nearWindow);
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

// The peak list window: the list of the last find-peaks pass, shown on the
// panel; closed with the panel, or by the user.
void ShowPeakList();
void ClosePeakList();
uint32_t PeakListWindow();  // 0 while closed
// The selector pop-up and its list box, 0 while closed.
uint32_t SelectorWindow();
uint32_t SelectorList();
// The preset list window, 0 while closed.
uint32_t PresetWindow();

// One tick of a value drag, from the drag thread (nothing when no drag runs).
void DragStep();

// Window classes and drawing resources, made at FxInit and released at Shutdown
// (after every window of the two classes is gone, so that a library loaded
// again can register them anew); the panel shows what `host` shows it.
void PanelInitResources(PanelHost& host);
void PanelReleaseResources();

// Draws the text of value box `box` (layout::BoxId) for the shown assignment
// through `dc`; with restore, the box's face is copied back first.
void DrawValueBox(int32_t box, uint32_t dc, int32_t restore);

// The About window: returns when it has closed (any key or mouse press
// closes it, and that press does nothing else).
void ShowAbout();
// A notice window at a screen rectangle. With a duration other than -1 it is
// shown for that many milliseconds, or until the awaited message (0: none)
// arrives, and then closed; with -1 it stays and this returns at once. A new
// notice replaces the one before.
void ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms, uint32_t awaited);
// The same, 160 x 60 and centred on the panel (e.g. "Preferences Have Been Cleared", 800 ms).
void ShowPanelNotice(const char* text, int32_t ms);
void CloseNotice();
// The notice window now shown, 0 when none.
uint32_t NoticeWindow();
// Vertical grey bands from (r, g, b) down to `bottom`, darker by a 64th of the
// largest component per band.
void GradientFill(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t limit, int32_t r,
                  int32_t g, int32_t b);
// Dispatches this thread's messages for up to `ms` milliseconds; returns 1 as
// soon as message `awaited` arrives (taken, not dispatched), 0 when the time
// is up. A quit message met on the way is posted again and ends the wait.
int32_t TimedWait(int32_t ms, uint32_t awaited);

}  // namespace qv
