// Where everything sits on the panel, in panel client pixels. One table for
// both sides: the panel's hit tests and drawing read it, and the resource
// generator in resources/ draws the face and the lit pictures from it, so the
// picture and the controls cannot disagree.
//
// A rectangle is left, top, right, bottom with every edge inside: a point is
// in it when left <= x <= right and top <= y <= bottom, and a picture copied
// into it covers (right - left + 1) x (bottom - top + 1) pixels.
#pragma once
#include <cstdint>

#include "params/descriptors.h"

namespace qv::layout {

struct Box {
    int32_t left, top, right, bottom;
    constexpr int32_t Width() const { return right - left + 1; }
    constexpr int32_t Height() const { return bottom - top + 1; }
    constexpr bool Contains(int32_t x, int32_t y) const { return left <= x && x <= right && top <= y && y <= bottom; }
};

constexpr int32_t kFaceWidth = 535;
constexpr int32_t kFaceHeight = 211;

// The fifteen value boxes and the five latch buttons, in paint and hit-test
// order: params/descriptors.h names them beside the values they show.
using BoxId = PanelBox;
using ButtonId = PanelButton;
using enum PanelBox;
using enum PanelButton;

struct ValueBoxPlace {
    Box text;  // where the value is written
    Box hit;   // the text plus the arrow strip on its right
    const char* caption;
};

inline constexpr ValueBoxPlace kBoxes[kBoxCount] = {
    {{56, 18, 108, 38}, {56, 18, 118, 38}, "ATTACK"},
    {{56, 51, 109, 71}, {56, 51, 118, 71}, "RELEASE"},
    {{56, 84, 109, 104}, {56, 84, 118, 104}, "FLOOR"},
    {{56, 117, 109, 137}, {56, 117, 118, 137}, "THRESH"},
    {{173, 18, 226, 38}, {173, 18, 235, 38}, "ATTACK"},
    {{173, 51, 226, 71}, {173, 51, 235, 71}, "RELEASE"},
    {{173, 84, 226, 104}, {173, 84, 235, 104}, "RATIO"},
    {{173, 117, 226, 137}, {173, 117, 235, 137}, "THRESH"},
    {{285, 18, 338, 38}, {285, 18, 347, 38}, "KEY"},
    {{285, 51, 338, 71}, {285, 51, 347, 71}, "EQ HI"},
    {{285, 84, 338, 104}, {285, 84, 347, 104}, "EQ LO"},
    {{285, 117, 338, 137}, {285, 117, 347, 137}, "SEND"},
    {{270, 154, 323, 174}, {270, 154, 332, 174}, "PK LIMIT"},
    {{347, 154, 399, 174}, {347, 154, 409, 174}, "NORMALIZE"},
    {{442, 104, 495, 124}, {442, 104, 504, 124}, "OUT LEVEL"},
};

struct ButtonPlace {
    Box picture;  // where the lit picture goes (cap, shadow and surround)
    Box hit;      // the cap itself
    const char* resource;
    int32_t pictureWidth, pictureHeight;  // the lit picture's own size
    int32_t pictureBits;                  // 8 or 24 bits per pixel in the resource
    const char* label;                    // written on the cap
};

inline constexpr ButtonPlace kButtons[kButtonCount] = {
    {{65, 153, 115, 183}, {65, 153, 108, 175}, "Gate_Btn_Latch_Bit", 55, 32, 8, "GATE"},
    {{20, 156, 46, 179}, {20, 156, 40, 172}, "Gate_Rvs_Btn_Latch_Bit", 28, 24, 24, ""},
    {{182, 153, 233, 183}, {182, 153, 225, 175}, "Comp_Btn_Latch_Bit", 55, 32, 8, "COMP"},
    {{383, 47, 434, 77}, {383, 47, 426, 69}, "Bypass_Btn_Latch_Bit", 54, 32, 8, "BYPASS"},
    {{406, 112, 434, 134}, {406, 112, 426, 128}, "KeyLstn_Btn_Latch_Bit", 29, 24, 8, ""},
};

inline constexpr Box kChannelDisplay = {389, 19, 472, 37};
inline constexpr Box kCloseButton = {489, 19, 518, 30};
inline constexpr Box kOptionsButton = {448, 68, 499, 93};
inline constexpr Box kLogo = {437, 36, 530, 64};

// The gain-reduction meter: 11 LEDs on an 8-pixel pitch, 7 pixels wide each.
inline constexpr Box kMeter = {431, 161, 517, 167};
constexpr int32_t kMeterLeds = 11;
constexpr int32_t kLedPitch = 8;
constexpr int32_t kLedWidth = 7;
constexpr int32_t kMeterPictureWidth = 87;
constexpr int32_t kMeterPictureHeight = 7;
// The scale printed on the face: the LED (1-based) and its label.
struct ScaleMark {
    int32_t led;
    const char* text;
    bool above;
};
inline constexpr ScaleMark kMeterScale[] = {
    {1, "1", false},   {3, "3", false}, {5, "5", false}, {7, "9", false}, {9, "18", false},
    {11, "30", false}, {4, "4", true},  {6, "6", true},  {8, "12", true}, {10, "24", true},
};

// The drag cursor: 32 x 32, hot spot in the middle of the bar.
constexpr int32_t kCursorSize = 32;
constexpr int32_t kCursorHotX = 15;
constexpr int32_t kCursorHotY = 15;

// The window of the About text and of the timed notice.
constexpr int32_t kAboutWidth = 300;
constexpr int32_t kAboutHeight = 100;
constexpr int32_t kNoticeWidth = 160;
constexpr int32_t kNoticeHeight = 60;

}  // namespace qv::layout
