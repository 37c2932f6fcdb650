#include "panel_look.h"

#include <cstdio>

namespace winhost {

namespace L = qv::layout;

namespace {

// The meter copies the rows of the lit picture down to the one above the
// meter rectangle's bottom, and at most the picture's columns.
constexpr int32_t kMeterRows = L::kMeter.bottom - L::kMeter.top;

void MarkText(std::vector<uint8_t>* mask, int32_t width, const L::Box& b) {
    for (int32_t y = b.top; y <= b.bottom; ++y)
        for (int32_t x = b.left; x <= b.right; ++x) (*mask)[static_cast<size_t>(y * width + x)] = 1;
}

void PutMeter(const PanelPictures& pics, int32_t width, Image* img) {
    const int32_t cols = width < pics.meter.width ? width : pics.meter.width;
    for (int32_t y = 0; y < kMeterRows && y < pics.meter.height; ++y)
        for (int32_t x = 0; x < cols; ++x) img->At(L::kMeter.left + x, L::kMeter.top + y) = pics.meter.At(x, y);
}

}  // namespace

bool PanelPictures::Load(HMODULE dll, std::string* why) {
    const char* missing = nullptr;
    if (!LoadModuleBitmap(dll, "Quorvanel_Bit", &face)) missing = "Quorvanel_Bit";
    for (int32_t b = 0; b < L::kButtonCount && !missing; ++b)
        if (!LoadModuleBitmap(dll, L::kButtons[b].resource, &lit[b])) missing = L::kButtons[b].resource;
    if (!missing && !LoadModuleBitmap(dll, "Meter_On_Bit", &meter)) missing = "Meter_On_Bit";
    if (missing) *why = std::string("no bitmap \"") + missing + "\" in the DLL";
    return missing == nullptr;
}

void ExpectedPanel(const PanelPictures& pics, const PanelLook& look, Image* expected, std::vector<uint8_t>* mask) {
    *expected = pics.face;
    const int32_t w = expected->width;
    for (int32_t b = 0; b < L::kButtonCount; ++b) {
        if (!look.lit[b]) continue;
        const L::Box& r = L::kButtons[b].picture;
        const Image& p = pics.lit[b];
        for (int32_t y = 0; y < r.Height() && y < p.height; ++y)
            for (int32_t x = 0; x < r.Width() && x < p.width; ++x) expected->At(r.left + x, r.top + y) = p.At(x, y);
    }
    PutMeter(pics, look.meterWidth, expected);
    mask->assign(expected->px.size(), 0);
    for (const L::ValueBoxPlace& box : L::kBoxes) MarkText(mask, w, box.text);
    MarkText(mask, w, L::kChannelDisplay);
}

std::string ComparePanel(const Image& got, const PanelPictures& pics, const PanelLook& look) {
    if (got.width != pics.face.width || got.height != pics.face.height)
        return "the panel is " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", the face " +
               std::to_string(pics.face.width) + " x " + std::to_string(pics.face.height);
    Image want;
    std::vector<uint8_t> mask;
    ExpectedPanel(pics, look, &want, &mask);
    size_t bad = 0;
    int32_t fx = -1, fy = -1;
    for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x) {
            if (mask[static_cast<size_t>(y * want.width + x)] || got.At(x, y) == want.At(x, y)) continue;
            if (bad++ == 0) fx = x, fy = y;
        }
    if (bad == 0) return "";
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu pixels outside the texts differ, the first at (%d, %d): 0x%06X, expected 0x%06X", bad, fx, fy,
                  got.At(fx, fy), want.At(fx, fy));
    return line;
}

int32_t MeterWidth(const Image& got, const PanelPictures& pics) {
    if (got.width != pics.face.width || got.height != pics.face.height) return -1;
    for (int32_t leds = 0; leds <= L::kMeterLeds; ++leds) {
        Image want = pics.face;
        PutMeter(pics, leds * L::kLedPitch, &want);
        bool same = true;
        for (int32_t y = L::kMeter.top; y <= L::kMeter.bottom && same; ++y)
            for (int32_t x = L::kMeter.left; x <= L::kMeter.right && same; ++x) same = got.At(x, y) == want.At(x, y);
        if (same) return leds * L::kLedPitch;
    }
    return -1;
}

}  // namespace winhost
