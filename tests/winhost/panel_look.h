// What the panel must look like: the face from the DLL's own resources, the
// lit pictures of the buttons that are on and the lit LEDs of the meter.
// Text is not compared (every system draws its fonts its own way); every
// other pixel of the panel is.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "desktop.h"
#include "panel/layout.h"

namespace winhost {

struct PanelPictures {
    Image face;
    Image lit[qv::layout::kButtonCount];
    Image meter;
    // The bitmaps by name from the DLL; the name of a missing one in `why`.
    bool Load(HMODULE dll, std::string* why);
};

struct PanelLook {
    bool lit[qv::layout::kButtonCount] = {};
    int32_t meterWidth = 0;  // pixels, 8 per lit LED
};

// The expected picture; `mask` is 1 where text may stand.
void ExpectedPanel(const PanelPictures& pics, const PanelLook& look, Image* expected, std::vector<uint8_t>* mask);
// "" when the capture matches, else what differs (count and first pixel).
std::string ComparePanel(const Image& got, const PanelPictures& pics, const PanelLook& look);
// The width the meter shows in a capture (0, 8, ... 88), -1 when its
// pixels are neither face nor lit LEDs.
int32_t MeterWidth(const Image& got, const PanelPictures& pics);

}  // namespace winhost
