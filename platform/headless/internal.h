// Shared inside the headless backend only: the one backend lock, window
// surfaces, and the hand-over between the window table (windows.cpp) and
// the drawing layer (draw.cpp, text.cpp).
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace pl::detail {

// Every call into the window table and every drawing call holds this lock
// (recursive: a drawing call may look a window up).
std::recursive_mutex& Lock();

// 32-bit pixels 0x00RRGGBB, rows top down.
struct Surface {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    void Resize(int32_t nw, int32_t nh, uint32_t fill);
    uint32_t* At(int32_t x, int32_t y) {
        return &px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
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
// right, bottom outside).
void DrawTextLine(void* face, Surface& s, int32_t x, int32_t baseline, const char* text, int32_t len, uint32_t colour,
                  const Rect& clip);

// The list box control's procedure (controls.cpp) and what it reads of its window.
Result ListBoxProc(Wnd w, uint32_t msg, WParam wp, LParam lp);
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
