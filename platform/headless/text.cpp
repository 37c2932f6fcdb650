// Text for the headless backend: DejaVu Sans through FreeType, grey-scale
// glyphs blended over the surface in the text colour. The caller holds the
// backend lock, which also keeps FreeType to one thread at a time.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

#include "platform/headless/internal.h"

namespace pl::detail {
namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

FT_Library g_library = nullptr;

FT_Face Face(void* f) { return static_cast<FT_Face>(f); }

// Glyph advance of one character in whole pixels (hinted).
int32_t Advance(FT_Face face, unsigned char c) {
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return 0;
    return static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
}

}  // namespace

void* OpenFace(const FontSpec& spec) {
    if (!g_library && FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        return nullptr;
    }
    FT_Face face;
    if (FT_New_Face(g_library, spec.weight >= 700 ? kBold : kRegular, 0, &face) != 0) return nullptr;
    uint32_t pixels;
    if (spec.height < 0) {
        pixels = static_cast<uint32_t>(-spec.height);
    } else {
        // A cell height: the em is the part of it that the ascender and descender leave.
        int32_t cell = face->ascender - face->descender;
        pixels =
            static_cast<uint32_t>(std::max<int64_t>(1, int64_t{spec.height} * face->units_per_EM / std::max(cell, 1)));
    }
    if (FT_Set_Pixel_Sizes(face, 0, std::clamp<uint32_t>(pixels, 1, 200)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

void CloseFace(void* face) {
    if (face) FT_Done_Face(Face(face));
}

// The system's text metrics of a TrueType face: the font's own Windows ascent
// and descent and its average character width, scaled to the pixel size and
// rounded to the nearest pixel (DejaVu Sans at 11 pixels: ascent 10, descent
// 3, average width 6). Without those tables, FreeType's rounded-out metrics.
FaceMetrics MetricsOf(void* f) {
    FT_Face face = Face(f);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && face->units_per_EM > 0) {
        const int64_t ppem = face->size->metrics.y_ppem, em = face->units_per_EM;
        auto scaled = [&](int64_t units) { return static_cast<int32_t>((units * ppem + em / 2) / em); };
        return FaceMetrics{scaled(os2->usWinAscent), scaled(os2->usWinDescent), scaled(os2->xAvgCharWidth)};
    }
    int32_t ascent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    int32_t descent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
    return FaceMetrics{ascent, descent, Advance(face, 'x')};
}

int32_t TextWidth(void* f, const char* text, int32_t len) {
    int32_t w = 0;
    for (int32_t i = 0; i < len; ++i) w += Advance(Face(f), static_cast<unsigned char>(text[i]));
    return w;
}

Rect DrawTextLine(void* f, Surface& s, int32_t x, int32_t baseline, const char* text, int32_t len, uint32_t colour,
                  const Rect& clip) {
    FT_Face face = Face(f);
    Rect touched{0, 0, 0, 0};
    const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int32_t i = 0; i < len; ++i) {
        if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        int32_t left = x + g->bitmap_left, top = baseline - g->bitmap_top;
        for (uint32_t row = 0; row < b.rows; ++row) {
            int32_t py = top + static_cast<int32_t>(row);
            if (py < clip.top || py >= clip.bottom) continue;
            for (uint32_t col = 0; col < b.width; ++col) {
                int32_t px = left + static_cast<int32_t>(col);
                if (px < clip.left || px >= clip.right) continue;
                uint32_t a = b.buffer[row * static_cast<uint32_t>(b.pitch) + col];
                if (a == 0) continue;
                uint32_t* d = s.At(px, py);
                uint32_t dr = (*d >> 16) & 0xFF, dg = (*d >> 8) & 0xFF, db = *d & 0xFF;
                dr = (cr * a + dr * (255 - a) + 127) / 255;
                dg = (cg * a + dg * (255 - a) + 127) / 255;
                db = (cb * a + db * (255 - a) + 127) / 255;
                *d = (dr << 16) | (dg << 8) | db;
            }
        }
        // The glyph's box within the clip counts as touched.
        Rect box{std::max(left, clip.left), std::max(top, clip.top),
                 std::min(left + static_cast<int32_t>(b.width), clip.right),
                 std::min(top + static_cast<int32_t>(b.rows), clip.bottom)};
        if (box.left < box.right && box.top < box.bottom) {
            if (touched.left >= touched.right)
                touched = box;
            else
                touched = Rect{std::min(touched.left, box.left), std::min(touched.top, box.top),
                               std::max(touched.right, box.right), std::max(touched.bottom, box.bottom)};
        }
        x += static_cast<int32_t>((g->advance.x + 32) >> 6);
    }
    return touched;
}

}  // namespace pl::detail
