// The library's own module, kept by the load hook: resources, window classes
// and the module path are looked up in it. And the scale a window is drawn at.
#pragma once
#include <cstdint>

namespace pl::win32 {
void SetModule(void* module);
// The module that holds `address` (a plug-in's own code), null if none does.
void* ModuleOfAddress(const void* address);

// --- Scale: device pixels per logical pixel, 1 to 4 (ClampScale: 0, a
// negative scale and NaN give 1). A window of scale s takes its calls in
// logical coordinates as a window at 1 does: its sizes, positions in its
// parent, client coordinates, mouse messages and drawing are logical; the
// screen (window rectangles' corners, the cursor) stays in device pixels. A
// logical edge x lies on device edge floor(x * s + 0.5) (Scaled). Its
// contexts draw at s: text with the font at s, pictures as drawn at s (the
// resource NAME@1.5x or NAME@2x; at other scales the picture at 1
// stretched). Its children and the windows it owns take its scale.
double ClampScale(double scale);
int32_t Scaled(int32_t logical, double scale);
// The scale the calling thread's next windows without owner or parent are
// made at (1 until set).
void SetNewWindowScale(double scale);
// A window's scale (1 for no window).
double WindowScale(uint32_t window);
// The scale of the monitor a system window is on (its DPI / 96), 1 where the
// system cannot say (systems before per-monitor DPI).
double MonitorScale(uintptr_t systemWindow);
}  // namespace pl::win32
