// What the rest of the library asks of the panel. A Panel is one panel
// window over one PanelHost (panel/panel_host.h) with all that belongs to it:
// its window and kept context, the edit and drag under way, its pop-ups and
// its remembered rectangle. Several panels may be open at once, each over its
// own PanelHost, opened and closed in any order; the window procedures find
// their panel through the window's data word. What all panels share (the
// pictures, the list brush, the drag cursor, the two window classes) is made
// by the first panel and released by the last.
//
// The original host keeps exactly one panel, made at FxInit: the free
// functions at the end of this file reach it.
#pragma once
#include <cstdint>
#include <memory>

#include "panel/panel_host.h"

namespace qv {

struct PanelState;  // the panel's own files share it: panel/panel_internal.h

// How a panel waits for what follows a press.
enum class PanelMode {
    // The original host's: a value list returns its choice before the press
    // is done, click and hold are told apart by waiting up to 200 ms for the
    // button-up, the drag's ticks come from the host's drag thread (DragStep),
    // the About window and a timed notice run message loops of their own.
    kModal,
    // Run from a host's event loop (the plug-in formats' panels): no call
    // waits or runs a message loop of its own, and no thread is made. A value
    // list's choice comes back later as the panel window's kWmCommand, the
    // hold and the drag's ticks are timers of the panel window, the About
    // window closes on a press and a timed notice on a timer of its own.
    kEvents,
};

// A screen rectangle: x, y, width, height. A width of 0 means the panel has
// never been placed.
struct PanelRectangle {
    int32_t x, y, width, height;
};

class Panel {
public:
    // Takes the shared resources (the first panel makes them).
    Panel(PanelHost& host, PanelMode mode);
    // Closes the panel first; the last panel to go releases the shared
    // resources and unregisters the classes.
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    PanelHost& Host() const;
    PanelMode Mode() const;
    // Where the panel opens, and where it was when it last closed.
    PanelRectangle& Rect();

    // Open the panel on what its host shows now (`shown`: the host's id of
    // it), or bring the open panel up to date (showing another id ends what
    // was under way for the one before); a first-time panel is placed near
    // the window `nearWindow`.
    void Open(int32_t shown, uint32_t nearWindow);
    // Ends a drag, closes every pop-up and the window; nothing is left behind.
    void Close();
    // Whether a press on the close bar closes the panel (it does unless told
    // otherwise): a panel inside a host's window is closed by the host, and
    // the bar then does nothing.
    void SetCloseBarCloses(bool closes);
    // The panel window, 0 while closed. An opening stores it last, with
    // release, and it is read with acquire: another thread that finds the
    // window (the original host's drag and meter threads) also finds what the
    // opening set before it.
    uint32_t Window() const;
    bool IsOpen() const { return Window() != 0; }
    // The window's screen rectangle; false while closed.
    bool WindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) const;

    // Repaint the whole face and every control.
    void Repaint();
    // Redraw the control that shows ParamSet slot `param`.
    void RedrawParamControl(int32_t param);
    // Draw one of the buttons (Bypass, GateReverse, GateOn, CompOn) lit or dark.
    void DrawParamButton(int32_t param, int32_t lit);
    void RedrawKeyBox();
    void DrawKeyListenButton(int32_t lit);
    // The text of value box `box` (layout::BoxId) through `dc`; with restore,
    // the box's face is copied back first.
    void DrawValueBox(int32_t box, uint32_t dc, int32_t restore);
    // The face over the meter rectangle; the LEDs from width `from` to `to`.
    void RepaintMeterFace();
    void DrawMeterWidth(int32_t from, int32_t to);
    // One tick of a value drag (nothing when none runs): from the original
    // host's drag thread; an event-driven panel ticks itself.
    void DragStep();

    // The pop-ups, 0 while closed.
    bool SelectorIsOpen() const;
    void CloseSelector();
    uint32_t SelectorWindow() const;
    uint32_t SelectorList() const;
    // The list of the last find-peaks pass, shown on the panel.
    void ShowPeakList();
    void ClosePeakList();
    uint32_t PeakListWindow() const;
    uint32_t PresetWindow() const;
    // The About window: any key or mouse press closes it, and that press does
    // nothing else. A modal panel returns once it has closed.
    void ShowAbout();
    uint32_t AboutWindow() const;
    // A notice at a screen rectangle. With a duration other than -1 it is
    // shown for that many milliseconds and then closed: a modal panel waits
    // for it (or until the awaited message, 0: none, arrives), an event-driven
    // one returns at once and a timer closes it (`awaited` is not used). With
    // -1 it stays. A new notice replaces the one before.
    void ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms,
                    uint32_t awaited);
    // The same, 160 x 60 and centred on the panel.
    void ShowPanelNotice(const char* text, int32_t ms);
    void CloseNotice();
    uint32_t NoticeWindow() const;

    // What the panel's own files work on.
    PanelState& State() { return *state_; }

private:
    std::unique_ptr<PanelState> state_;
};

// Vertical grey bands from (r, g, b) down to `bottom`, darker by a 64th of the
// largest component per band.
void GradientFill(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t limit, int32_t r,
                  int32_t g, int32_t b);
// Dispatches this thread's messages for up to `ms` milliseconds; returns 1 as
// soon as message `awaited` arrives (taken, not dispatched), 0 when the time
// is up. A quit message met on the way is posted again and ends the wait.
int32_t TimedWait(int32_t ms, uint32_t awaited);

// --- The original host's one panel, modal. ---

// Made over `host` at FxInit, with the shared resources; gone at Shutdown
// (after every window of the two classes is gone, so that a library loaded
// again can register them anew).
void PanelInitResources(PanelHost& host);
void PanelReleaseResources();
// The one panel; only between the two calls above.
Panel& OriginalPanel();

// Each of these is that panel's call of the same name; with no panel made
// they do nothing (and the queries answer closed).
uint32_t PanelWindow();
inline bool PanelIsOpen() { return PanelWindow() != 0; }
PanelRectangle& PanelRect();
void OpenPanel(int32_t shown, uint32_t nearWindow);
void ClosePanel();
void RepaintPanel();
void RedrawParamControl(int32_t param);
void DrawParamButton(int32_t param, int32_t lit);
void RedrawKeyBox();
void DrawKeyListenButton(int32_t lit);
void RepaintMeterFace();
void DrawMeterWidth(int32_t from, int32_t to);
bool PanelWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height);
bool SelectorIsOpen();
void CloseSelector();
void ShowPeakList();
void ClosePeakList();
uint32_t PeakListWindow();
uint32_t SelectorWindow();
uint32_t SelectorList();
uint32_t PresetWindow();
void DragStep();
void DrawValueBox(int32_t box, uint32_t dc, int32_t restore);
void ShowAbout();
void ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms, uint32_t awaited);
void ShowPanelNotice(const char* text, int32_t ms);  // e.g. "Preferences Have Been Cleared", 800 ms
void CloseNotice();
uint32_t NoticeWindow();

}  // namespace qv
