// Shared inside the headless backend only: the one backend lock, window
// surfaces, and the hand-over between the window table (windows.cpp) and
// the drawing layer (draw.cpp, text.cpp).
#pragma once
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pl::detail {

// Every call into the window table and every drawing call holds this lock
// (recursive: a drawing call may look a window up).
std::recursive_mutex& Lock();

// A logical coordinate at a scale, in device pixels: the edge nearest to
// v * scale (halves up), so that rectangles that meet at 1 still meet at any
// scale. At 1 it is v itself.
inline int32_t Scaled(int32_t v, double scale) {
    if (scale == 1.0) return v;
    double d = std::floor(static_cast<double>(v) * scale + 0.5);
    return static_cast<int32_t>(d < -2147483648.0 ? -2147483648.0 : (d > 2147483647.0 ? 2147483647.0 : d));
}
inline Rect ScaledRect(const Rect& r, double scale) {
    return Rect{Scaled(r.left, scale), Scaled(r.top, scale), Scaled(r.right, scale), Scaled(r.bottom, scale)};
}

// 32-bit pixels 0x00RRGGBB, rows top down. A window's surface is its client
// area at the window's scale (device pixels); what drawing changes on it is
// kept as a few rectangles until a presenter takes them.
struct Surface {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    double scale = 1;          // device pixels per logical pixel
    bool tracksDirty = false;  // a window's surface
    std::vector<Rect> dirty;   // device rectangles changed and not yet taken
    void Resize(int32_t nw, int32_t nh, uint32_t fill);
    uint32_t* At(int32_t x, int32_t y) {
        return &px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
    // Adds a device rectangle (clipped to the surface) to the changed ones.
    void MarkDirty(Rect r);
};

inline uint32_t ToPixel(Color c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline Color ToColor(uint32_t px) { return ((px >> 16) & 0xFF) | (px & 0xFF00) | ((px & 0xFF) << 16); }

// With Lock() held. Null for a window that does not exist.
Surface* WindowSurface(Wnd w);
uint32_t WindowClassStyle(Wnd w);
Brush WindowBackground(Wnd w);
Dc WindowOwnDc(Wnd w);
void SetWindowOwnDc(Wnd w, Dc dc);
// Takes the window's invalid rectangle and erase flag and validates it;
// false when nothing was invalid.
bool TakeInvalid(Wnd w, Rect* r, bool* erase);

// Drawing side, with Lock() held: a window is going away, so its contexts
// stop drawing (the own context is deleted).
void ForgetWindowContexts(Wnd w);
// The colour a brush fills with; false for no brush or the null brush.
bool BrushColor(Brush b, uint32_t* px);
// Makes a bitmap object from decoded pixels.
Bitmap MakeBitmap(int32_t w, int32_t h, std::vector<uint32_t> px);

// Text through FreeType, with Lock() held. A font is a face file and a pixel
// size; the glyph coverage is blended over the surface in the text colour.
struct FontSpec {
    int32_t height;  // as CreateFont takes it
    int32_t weight;
    bool valid;
};
void* OpenFace(const FontSpec& spec);  // null when the font file cannot be read
void CloseFace(void* face);
struct FaceMetrics {
    int32_t ascent, descent, aveCharWidth;
};
FaceMetrics MetricsOf(void* face);
int32_t TextWidth(void* face, const char* text, int32_t len);
// Draws one line with its baseline at y, clipped to clip (left, top inside;
// right, bottom outside); returns the rectangle of the pixels it touched.
Rect DrawTextLine(void* face, Surface& s, int32_t x, int32_t baseline, const char* text, int32_t len, uint32_t colour,
                  const Rect& clip);

// The list box control's procedure (controls.cpp) and what it reads of its window.
Result ListBoxProc(Wnd w, uint32_t msg, WParam wp, LParam lp);
// The menu window (menu_window.cpp): a tracked menu of a presented family.
constexpr const char* kMenuClass = "#32768";
Result MenuWindowProc(Wnd w, uint32_t msg, WParam wp, LParam lp);
// Whether w belongs to a family that a presenter shows.
bool Presented(Wnd w);
// Opens the menu as a window at a screen point, owned by `owner`; 0 when it
// cannot be made. Any menu window open before is dismissed.
struct MenuItemData {
    uint32_t id;
    uint32_t flags;
    std::string text;
    bool isDefault;
};
Wnd OpenMenuWindow(const std::vector<MenuItemData>& items, uint32_t flags, int32_t x, int32_t y, Wnd owner);
// The desktop's pointer state for presenters (system.cpp, draw.cpp).
Cursor CursorShape();
void DesktopPointer(int32_t* showCount, bool* clipped, Rect* clip, uint32_t* warps, Point* warp);
uint32_t WindowStyle(Wnd w);
uint32_t WindowId(Wnd w);

// A wait or a look at the queue by this thread: counted as nested when it
// comes from inside a window procedure (hooks::NestedWaits).
void NoteWait();

// Every acquisition of a resource asks first: false when the test hooks make
// this one fail (kind is one of hooks::ResourceKind).
bool MayAcquire(uint32_t kind);

// For the hooks.
bool CurrentCursor(const char** name, int32_t* hotX, int32_t* hotY);
int32_t LiveObjects();
int32_t LiveContexts();

bool WritePng(const Surface& s, const char* path);

// Embedded resources (generated at build time from resources/).
struct EmbeddedResource {
    const char* name;
    const char* type;  // "BITMAP" or "CURSOR"
    const unsigned char* data;
    uint32_t size;
};
const EmbeddedResource* FindResource(const char* name, const char* type);

// Handles carry a generation above the table index, so that a handle of a
// destroyed object never names the object that later takes its slot.
constexpr uint32_t kIndexBits = 12;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
inline uint32_t MakeHandle(uint32_t index, uint32_t generation) {
    return ((generation & 0xFFFFFu) << kIndexBits) | (index + 1);
}
inline bool SplitHandle(uint32_t h, uint32_t count, uint32_t* index) {
    uint32_t i = h & kIndexMask;
    if (i == 0 || i > count) return false;
    *index = i - 1;
    return true;
}

}  // namespace pl::detail
