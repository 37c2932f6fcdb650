// Draws the panel's pictures and its drag cursor from the panel's own layout
// table (panel/layout.h), so that the face shows every control exactly where
// the panel looks for it. Writes the BMP and CUR files into the folder given
// as the only argument, or at another scale (--scale), for drawing the panel
// on a screen of more pixels. Text comes from DejaVu Sans through FreeType.
//
//   quorvanel_draw_resources <folder>
//   quorvanel_draw_resources --scale 2 <folder>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "panel/layout.h"

namespace {

using qv::layout::Box;
namespace L = qv::layout;

struct Rgb {
    float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Add(Rgb a, float d) { return {a.r + d, a.g + d, a.b + d}; }

// A picture drawn in the layout's (logical) pixels at a scale: every shape
// is placed in logical coordinates and drawn on the device pixels it covers,
// so a picture at 2 is drawn at 2, not blown up. At scale 1 each logical
// pixel is one device pixel and the drawing is the original one.
struct Canvas {
    int lw, lh;  // logical size
    float s;     // scale
    int w, h;    // device size
    std::vector<Rgb> px;
    Canvas(int w_, int h_, Rgb fill, float scale = 1)
        : lw(w_), lh(h_), s(scale), w(D(w_)), h(D(h_)), px(static_cast<size_t>(w) * h, fill) {}
    // A logical edge at the scale: device pixels [D(a), D(b)) cover logical [a, b).
    int D(int v) const { return s == 1 ? v : int(std::floor(v * double(s) + 0.5)); }
    // The logical position of a device pixel's centre, in the coordinates in
    // which logical pixel x has its centre at x.
    float L(int d) const { return s == 1 ? float(d) : (float(d) + 0.5f) / s - 0.5f; }
    // A logical pixel-centre coordinate in device pixel-centre coordinates.
    float C(float l) const { return s == 1 ? l : (l + 0.5f) * s - 0.5f; }
    Rgb& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    void Blend(int x, int y, Rgb c, float a) {  // one device pixel
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        At(x, y) = Mix(At(x, y), c, std::min(a, 1.0f));
    }
    // The device pixels of a logical pixel.
    void BlendLogical(int x, int y, Rgb c, float a) {
        for (int dy = D(y); dy < D(y + 1); ++dy)
            for (int dx = D(x); dx < D(x + 1); ++dx) Blend(dx, dy, c, a);
    }
    // Inclusive rectangle, as the layout counts.
    void Fill(const Box& b, Rgb c, float a = 1) {
        for (int y = D(b.top); y < D(b.bottom + 1); ++y)
            for (int x = D(b.left); x < D(b.right + 1); ++x) Blend(x, y, c, a);
    }
    void VGradient(const Box& b, Rgb top, Rgb bottom) {
        for (int y = D(b.top); y < D(b.bottom + 1); ++y) {
            float t = b.bottom == b.top ? 0 : std::clamp((L(y) - b.top) / float(b.bottom - b.top), 0.0f, 1.0f);
            for (int x = D(b.left); x < D(b.right + 1); ++x) Blend(x, y, Mix(top, bottom, t), 1);
        }
    }
    void HLine(int x0, int x1, int y, Rgb c, float a = 1) { Fill(Box{x0, y, x1, y}, c, a); }
    void VLine(int x, int y0, int y1, Rgb c, float a = 1) { Fill(Box{x, y0, x, y1}, c, a); }
    void Frame(const Box& b, Rgb light, Rgb dark) {  // raised when light is the light one
        HLine(b.left, b.right, b.top, light);
        VLine(b.left, b.top, b.bottom, light);
        HLine(b.left, b.right, b.bottom, dark);
        VLine(b.right, b.top, b.bottom, dark);
    }
    // A rounded rectangle, anti-aliased at its corners over one device pixel.
    void RoundFill(const Box& b, float radius, Rgb top, Rgb bottom, float a = 1) {
        for (int y = D(b.top); y < D(b.bottom + 1); ++y) {
            float t = b.bottom == b.top ? 0 : std::clamp((L(y) - b.top) / float(b.bottom - b.top), 0.0f, 1.0f);
            Rgb c = Mix(top, bottom, t);
            for (int x = D(b.left); x < D(b.right + 1); ++x) {
                float cx = std::clamp(L(x), b.left + radius, b.right - radius);
                float cy = std::clamp(L(y), b.top + radius, b.bottom - radius);
                float d = std::hypot(L(x) - cx, L(y) - cy);
                Blend(x, y, c, a * std::clamp((radius + 0.5f - d) * s, 0.0f, 1.0f));
            }
        }
    }
    // The device pixels that may lie within `reach` of a logical point.
    int From(float l, float reach) const { return int(std::floor((l - reach) * s)); }
    int To(float l, float reach) const { return int(std::ceil((l + reach + 1) * s)); }
    void Disc(float cx, float cy, float r, Rgb inner, Rgb outer, float a = 1) {
        for (int y = From(cy, r + 2); y <= To(cy, r + 2); ++y)
            for (int x = From(cx, r + 2); x <= To(cx, r + 2); ++x) {
                float d = std::hypot(L(x) - cx, L(y) - cy);
                Blend(x, y, Mix(inner, outer, std::clamp(d / r, 0.0f, 1.0f)),
                      a * std::clamp((r + 0.5f - d) * s, 0.0f, 1.0f));
            }
    }
    void Glow(float cx, float cy, float r, Rgb c, float strength) {
        for (int y = From(cy, r); y <= To(cy, r); ++y)
            for (int x = From(cx, r); x <= To(cx, r); ++x) {
                float d = std::hypot(L(x) - cx, L(y) - cy) / r;
                if (d < 1) Blend(x, y, c, strength * (1 - d) * (1 - d));
            }
    }
    // A straight stroke one logical pixel wide between two pixel centres,
    // anti-aliased at the scale.
    void Stroke(float x0, float y0, float x1, float y1, Rgb c, float a) {
        const float len = std::hypot(x1 - x0, y1 - y0);
        for (int y = From(std::min(y0, y1), 1); y <= To(std::max(y0, y1), 1); ++y)
            for (int x = From(std::min(x0, x1), 1); x <= To(std::max(x0, x1), 1); ++x) {
                float px = L(x) - x0, py = L(y) - y0;
                float t = len > 0 ? std::clamp((px * (x1 - x0) + py * (y1 - y0)) / (len * len), 0.0f, 1.0f) : 0;
                float d = std::hypot(px - t * (x1 - x0), py - t * (y1 - y0));
                Blend(x, y, c, a * std::clamp((0.5f - d) * s + 0.5f, 0.0f, 1.0f));
            }
    }
};

// --- text ---

FT_Library g_ft;
FT_Face g_regular, g_bold;

struct TextStyle {
    int size;
    bool bold;
    Rgb colour;
    float tracking;  // extra pixels between letters
};

float Advance(FT_Face f, char c) {
    FT_Load_Char(f, static_cast<unsigned char>(c), FT_LOAD_DEFAULT);
    return float(f->glyph->advance.x) / 64.0f;
}

// The font at its size times the scale (whole pixels at 1, as drawn before).
FT_Face Sized(const TextStyle& st, float scale) {
    FT_Face f = st.bold ? g_bold : g_regular;
    if (scale == 1)
        FT_Set_Pixel_Sizes(f, 0, st.size);
    else
        FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(st.size * scale * 64)), 72, 72);
    return f;
}

// The width in device pixels at the scale.
float DeviceWidth(const std::string& s, const TextStyle& st, float scale) {
    FT_Face f = Sized(st, scale);
    float w = 0;
    for (char c : s) w += Advance(f, c) + st.tracking * scale;
    return s.empty() ? 0 : w - st.tracking * scale;
}

// The width in logical pixels.
float TextWidth(const Canvas& cv, const std::string& s, const TextStyle& st) { return DeviceWidth(s, st, cv.s) / cv.s; }

// Writes s with its left end at device x and its cap height centred on the
// device line midY.
void TextAt(Canvas& cv, float x, float midY, const std::string& s, const TextStyle& st) {
    FT_Face f = Sized(st, cv.s);
    FT_Load_Char(f, 'H', FT_LOAD_DEFAULT);
    float capHeight = float(f->glyph->metrics.height) / 64.0f;
    int baseline = int(std::lround(midY + capHeight / 2));
    float pen = x;
    for (char c : s) {
        FT_Load_Char(f, static_cast<unsigned char>(c), FT_LOAD_RENDER);
        FT_GlyphSlot g = f->glyph;
        int left = int(std::lround(pen)) + g->bitmap_left, top = baseline - g->bitmap_top;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned k = 0; k < g->bitmap.width; ++k)
                cv.Blend(left + int(k), top + int(r), st.colour, g->bitmap.buffer[r * g->bitmap.pitch + k] / 255.0f);
        pen += float(g->advance.x) / 64.0f + st.tracking * cv.s;
    }
}
// Centred on the logical pixel-centre coordinate cx; ended at the logical right.
void TextCentred(Canvas& cv, float cx, float midY, const std::string& s, const TextStyle& st) {
    TextAt(cv, std::round(cv.C(cx) - DeviceWidth(s, st, cv.s) / 2), cv.C(midY), s, st);
}
void TextRight(Canvas& cv, float right, float midY, const std::string& s, const TextStyle& st) {
    TextAt(cv, std::round(cv.C(right) - DeviceWidth(s, st, cv.s)), cv.C(midY), s, st);
}

// --- the face ---

const Rgb kPlate{47, 49, 53};
const Rgb kCaption{206, 204, 196};
const Rgb kAmber{232, 170, 70};
const Rgb kDeep{14, 14, 16};

uint32_t g_seed = 12345;
float Noise() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return float((g_seed >> 9) & 0xFFFF) / 65535.0f - 0.5f;
}

// Streaks along the rows, one per logical row; the grain is per device pixel.
void BrushedMetal(Canvas& cv) {
    std::vector<float> streak(cv.lh);
    float walk = 0;
    for (int y = 0; y < cv.lh; ++y) {
        walk = walk * 0.6f + Noise() * 3.0f;
        streak[y] = walk;
    }
    for (int y = 0; y < cv.h; ++y) {
        const float ly = cv.L(y);
        const int row = std::clamp(int(std::lround(ly)), 0, cv.lh - 1);
        float shade = 7.0f - 14.0f * ly / float(cv.lh);
        for (int x = 0; x < cv.w; ++x) cv.At(x, y) = Add(kPlate, shade + streak[row] + Noise() * 2.5f);
    }
    // Rack edge: a light rim above and left, a dark one below and right.
    cv.Frame(Box{0, 0, cv.lw - 1, cv.lh - 1}, Rgb{112, 114, 118}, Rgb{12, 12, 13});
    cv.Frame(Box{1, 1, cv.lw - 2, cv.lh - 2}, Rgb{78, 80, 84}, Rgb{26, 26, 28});
}

// A diagonal of 2k + 1 pixels through (x, y), falling (down > 0) or rising:
// pixel by pixel at 1, a stroke at other scales.
void Diagonal(Canvas& cv, int x, int y, int k, int down, Rgb c, float a) {
    if (cv.s == 1) {
        for (int i = -k; i <= k; ++i) cv.Blend(x + i, y + down * i, c, a);
        return;
    }
    cv.Stroke(float(x - k), float(y - down * k), float(x + k), float(y + down * k), c, a);
}

void Screw(Canvas& cv, float cx, float cy) {
    cv.Disc(cx + 0.6f, cy + 0.8f, 4.2f, Rgb{10, 10, 10}, Rgb{10, 10, 10}, 0.6f);
    cv.Disc(cx, cy, 4.0f, Rgb{190, 190, 186}, Rgb{88, 88, 90});
    Diagonal(cv, int(cx), int(cy), 3, -1, Rgb{40, 40, 42}, 0.9f);
}

void Groove(Canvas& cv, int x, int top, int bottom) {
    cv.VLine(x, top, bottom, Rgb{20, 20, 22});
    cv.VLine(x + 1, top, bottom, Rgb{84, 86, 90});
}

void Heading(Canvas& cv, int left, int right, int midY, const std::string& s) {
    TextStyle st{9, true, kAmber, 1.2f};
    float w = TextWidth(cv, s, st);
    float cx = (left + right) / 2.0f;
    TextCentred(cv, cx, float(midY), s, st);
    int gap = 6;
    cv.HLine(left + 2, int(cx - w / 2) - gap, midY, Rgb{150, 110, 50}, 0.8f);
    cv.HLine(int(cx + w / 2) + gap, right - 2, midY, Rgb{150, 110, 50}, 0.8f);
}

void ValueBox(Canvas& cv, const L::ValueBoxPlace& b) {
    const Box& t = b.text;
    const Box& h = b.hit;
    // The recess: a dark rim one pixel outside the hit rectangle, a light lip below it.
    cv.Fill(Box{h.left - 1, h.top - 1, h.right + 1, h.bottom + 1}, kDeep);
    cv.HLine(h.left - 1, h.right + 1, h.bottom + 2, Rgb{96, 98, 102});
    cv.VLine(h.right + 2, h.top - 1, h.bottom + 2, Rgb{96, 98, 102});
    // The readout: a warm paper-white window with an inner shadow at its top.
    cv.VGradient(t, Rgb{240, 234, 212}, Rgb{222, 214, 188});
    cv.HLine(t.left, t.right, t.top, Rgb{150, 144, 126});
    cv.HLine(t.left, t.right, t.top + 1, Rgb{200, 194, 172}, 0.7f);
    cv.VLine(t.left, t.top, t.bottom, Rgb{170, 164, 144}, 0.8f);
    // The arrow strip: a raised metal key with an up and a down arrow.
    Box strip{t.right + 1, t.top, h.right, h.bottom};
    if (strip.left <= strip.right) {
        cv.VGradient(strip, Rgb{118, 121, 126}, Rgb{76, 78, 83});
        cv.VLine(strip.left, strip.top, strip.bottom, kDeep);
        cv.HLine(strip.left + 1, strip.right, strip.top, Rgb{160, 162, 166});
        float cx = (strip.left + 1 + strip.right) / 2.0f;
        int mid = (strip.top + strip.bottom) / 2;
        cv.HLine(strip.left + 1, strip.right, mid, Rgb{40, 41, 44}, 0.8f);
        for (int k = 0; k < 3; ++k) {
            cv.HLine(int(std::lround(cx - k)), int(std::lround(cx + k)), mid - 6 + k, Rgb{232, 232, 228});
            cv.HLine(int(std::lround(cx - k)), int(std::lround(cx + k)), mid + 6 - k, Rgb{232, 232, 228});
        }
    }
}

// A latch button: a cap on its own drop shadow, with a lamp that lights.
void Button(Canvas& cv, const L::ButtonPlace& b, bool lit, Rgb lamp) {
    const Box& cap = b.hit;
    const Box& pic = b.picture;
    // Shadow falls into the picture rectangle below and to the right; a pressed cap casts less.
    int drop = lit ? 1 : 3;
    for (int k = drop; k >= 1; --k)
        cv.RoundFill(
            Box{cap.left + k, cap.top + k, std::min(cap.right + k, pic.right), std::min(cap.bottom + k, pic.bottom)}, 3,
            kDeep, kDeep, 0.35f);
    cv.RoundFill(Box{cap.left - 1, cap.top - 1, cap.right + 1, cap.bottom + 1}, 4, kDeep, kDeep, 0.9f);
    Rgb top = lit ? Rgb{178, 180, 182} : Rgb{164, 166, 170};
    Rgb bottom = lit ? Rgb{132, 134, 136} : Rgb{98, 100, 106};
    cv.RoundFill(cap, 3, top, bottom);
    cv.HLine(cap.left + 3, cap.right - 3, cap.top + 1, Rgb{226, 226, 224}, lit ? 0.4f : 0.8f);
    int w = cap.Width();
    float cx = (cap.left + cap.right) / 2.0f;
    bool small = w < 30;
    // The lamp: a slot at the top of a large cap, a round lens on a small one.
    Rgb off{58, 30, 26};
    if (small) {
        float cy = (cap.top + cap.bottom) / 2.0f;
        cv.Disc(cx, cy, 3.6f, kDeep, kDeep);
        cv.Disc(cx, cy, 2.8f, lit ? Rgb{255, 250, 220} : Rgb{80, 44, 36}, lit ? lamp : off);
        if (lit) cv.Glow(cx, cy, 9, lamp, 0.55f);
    } else {
        Box slot{int(cx) - 9, cap.top + 4, int(cx) + 9, cap.top + 6};
        cv.Fill(Box{slot.left - 1, slot.top - 1, slot.right + 1, slot.bottom + 1}, kDeep);
        cv.VGradient(slot, lit ? Rgb{255, 250, 220} : Rgb{84, 44, 36}, lit ? lamp : off);
        if (lit)
            for (int x = slot.left - 4; x <= slot.right + 4; x += 2) cv.Glow(float(x), slot.top + 1.0f, 6, lamp, 0.12f);
        TextCentred(cv, cx + 0.5f, cap.top + 14.5f, b.label, TextStyle{8, true, Rgb{34, 34, 36}, 0.8f});
    }
}

const Rgb kLamp[L::kButtonCount] = {
    {110, 240, 90},  // Gate On: green
    {255, 176, 40},  // Rvrs: amber
    {110, 240, 90},  // Comp On: green
    {255, 60, 44},   // ByPass: red
    {255, 214, 60},  // Key Listen: yellow
};

void Led(Canvas& cv, int x, int top, bool lit) {
    // 7 x 6: the face's row below the LEDs stays dark, as the lit copy leaves it.
    Box b{x, top, x + L::kLedWidth - 1, top + 5};
    if (lit) {
        cv.VGradient(b, Rgb{255, 170, 150}, Rgb{200, 24, 18});
        cv.HLine(b.left, b.right, top + 2, Rgb{255, 50, 36});
        cv.HLine(b.left, b.right, top + 3, Rgb{240, 36, 26});
    } else {
        cv.VGradient(b, Rgb{92, 34, 30}, Rgb{52, 16, 14});
    }
}

void Meter(Canvas& cv, bool lit, bool surround) {
    const Box& m = L::kMeter;
    if (surround) {
        cv.Fill(Box{m.left - 2, m.top - 2, m.right + 2, m.bottom + 2}, kDeep);
        cv.HLine(m.left - 2, m.right + 2, m.bottom + 3, Rgb{96, 98, 102});
    }
    cv.Fill(m, Rgb{8, 8, 8});
    for (int k = 0; k < L::kMeterLeds; ++k) Led(cv, m.left + k * L::kLedPitch, m.top, lit);
}

void Face(Canvas& cv, int litButton) {
    g_seed = 12345;
    BrushedMetal(cv);
    Screw(cv, 7.5f, 7.5f);
    Screw(cv, cv.lw - 8.5f, 7.5f);
    Screw(cv, 7.5f, cv.lh - 8.5f);
    Screw(cv, cv.lw - 8.5f, cv.lh - 8.5f);
    Groove(cv, 121, 6, 142);
    Groove(cv, 238, 6, 142);
    Groove(cv, 355, 6, 142);
    cv.HLine(14, 258, 145, Rgb{20, 20, 22});
    cv.HLine(14, 258, 146, Rgb{84, 86, 90});

    Heading(cv, 16, 119, 9, "GATE");
    Heading(cv, 124, 236, 9, "COMPRESSOR");
    Heading(cv, 241, 353, 9, "KEY");

    const TextStyle caption{8, true, kCaption, 0.6f};
    for (int i = 0; i < L::kBoxCount; ++i) {
        const L::ValueBoxPlace& b = L::kBoxes[i];
        ValueBox(cv, b);
        float mid = (b.hit.top + b.hit.bottom) / 2.0f;
        if (i == L::kPkLimitBox || i == L::kNormalizeBox)
            TextCentred(cv, (b.hit.left + b.hit.right) / 2.0f, b.hit.top - 7.0f, b.caption, caption);
        else if (i == L::kOutLevelBox)
            TextCentred(cv, (b.hit.left + b.hit.right) / 2.0f, b.hit.bottom + 9.0f, b.caption, caption);
        else
            TextRight(cv, b.hit.left - 5.0f, mid, b.caption, caption);
    }

    for (int i = 0; i < L::kButtonCount; ++i) Button(cv, L::kButtons[i], i == litButton, kLamp[i]);
    const Box& rv = L::kButtons[L::kRvrsButton].hit;
    TextCentred(cv, (rv.left + rv.right) / 2.0f + 2, 188, "RVRS", caption);
    const Box& kl = L::kButtons[L::kKeyListenButton].hit;
    TextRight(cv, kl.left - 6.0f, kl.top + 3.0f, "KEY", caption);
    TextRight(cv, kl.left - 6.0f, kl.top + 13.0f, "LISTEN", caption);

    // The channel display: a black window in a bevelled bezel.
    const Box& ch = L::kChannelDisplay;
    cv.Fill(Box{ch.left - 2, ch.top - 2, ch.right + 2, ch.bottom + 2}, kDeep);
    cv.HLine(ch.left - 2, ch.right + 2, ch.bottom + 3, Rgb{96, 98, 102});
    cv.Fill(ch, Rgb{0, 0, 0});
    TextCentred(cv, (ch.left + ch.right) / 2.0f, 9, "CHANNEL", TextStyle{7, true, Rgb{150, 150, 146}, 1.0f});

    // The close bar.
    const Box& cl = L::kCloseButton;
    cv.RoundFill(Box{cl.left - 1, cl.top - 1, cl.right + 1, cl.bottom + 1}, 3, kDeep, kDeep);
    cv.RoundFill(cl, 2, Rgb{96, 150, 240}, Rgb{26, 66, 168});
    cv.HLine(cl.left + 2, cl.right - 2, cl.top + 1, Rgb{180, 210, 255}, 0.6f);
    float ccx = (cl.left + cl.right) / 2.0f, ccy = (cl.top + cl.bottom) / 2.0f;
    if (cv.s == 1) {
        for (int k = -3; k <= 3; ++k) {
            cv.Blend(int(ccx) + k, int(ccy) + k, Rgb{255, 255, 255}, 0.95f);
            cv.Blend(int(ccx) + k, int(ccy) - k, Rgb{255, 255, 255}, 0.95f);
        }
    } else {
        Diagonal(cv, int(ccx), int(ccy), 3, 1, Rgb{255, 255, 255}, 0.95f);
        Diagonal(cv, int(ccx), int(ccy), 3, -1, Rgb{255, 255, 255}, 0.95f);
    }

    // The logo.
    const Box& lg = L::kLogo;
    float lcx = (lg.left + lg.right) / 2.0f;
    TextCentred(cv, lcx, lg.top + 5.0f, "PARLIN", TextStyle{8, false, Rgb{190, 186, 176}, 3.0f});
    TextCentred(cv, lcx, lg.top + 18.0f, "Quorvanel", TextStyle{15, true, Rgb{242, 236, 218}, 0.2f});
    cv.HLine(int(lcx) - 30, int(lcx) + 30, lg.bottom, kAmber, 0.9f);

    // The options button: a blue triangle pointing down.
    // Its shadow one logical pixel down and to the right goes first.
    const Box& op = L::kOptionsButton;
    float ox = (op.left + op.right) / 2.0f;
    for (int pass = 0; pass < 2; ++pass) {
        const int shift = pass == 0 ? 1 : 0;
        for (int y = cv.D(op.top + shift); y < cv.D(op.bottom + 1 + shift); ++y) {
            float t = float(cv.L(y) - shift - op.top) / float(op.bottom - op.top);
            if (cv.s != 1) t = std::clamp(t, 0.0f, 1.0f);
            float half = (op.right - op.left) / 2.0f * (1 - t);
            Rgb c = Mix(Rgb{100, 156, 244}, Rgb{24, 60, 160}, t);
            for (int x = cv.D(op.left + shift); x < cv.D(op.right + 1 + shift); ++x) {
                float edge = half - std::fabs(cv.L(x) - shift - ox);
                float cover = std::clamp(edge * cv.s + 0.5f, 0.0f, 1.0f);
                if (pass == 0)
                    cv.Blend(x, y, kDeep, 0.5f * cover);
                else
                    cv.Blend(x, y, c, cover);
            }
        }
    }
    cv.HLine(op.left + 1, op.right - 1, op.top, Rgb{190, 215, 255}, 0.8f);
    TextCentred(cv, ox, op.top + 6.0f, "OPTIONS", TextStyle{7, true, Rgb{240, 244, 255}, 0.6f});

    // The meter with its scale.
    Meter(cv, false, true);
    const TextStyle scale{7, true, Rgb{196, 194, 188}, 0};
    for (const auto& s : L::kMeterScale) {
        float cx = L::kMeter.left + (s.led - 1) * L::kLedPitch + (L::kLedWidth - 1) / 2.0f;
        TextCentred(cv, cx + 0.5f, s.above ? L::kMeter.top - 8.0f : L::kMeter.bottom + 8.0f, s.text, scale);
    }
    TextCentred(cv, (L::kMeter.left + L::kMeter.right) / 2.0f, 192, "GAIN REDUCTION  dB",
                TextStyle{7, true, kAmber, 0.8f});
}

// --- files ---

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

uint8_t Byte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// A bottom-up BMP of 24 bits, or of 8 bits with the picture's most used
// colours as its palette (the others take their nearest).
std::vector<uint8_t> Bmp(const Canvas& cv, int x0, int y0, int w, int h, int bits) {
    if (x0 < 0 || y0 < 0 || w < 0 || h < 0 || x0 + w > cv.w || y0 + h > cv.h) {
        std::fprintf(stderr, "draw_resources: a cut of %dx%d at %d,%d is outside the %dx%d canvas\n", w, h, x0, y0,
                     cv.w, cv.h);
        std::exit(1);
    }
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = cv.px[static_cast<size_t>(y0 + y) * cv.w + x0 + x];
            px.push_back(uint32_t(Byte(c.r)) << 16 | uint32_t(Byte(c.g)) << 8 | Byte(c.b));
        }
    std::vector<uint32_t> palette;
    std::vector<uint8_t> index(px.size(), 0);
    if (bits == 8) {
        std::map<uint32_t, int> counts;
        for (uint32_t p : px) ++counts[p];
        std::vector<std::pair<int, uint32_t>> byUse;
        for (auto [c, n] : counts) byUse.push_back({-n, c});
        std::sort(byUse.begin(), byUse.end());
        for (size_t i = 0; i < byUse.size() && i < 256; ++i) palette.push_back(byUse[i].second);
        for (size_t i = 0; i < px.size(); ++i) {
            int best = 0;
            long bestD = -1;
            for (size_t k = 0; k < palette.size(); ++k) {
                long dr = long(px[i] >> 16 & 255) - long(palette[k] >> 16 & 255);
                long dg = long(px[i] >> 8 & 255) - long(palette[k] >> 8 & 255);
                long db = long(px[i] & 255) - long(palette[k] & 255);
                long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = int(k);
                }
            }
            index[i] = uint8_t(best);
        }
        palette.resize(256, 0);
    }
    uint32_t stride = ((uint32_t(w) * bits + 31) / 32) * 4;
    uint32_t paletteBytes = uint32_t(palette.size()) * 4;
    uint32_t pixelsAt = 54 + paletteBytes;
    std::vector<uint8_t> out{'B', 'M'};
    Put32(out, pixelsAt + stride * h);
    Put32(out, 0);
    Put32(out, pixelsAt);
    Put32(out, 40);
    Put32(out, w);
    Put32(out, h);
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);
    Put32(out, stride * h);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, bits == 8 ? 256 : 0);
    Put32(out, 0);
    for (uint32_t c : palette) Put32(out, c);
    for (int y = h - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        for (int x = 0; x < w; ++x) {
            size_t i = static_cast<size_t>(y) * w + x;
            if (bits == 8) {
                out.push_back(index[i]);
            } else {
                out.push_back(uint8_t(px[i]));
                out.push_back(uint8_t(px[i] >> 8));
                out.push_back(uint8_t(px[i] >> 16));
            }
        }
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return out;
}

// The drag cursor: a plus sign above a long bar above a minus sign, white
// with a black outline, the hot spot in the middle of the bar. At a scale the
// bars and the outline are that much larger.
std::vector<uint8_t> Cursor(float scale) {
    const Canvas grid(L::kCursorSize, L::kCursorSize, Rgb{0, 0, 0}, scale);
    const int N = grid.w;
    std::vector<int> shape(static_cast<size_t>(N) * N, 0);  // 0 clear, 1 white, 2 black
    auto at = [&](int x, int y) -> int& { return shape[static_cast<size_t>(y) * N + x]; };
    auto white = [&](int x0, int y0, int x1, int y1) {
        for (int y = grid.D(y0); y < grid.D(y1 + 1); ++y)
            for (int x = grid.D(x0); x < grid.D(x1 + 1); ++x) at(x, y) = 1;
    };
    const int cx = L::kCursorHotX, cy = L::kCursorHotY;
    white(cx - 5, cy - 10, cx + 5, cy - 9);   // plus: the bar across
    white(cx - 1, cy - 14, cx + 1, cy - 5);   // plus: the bar down
    white(cx - 11, cy - 1, cx + 11, cy + 1);  // the long bar
    white(cx - 5, cy + 9, cx + 5, cy + 10);   // minus
    const int reach = std::max(1, int(std::lround(scale)));
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            if (at(x, y) != 0) continue;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < N && xx >= 0 && xx < N && at(xx, yy) == 1) at(x, y) = 2;
                }
        }
    const uint32_t stride = ((uint32_t(N) + 31) / 32) * 4;  // rows padded to 32 bits
    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, N);
    Put32(image, 2 * N);  // colour mask and transparency mask
    Put16(image, 1);
    Put16(image, 1);
    Put32(image, 0);
    Put32(image, uint32_t(N) * stride * 2);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 2);
    Put32(image, 0);
    Put32(image, 0x000000);
    Put32(image, 0xFFFFFF);
    for (int pass = 0; pass < 2; ++pass)  // colour bits, then the transparency mask
        for (int y = N - 1; y >= 0; --y)
            for (uint32_t byte = 0; byte < stride; ++byte) {
                uint8_t bitsOut = 0;
                for (int b = 0; b < 8; ++b) {
                    int x = int(byte) * 8 + b;
                    int v = x < N ? at(x, y) : 0;
                    bool set = pass == 0 ? v == 1 : v == 0;
                    if (set) bitsOut |= uint8_t(0x80 >> b);
                }
                image.push_back(bitsOut);
            }
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 2);  // a cursor
    Put16(out, 1);
    out.push_back(uint8_t(N));
    out.push_back(uint8_t(N));
    out.push_back(2);
    out.push_back(0);
    Put16(out, uint32_t(grid.D(L::kCursorHotX)));
    Put16(out, uint32_t(grid.D(L::kCursorHotY)));
    Put32(out, uint32_t(image.size()));
    Put32(out, 22);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0) && ok;
}

// Draws every picture at a scale into dir; at scale 1 under their own names,
// at another scale with "@<scale>x" after the name, always 24 bits a pixel.
bool DrawAll(const std::string& dir, float scale, const std::string& suffix) {
    bool ok = true;
    Canvas face(L::kFaceWidth, L::kFaceHeight, kPlate, scale);
    Face(face, -1);
    ok &= Write(dir + "/Quorvanel_Bit" + suffix + ".bmp", Bmp(face, 0, 0, face.w, face.h, 24));
    for (int i = 0; i < L::kButtonCount; ++i) {
        const L::ButtonPlace& b = L::kButtons[i];
        Canvas lit(L::kFaceWidth, L::kFaceHeight, kPlate, scale);
        Face(lit, i);
        ok &= Write(dir + "/" + b.resource + suffix + ".bmp",
                    Bmp(lit, lit.D(b.picture.left), lit.D(b.picture.top), lit.D(b.pictureWidth), lit.D(b.pictureHeight),
                        scale == 1 ? b.pictureBits : 24));
    }
    if (scale == 1) {
        Canvas meter(L::kMeterPictureWidth, L::kMeterPictureHeight, Rgb{8, 8, 8});
        for (int k = 0; k < L::kMeterLeds; ++k) Led(meter, k * L::kLedPitch, 0, true);
        ok &= Write(dir + "/Meter_On_Bit.bmp", Bmp(meter, 0, 0, meter.w, meter.h, 8));
    } else {
        // Drawn where the face has the meter, so that its LEDs fall on the
        // face's device pixels, and cut out from there at the picture's
        // scaled size. Edges rounded one by one may end a device pixel past
        // the scaled far edge (at 1.5, D(431) + D(87) = D(518) + 1): the
        // canvas has a logical pixel of the background to spare on each side.
        const Box& m = L::kMeter;
        Canvas meter(m.left + L::kMeterPictureWidth + 1, m.top + L::kMeterPictureHeight + 1, Rgb{8, 8, 8}, scale);
        for (int k = 0; k < L::kMeterLeds; ++k) Led(meter, m.left + k * L::kLedPitch, m.top, true);
        ok &= Write(dir + "/Meter_On_Bit" + suffix + ".bmp",
                    Bmp(meter, meter.D(m.left), meter.D(m.top), meter.D(L::kMeterPictureWidth),
                        meter.D(L::kMeterPictureHeight), 24));
    }
    ok &= Write(dir + "/PlusMinusCursor" + suffix + ".cur", Cursor(scale));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // quorvanel_draw_resources <folder>                the pictures at 1
    // quorvanel_draw_resources --scale 2 <folder>      at 2, named Name@2x
    float scale = 1;
    std::string suffix;
    int at = 1;
    if (argc == 4 && std::strcmp(argv[1], "--scale") == 0) {
        scale = std::strtof(argv[2], nullptr);
        suffix = std::string("@") + argv[2] + "x";
        at = 3;
    }
    if (argc != at + 1 || !(scale >= 1 && scale <= 4)) {
        std::fprintf(stderr, "usage: %s [--scale 1..4] <folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[at];
    if (FT_Init_FreeType(&g_ft) ||
        FT_New_Face(g_ft, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &g_regular) ||
        FT_New_Face(g_ft, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &g_bold)) {
        std::fprintf(stderr, "DejaVu Sans not found (fonts-dejavu-core)\n");
        return 1;
    }
    bool ok = DrawAll(dir, scale, suffix);
    if (!ok) std::fprintf(stderr, "could not write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
