// Draws the panel's pictures and its drag cursor from the panel's own layout
// table (panel/layout.h), so that the face shows every control exactly where
// the panel looks for it. Writes the BMP and CUR files into the folder given
// as the only argument. Text comes from DejaVu Sans through FreeType.
//
//   quorvanel_draw_resources <folder>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

struct Canvas {
    int w, h;
    std::vector<Rgb> px;
    Canvas(int w_, int h_, Rgb fill) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, fill) {}
    Rgb& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    void Blend(int x, int y, Rgb c, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        At(x, y) = Mix(At(x, y), c, std::min(a, 1.0f));
    }
    // Inclusive rectangle, as the layout counts.
    void Fill(const Box& b, Rgb c, float a = 1) {
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x) Blend(x, y, c, a);
    }
    void VGradient(const Box& b, Rgb top, Rgb bottom) {
        for (int y = b.top; y <= b.bottom; ++y) {
            float t = b.bottom == b.top ? 0 : float(y - b.top) / float(b.bottom - b.top);
            for (int x = b.left; x <= b.right; ++x) Blend(x, y, Mix(top, bottom, t), 1);
        }
    }
    void HLine(int x0, int x1, int y, Rgb c, float a = 1) {
        for (int x = x0; x <= x1; ++x) Blend(x, y, c, a);
    }
    void VLine(int x, int y0, int y1, Rgb c, float a = 1) {
        for (int y = y0; y <= y1; ++y) Blend(x, y, c, a);
    }
    void Frame(const Box& b, Rgb light, Rgb dark) {  // raised when light is the light one
        HLine(b.left, b.right, b.top, light);
        VLine(b.left, b.top, b.bottom, light);
        HLine(b.left, b.right, b.bottom, dark);
        VLine(b.right, b.top, b.bottom, dark);
    }
    // A rounded rectangle, anti-aliased at its corners.
    void RoundFill(const Box& b, float radius, Rgb top, Rgb bottom, float a = 1) {
        for (int y = b.top; y <= b.bottom; ++y) {
            float t = b.bottom == b.top ? 0 : float(y - b.top) / float(b.bottom - b.top);
            Rgb c = Mix(top, bottom, t);
            for (int x = b.left; x <= b.right; ++x) {
                float cx = std::clamp(float(x), b.left + radius, b.right - radius);
                float cy = std::clamp(float(y), b.top + radius, b.bottom - radius);
                float d = std::hypot(x - cx, y - cy);
                Blend(x, y, c, a * std::clamp(radius + 0.5f - d, 0.0f, 1.0f));
            }
        }
    }
    void Disc(float cx, float cy, float r, Rgb inner, Rgb outer, float a = 1) {
        for (int y = int(cy - r - 2); y <= int(cy + r + 2); ++y)
            for (int x = int(cx - r - 2); x <= int(cx + r + 2); ++x) {
                float d = std::hypot(x - cx, y - cy);
                Blend(x, y, Mix(inner, outer, std::clamp(d / r, 0.0f, 1.0f)), a * std::clamp(r + 0.5f - d, 0.0f, 1.0f));
            }
    }
    void Glow(float cx, float cy, float r, Rgb c, float strength) {
        for (int y = int(cy - r); y <= int(cy + r); ++y)
            for (int x = int(cx - r); x <= int(cx + r); ++x) {
                float d = std::hypot(x - cx, y - cy) / r;
                if (d < 1) Blend(x, y, c, strength * (1 - d) * (1 - d));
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

float TextWidth(const std::string& s, const TextStyle& st) {
    FT_Face f = st.bold ? g_bold : g_regular;
    FT_Set_Pixel_Sizes(f, 0, st.size);
    float w = 0;
    for (char c : s) w += Advance(f, c) + st.tracking;
    return s.empty() ? 0 : w - st.tracking;
}

// Writes s with its left end at x and its cap height centred on the line midY.
void Text(Canvas& cv, float x, float midY, const std::string& s, const TextStyle& st) {
    FT_Face f = st.bold ? g_bold : g_regular;
    FT_Set_Pixel_Sizes(f, 0, st.size);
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
        pen += float(g->advance.x) / 64.0f + st.tracking;
    }
}
void TextCentred(Canvas& cv, float cx, float midY, const std::string& s, const TextStyle& st) {
    Text(cv, std::round(cx - TextWidth(s, st) / 2), midY, s, st);
}
void TextRight(Canvas& cv, float right, float midY, const std::string& s, const TextStyle& st) {
    Text(cv, std::round(right - TextWidth(s, st)), midY, s, st);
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

void BrushedMetal(Canvas& cv) {
    std::vector<float> streak(cv.h);
    float walk = 0;
    for (int y = 0; y < cv.h; ++y) {
        walk = walk * 0.6f + Noise() * 3.0f;
        streak[y] = walk;
    }
    for (int y = 0; y < cv.h; ++y) {
        float shade = 7.0f - 14.0f * float(y) / float(cv.h);
        for (int x = 0; x < cv.w; ++x) cv.At(x, y) = Add(kPlate, shade + streak[y] + Noise() * 2.5f);
    }
    // Rack edge: a light rim above and left, a dark one below and right.
    cv.Frame(Box{0, 0, cv.w - 1, cv.h - 1}, Rgb{112, 114, 118}, Rgb{12, 12, 13});
    cv.Frame(Box{1, 1, cv.w - 2, cv.h - 2}, Rgb{78, 80, 84}, Rgb{26, 26, 28});
}

void Screw(Canvas& cv, float cx, float cy) {
    cv.Disc(cx + 0.6f, cy + 0.8f, 4.2f, Rgb{10, 10, 10}, Rgb{10, 10, 10}, 0.6f);
    cv.Disc(cx, cy, 4.0f, Rgb{190, 190, 186}, Rgb{88, 88, 90});
    for (int i = -3; i <= 3; ++i) cv.Blend(int(cx) + i, int(cy) - i, Rgb{40, 40, 42}, 0.9f);
}

void Groove(Canvas& cv, int x, int top, int bottom) {
    cv.VLine(x, top, bottom, Rgb{20, 20, 22});
    cv.VLine(x + 1, top, bottom, Rgb{84, 86, 90});
}

void Heading(Canvas& cv, int left, int right, int midY, const std::string& s) {
    TextStyle st{9, true, kAmber, 1.2f};
    float w = TextWidth(s, st);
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
    Screw(cv, cv.w - 8.5f, 7.5f);
    Screw(cv, 7.5f, cv.h - 8.5f);
    Screw(cv, cv.w - 8.5f, cv.h - 8.5f);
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
    for (int k = -3; k <= 3; ++k) {
        cv.Blend(int(ccx) + k, int(ccy) + k, Rgb{255, 255, 255}, 0.95f);
        cv.Blend(int(ccx) + k, int(ccy) - k, Rgb{255, 255, 255}, 0.95f);
    }

    // The logo.
    const Box& lg = L::kLogo;
    float lcx = (lg.left + lg.right) / 2.0f;
    TextCentred(cv, lcx, lg.top + 5.0f, "PARLIN", TextStyle{8, false, Rgb{190, 186, 176}, 3.0f});
    TextCentred(cv, lcx, lg.top + 18.0f, "Quorvanel", TextStyle{15, true, Rgb{242, 236, 218}, 0.2f});
    cv.HLine(int(lcx) - 30, int(lcx) + 30, lg.bottom, kAmber, 0.9f);

    // The options button: a blue triangle pointing down.
    const Box& op = L::kOptionsButton;
    float ox = (op.left + op.right) / 2.0f;
    for (int y = op.top; y <= op.bottom; ++y) {
        float t = float(y - op.top) / float(op.bottom - op.top);
        float half = (op.right - op.left) / 2.0f * (1 - t);
        Rgb c = Mix(Rgb{100, 156, 244}, Rgb{24, 60, 160}, t);
        for (int x = op.left; x <= op.right; ++x) {
            float edge = half - std::fabs(x - ox);
            cv.Blend(x + 1, y + 1, kDeep, 0.5f * std::clamp(edge + 0.5f, 0.0f, 1.0f));
            cv.Blend(x, y, c, std::clamp(edge + 0.5f, 0.0f, 1.0f));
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
// with a black outline, the hot spot in the middle of the bar.
std::vector<uint8_t> Cursor() {
    constexpr int N = L::kCursorSize;
    int shape[N][N] = {};  // 0 clear, 1 white, 2 black
    auto white = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) shape[y][x] = 1;
    };
    const int cx = L::kCursorHotX, cy = L::kCursorHotY;
    white(cx - 5, cy - 10, cx + 5, cy - 9);   // plus: the bar across
    white(cx - 1, cy - 14, cx + 1, cy - 5);   // plus: the bar down
    white(cx - 11, cy - 1, cx + 11, cy + 1);  // the long bar
    white(cx - 5, cy + 9, cx + 5, cy + 10);   // minus
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            if (shape[y][x] != 0) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < N && xx >= 0 && xx < N && shape[yy][xx] == 1) shape[y][x] = 2;
                }
        }
    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, N);
    Put32(image, 2 * N);  // colour mask and transparency mask
    Put16(image, 1);
    Put16(image, 1);
    Put32(image, 0);
    Put32(image, N * 4 * 2);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 2);
    Put32(image, 0);
    Put32(image, 0x000000);
    Put32(image, 0xFFFFFF);
    for (int pass = 0; pass < 2; ++pass)  // colour bits, then the transparency mask
        for (int y = N - 1; y >= 0; --y)
            for (int byte = 0; byte < N / 8; ++byte) {
                uint8_t bitsOut = 0;
                for (int b = 0; b < 8; ++b) {
                    int s = shape[y][byte * 8 + b];
                    bool set = pass == 0 ? s == 1 : s == 0;
                    if (set) bitsOut |= uint8_t(0x80 >> b);
                }
                image.push_back(bitsOut);
            }
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 2);  // a cursor
    Put16(out, 1);
    out.push_back(N);
    out.push_back(N);
    out.push_back(2);
    out.push_back(0);
    Put16(out, L::kCursorHotX);
    Put16(out, L::kCursorHotY);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    if (FT_Init_FreeType(&g_ft) ||
        FT_New_Face(g_ft, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &g_regular) ||
        FT_New_Face(g_ft, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &g_bold)) {
        std::fprintf(stderr, "DejaVu Sans not found (fonts-dejavu-core)\n");
        return 1;
    }
    bool ok = true;
    Canvas face(L::kFaceWidth, L::kFaceHeight, kPlate);
    Face(face, -1);
    ok &= Write(dir + "/Quorvanel_Bit.bmp", Bmp(face, 0, 0, face.w, face.h, 24));
    for (int i = 0; i < L::kButtonCount; ++i) {
        const L::ButtonPlace& b = L::kButtons[i];
        Canvas lit(L::kFaceWidth, L::kFaceHeight, kPlate);
        Face(lit, i);
        ok &= Write(dir + "/" + b.resource + ".bmp",
                    Bmp(lit, b.picture.left, b.picture.top, b.pictureWidth, b.pictureHeight, b.pictureBits));
    }
    Canvas meter(L::kMeterPictureWidth, L::kMeterPictureHeight, Rgb{8, 8, 8});
    for (int k = 0; k < L::kMeterLeds; ++k) Led(meter, k * L::kLedPitch, 0, true);
    ok &= Write(dir + "/Meter_On_Bit.bmp", Bmp(meter, 0, 0, meter.w, meter.h, 8));
    ok &= Write(dir + "/PlusMinusCursor.cur", Cursor());
    if (!ok) std::fprintf(stderr, "could not write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
