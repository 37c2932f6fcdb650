// What a presenter needs of the headless backend. A presenter (platform/x11)
// shows a top-level window of ours, with every window it owns and every child
// of those, in windows of a real window system: it sets the scale they are
// drawn at, takes the pixels that drawing changed, lists the windows to show,
// runs their messages, and carries the cursor calls out. Everything here is
// called on the thread that owns the windows, unless said otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pl::present {

// --- Scale: device pixels per logical pixel. Drawing calls take logical
// coordinates and draw at the window's scale (fills, lines, text with the font
// at that scale, pictures drawn at that scale); a window's surface is its
// client area at that scale.
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 4.0;
// A scale as a window takes it: within kMinScale..kMaxScale; 0, a negative
// scale and NaN are no scale at all and give 1, infinity gives kMaxScale.
double ClampScale(double scale);
// A logical length or coordinate at a scale, in device pixels (what a host is
// told the window's size is before the window exists).
int32_t Scaled(int32_t logical, double scale);
// Sets the scale of w, of its children and of the windows it owns (all of
// them, at any depth) and has them painted again; false for no window.
bool SetWindowScale(Wnd w, double scale);
double WindowScale(Wnd w);  // 0 for no window

// --- Windows.
struct WindowInfo {
    Wnd wnd;
    Wnd owner;     // the owner, or the parent of a child window
    bool child;    // a child window: drawn inside its parent
    bool visible;  // its own visible bit
    uint32_t style, exStyle, classStyle;
    Rect rect;       // the window's screen rectangle, frame included (logical)
    int32_t frame;   // frame width on each side (logical)
    Point client;    // the client area's top left on the screen (logical)
    int32_t width;   // the surface, in device pixels
    int32_t height;  //
    double scale;
    std::string className;
};
bool Info(Wnd w, WindowInfo* out);
// `top` first, then every window in its family (owned by it or a child of
// it, at any depth), in the order they were made; empty when top is no window.
std::vector<WindowInfo> Family(Wnd top);
// The calling thread's windows that have no owner and are no child.
std::vector<Wnd> ThreadTopLevels();
// A count that grows whenever a window is made, destroyed, shown, hidden,
// moved or scaled (any window, any thread): unchanged, the family is too.
uint64_t Changes();

// --- Surfaces.
// The device rectangles of w's surface that drawing changed since the last
// take (a few, merged); any thread.
std::vector<Rect> TakeDirty(Wnd w);
// Copies a device rectangle of w's surface (0x00RRGGBB, rows top down) into
// dst with `stride` pixels per row; false when w is no window or the
// rectangle is not inside the surface. Any thread.
bool CopyPixels(Wnd w, const Rect& device, uint32_t* dst, int32_t stride);

// --- Messages: dispatches the calling thread's posted messages, then its
// paints, for the windows of top's family only (the others stay queued), at
// most `budget` of them; returns how many.
int32_t Pump(Wnd top, int32_t budget);

// --- Menus. A presented family's menus are windows of their own (class
// "#32768"): TrackPopupMenu returns at once (platform.h) and the menu window
// takes the mouse and keys; the presenter shows it and sends it kWmCancelMode
// when the user presses outside it.
bool SetPresented(Wnd top, bool on);
bool IsMenuWindow(Wnd w);
// The client rectangle (logical) of the menu window's item with command id.
bool MenuItemRect(Wnd menu, uint32_t id, Rect* r);

// --- The desktop's pointer, as the layer's cursor calls left it. Any thread.
struct Desktop {
    Cursor shape;       // the shape SetCursor set, 0 before any
    int32_t showCount;  // shown at 0 and above
    bool clipped;       // confined to `clip` (screen, logical)
    Rect clip;
    uint32_t warps;  // how many times SetCursorPos moved the cursor
    Point warp;      // where the last of them put it (screen, logical)
};
Desktop DesktopNow();
// The window that asked for a leave notice, 0 for none; Take... ends the
// request when it is w's (the notice is then the presenter's to post).
Wnd LeaveTracked();
bool TakeLeaveTracking(Wnd w);
// The user's pointer is at a screen point (logical); kept in a confinement.
void PointerAt(int32_t x, int32_t y);
void ShiftKey(bool down);

// A cursor's picture at the size drawn nearest the scale: `shape` holds one
// entry per pixel, rows top down: 0 clear, 1 white, 2 black, 3 the screen
// inverted. False for the arrow and for no cursor.
struct CursorPicture {
    int32_t width, height, hotX, hotY;
    std::vector<uint8_t> shape;
};
bool CursorPictureOf(Cursor c, double scale, CursorPicture* out);
bool IsArrow(Cursor c);

}  // namespace pl::present
