// The panel as a plug-in format shows it: inside a window of the host's, on
// the host's GUI thread, over a copy of the values of its own.
//
// The copy is an Engine that never runs (the mirror): an edit on the panel
// moves its values with the panel's links exactly as the plug-in's Engine
// would, and every value that changed is told to the format (a gesture's
// start, each value as it now stands, its end), which hands them to its
// Engine as given (formats/panel_bridge.h for CLAP, the control ports for
// LV2). What the plug-in's Engine holds comes back through Adopt: values set
// as given, never moving others and never told back as edits; only the
// controls that changed are drawn again.
//
// The window: on Linux an X11 presenter (platform/x11) shows the headless
// panel window in the host's parent window (an X window id), one X
// connection per panel, run by Tick from the host's timer and when Fd is
// readable; on Windows the panel window itself becomes a child of the
// host's window (an HWND) and the host's message loop runs it. Nothing here
// waits, starts a thread or runs a loop of its own.
//
// One thread: the one that made it (the host's GUI thread).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"

namespace qv::formats {

class HostedPanel {
public:
    // A mirror of an instance with (or without) the side-chain input, of the
    // variant the plug-in runs; `events` hears of the panel's edits.
    HostedPanel(bool sideChainPort, Variant variant, PanelEditEvents events);
    ~HostedPanel();
    HostedPanel(const HostedPanel&) = delete;
    HostedPanel& operator=(const HostedPanel&) = delete;

    // The panel's size in logical pixels (its face), and at `scale` in the
    // device pixels a window of it takes.
    static void LogicalSize(uint32_t* width, uint32_t* height);
    static void SizeAt(double scale, uint32_t* width, uint32_t* height);
    // Whether this build can show the panel in a window of the platform's
    // kind ("x11" on Linux, "win32" on Windows).
    static bool SupportsApi(const char* api);

    // --- What the plug-in's Engine holds.
    // A value by its ParamNumber, as the Engine takes it (Engine::Set's
    // values), set as given without links; the controls it shows are drawn
    // again if it changed. Unknown numbers and values out of range change
    // nothing (false).
    bool Adopt(int32_t number, int32_t value);
    // A whole state (a chunk Engine::Load takes): the panel shows it.
    bool AdoptChunk(const uint8_t* chunk, size_t bytes);
    // The meter's LEDs, in pixels (0 to 88, Engine::MeterWidth).
    void ShowMeter(uint32_t width);
    // The values the panel shows, and the panel itself (its headless or
    // Win32 window: View().Window()).
    const Engine& Mirror() const { return mirror_; }
    Panel& View() { return panel_.View(); }

    // --- The window.
    // Opens the panel inside `parent` (an X window id, or an HWND) at
    // `scale` (clamped to 1..4; on Windows, until a scale is set, the scale
    // of the parent's monitor is taken instead). False, with `why` set,
    // when the display cannot be opened or the parent is no window; opening
    // an open panel changes nothing (false).
    bool Open(uintptr_t parent, double scale, std::string* why = nullptr);
    // Takes the window and its pop-ups away; again, nothing.
    void Close();
    bool IsOpen() const;
    // A new scale: the panel is drawn again at it and its window takes the
    // new size (on Windows the window is made again at it). False for no
    // scale (0, negative, NaN).
    bool SetScale(double scale);
    double Scale() const;
    // The window's size in device pixels at the panel's scale (a new scale's
    // size at once; the window takes it at the next Tick).
    void Size(uint32_t* width, uint32_t* height) const;
    // Shows or hides the window (and its pop-ups).
    void Show(bool show);
    // Runs what waits for the panel: the X events, its messages and timers,
    // the changed pixels. False once closed or once the host's window went
    // (the panel is then closed). Nothing to do on Windows.
    bool Tick();
    // The X connection's descriptor while open (-1: none, and on Windows).
    int Fd() const;
    // The X window that shows the panel in the host's while open (an LV2
    // UI's widget); 0 while closed, and on Windows (there: View().Window()).
    unsigned long XWindow() const;

private:
    struct Window;

    Engine mirror_;
    EnginePanel panel_;
    std::unique_ptr<Window> window_;
    double scale_ = 1.0;
    [[maybe_unused]] bool scaleGiven_ = false;  // the host has set a scale (Windows; X11 takes the host's alone)
    uint32_t shownMeter_ = 0;
#if defined(_WIN32)
    bool OpenWindow(uintptr_t parent, double scale);
#endif
};

}  // namespace qv::formats
