// Headless drawing: contexts, brushes, pens, fonts and bitmaps in one object
// table, drawing onto the windows' client surfaces or onto bitmaps. Every
// call holds the backend lock, so drawing from several threads is serialised,
// and every call looks its window up again, so a context whose window has
// been destroyed simply draws nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/headless/present.h"
#include "platform/platform.h"

namespace pl {
namespace {

using detail::Surface;

// Both tables are fixed arrays searched from the start, so pointers to entries stay valid while
// the program runs. A full table makes creation fail with 0 rather than grow.
constexpr uint32_t kMaxObjects = 1024;
constexpr uint32_t kMaxDcs = 256;

enum class Kind { None, Brush, Pen, Font, Bitmap };

// One slot for four kinds of object, with only the fields of its kind in use. A slot is free
// exactly when kind is None. The faces it holds are closed by FreeObject alone, so code that
// resets a live entry in another way would leak them.
struct ObjectEntry {
    Kind kind = Kind::None;
    // Goes up by one each time the slot is taken and survives freeing. It is part of the handle,
    // so a handle kept after its object was deleted no longer matches the slot's next occupant.
    uint32_t generation = 0;
    uint32_t handle = 0;
    bool stock = false;
    uint32_t colour = 0;  // brush and pen, as a pixel
    bool nullBrush = false;
    int32_t penWidth = 1;
    detail::FontSpec font{};
    void* face = nullptr;  // opened on first use
    // Set even when opening fails, so a font that cannot be opened is tried once and not again on
    // each text call.
    bool faceTried = false;
    // The same font for drawing at other scales: (scale in thousandths, face).
    std::vector<std::pair<int32_t, void*>> scaledFaces;
    Surface bitmap;
    std::string resource;           // a loaded picture's name, for its pictures at other scales
    std::vector<Surface> variants;  // the picture at the scales it was drawn at, made on first use
};

// A context holds handles, not pointers, to its selected objects. Deleting a selected object
// therefore leaves a handle that no longer resolves, and each use has to look it up again and cope
// with finding nothing.
struct DcEntry {
    bool live = false;
    uint32_t generation = 0;
    Dc handle = 0;
    Wnd wnd = 0;  // window context; 0 for a memory context
    bool memory = false;
    // ReleaseDC leaves such a context alive, so its colours, position and selected objects last
    // from one GetDC to the next.
    bool own = false;  // the lasting context of a kCsOwnDc window
    Bitmap bitmap = 0;
    Brush brush = 0;
    Pen pen = 0;
    Font font = 0;
    // The defaults here are what each new context starts from: black text on an opaque white
    // background, with copying as the raster operation.
    uint32_t textColour = 0;       // pixel
    uint32_t bkColour = 0xFFFFFF;  // pixel
    int32_t bkMode = kOpaque;
    int32_t rop2 = kR2CopyPen;
    Point pos{0, 0};
    // While this is false the clip field is ignored. BeginPaint sets both and EndPaint clears only
    // the flag.
    bool clipped = false;
    Rect clip{};
};

ObjectEntry g_objects[kMaxObjects];
DcEntry g_dcs[kMaxDcs];
Object g_stock[14];
Bitmap g_defaultBitmap = 0;
Cursor g_cursor = 0;

// Turns a handle into its entry. The slot index alone is not enough: the whole handle must equal
// the one stored, which rejects handles from an earlier generation of the slot. Takes no lock; the
// caller must hold it, as with the other helpers here.
ObjectEntry* FindObject(uint32_t h) {
    uint32_t i;
    if (!detail::SplitHandle(h, kMaxObjects, &i)) return nullptr;
    ObjectEntry* o = &g_objects[i];
    return (o->kind != Kind::None && o->handle == h) ? o : nullptr;
}

// Takes the first free slot, resets every field and then restores the generation raised by one.
// Without that carry-over the reset would set it back to 0 and old handles would match again.
// Gives nullptr when the table is full.
ObjectEntry* NewObject(Kind kind) {
    for (uint32_t i = 0; i < kMaxObjects; ++i) {
        ObjectEntry& o = g_objects[i];
        if (o.kind != Kind::None) continue;
        uint32_t generation = o.generation + 1;
        o = ObjectEntry{};
        o.kind = kind;
        o.generation = generation;
        o.handle = detail::MakeHandle(i, generation);
        return &o;
    }
    return nullptr;
}

// The faces have to be closed before the entry is overwritten, since they are plain pointers that
// the reset would simply drop. The generation is put back so that the next NewObject in this slot
// counts on from it.
void FreeObject(ObjectEntry* o) {
    if (o->face) detail::CloseFace(o->face);
    for (auto& [key, face] : o->scaledFaces) detail::CloseFace(face);
    uint32_t generation = o->generation;
    *o = ObjectEntry{};
    o->generation = generation;
}

// Builds the permanent objects once; the black pen's handle tells whether that has happened. Each
// function that creates an object calls this before its own NewObject, so the stock takes its
// slots while the table is still empty, which is why the results of NewObject are used here
// without a test.
void MakeStock() {
    if (g_stock[kBlackPen]) return;
    auto brush = [](uint32_t px, bool null) {
        ObjectEntry* o = NewObject(Kind::Brush);
        o->colour = px;
        o->nullBrush = null;
        o->stock = true;
        return o->handle;
    };
    g_stock[kWhiteBrush] = brush(0xFFFFFF, false);
    g_stock[kLtGrayBrush] = brush(0xC0C0C0, false);
    g_stock[kGrayBrush] = brush(0x808080, false);
    g_stock[kDkGrayBrush] = brush(0x404040, false);
    g_stock[kBlackBrush] = brush(0x000000, false);
    g_stock[kNullBrush] = brush(0, true);
    for (auto [which, px] : {std::pair{kWhitePen, 0xFFFFFFu}, std::pair{kBlackPen, 0u}}) {
        ObjectEntry* o = NewObject(Kind::Pen);
        o->colour = px;
        o->stock = true;
        g_stock[which] = o->handle;
    }
    ObjectEntry* f = NewObject(Kind::Font);
    // A negative height, as in CreateFont when it is given 0; DcFaceAt keeps the sign when it
    // scales.
    f->font = detail::FontSpec{-12, 400, true};
    f->stock = true;
    g_stock[kSystemFont] = f->handle;
    // The one-pixel bitmap a new memory context starts with. It is not in g_stock, so
    // GetStockObject cannot give it out, but SelectObject returns it when the first real bitmap is
    // selected.
    ObjectEntry* b = NewObject(Kind::Bitmap);
    b->bitmap.Resize(1, 1, 0);
    b->stock = true;
    g_defaultBitmap = b->handle;
}

// Same test as FindObject: slot in range, in use, and the full handle equal. ReleaseDC and
// DeleteDC thus fail on a context that was already freed.
DcEntry* FindDc(Dc h) {
    uint32_t i;
    if (!detail::SplitHandle(h, kMaxDcs, &i)) return nullptr;
    DcEntry* d = &g_dcs[i];
    return (d->live && d->handle == h) ? d : nullptr;
}

// The stock must exist first, because the new context is given the stock brush, pen and font. The
// caller fills in either wnd or the memory flag and bitmap; until then the context has no surface
// to draw on.
DcEntry* NewDc() {
    MakeStock();
    for (uint32_t i = 0; i < kMaxDcs; ++i) {
        DcEntry& d = g_dcs[i];
        if (d.live) continue;
        uint32_t generation = d.generation + 1;
        d = DcEntry{};
        d.live = true;
        d.generation = generation;
        d.handle = detail::MakeHandle(i, generation);
        d.brush = g_stock[kWhiteBrush];
        d.pen = g_stock[kBlackPen];
        d.font = g_stock[kSystemFont];
        return &d;
    }
    return nullptr;
}

// Selected objects are left alone: they belong to whoever created them and may be selected in
// other contexts too. Only the generation outlives the reset.
void FreeDc(DcEntry* d) {
    uint32_t generation = d->generation;
    *d = DcEntry{};
    d->generation = generation;
}

// The surface a context draws on and the rectangle it may touch; false when
// there is none (window gone, context unknown).
bool Target(DcEntry* d, Surface** s, Rect* limit) {
    if (d->memory) {
        ObjectEntry* b = FindObject(d->bitmap);
        if (!b) return false;
        *s = &b->bitmap;
    } else {
        *s = detail::WindowSurface(d->wnd);
        if (!*s) return false;
    }
    // The limit is in the surface's device pixels; the clip is logical.
    *limit = Rect{0, 0, (*s)->w, (*s)->h};
    if (d->clipped) {
        // The clip is scaled before it is compared with the surface: a logical clip from 10 to 50
        // on a window at 1.5 covers device pixels 15 to 74.
        const Rect c = detail::ScaledRect(d->clip, (*s)->scale);
        limit->left = std::max(limit->left, c.left);
        limit->top = std::max(limit->top, c.top);
        limit->right = std::min(limit->right, c.right);
        limit->bottom = std::min(limit->bottom, c.bottom);
    }
    return limit->left < limit->right && limit->top < limit->bottom;
}

// Rectangles that do not meet come out with left >= right or top >= bottom. Loops over such a
// result run zero times, so callers need no separate test before drawing.
Rect Intersect(Rect r, const Rect& limit) {
    r.left = std::max(r.left, limit.left);
    r.top = std::max(r.top, limit.top);
    r.right = std::min(r.right, limit.right);
    r.bottom = std::min(r.bottom, limit.bottom);
    return r;
}

// r in device pixels.
void Fill(Surface& s, const Rect& limit, Rect r, uint32_t px) {
    r = Intersect(r, limit);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) *s.At(x, y) = px;
    s.MarkDirty(r);
}

// --- pictures at other scales ---

// Each output pixel is the average of the source pixels it covers (smaller),
// or the bilinear mix of the four nearest (larger).
Surface Resample(const Surface& src, int32_t w, int32_t h) {
    Surface out;
    out.w = std::max(w, 0);
    out.h = std::max(h, 0);
    out.px.assign(static_cast<size_t>(out.w) * static_cast<size_t>(out.h), 0);
    if (src.w <= 0 || src.h <= 0 || out.w == 0 || out.h == 0) return out;
    // Source pixels per output pixel on each axis: 3 pixels brought to 2 give 1.5, and 2 brought
    // to 4 give 0.5.
    const double fx = static_cast<double>(src.w) / out.w, fy = static_cast<double>(src.h) / out.h;
    auto channel = [](uint32_t p, int c) { return static_cast<double>((p >> (16 - 8 * c)) & 0xFF); };
    for (int32_t y = 0; y < out.h; ++y)
        for (int32_t x = 0; x < out.w; ++x) {
            double sum[3] = {0, 0, 0};
            // Averaging is used only if neither axis grows. At a factor of 1.5, output pixel 0
            // covers the source from 0 to 1.5, so source pixel 0 counts with weight 1 and pixel 1
            // with weight 0.5; the sum is then divided by the total weight.
            if (fx >= 1 && fy >= 1) {
                const double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
                double total = 0;
                for (int32_t sy = static_cast<int32_t>(y0); sy < std::min<double>(y1, src.h); ++sy) {
                    const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                    for (int32_t sx = static_cast<int32_t>(x0); sx < std::min<double>(x1, src.w); ++sx) {
                        const double wgt = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                        const uint32_t p = src.px[static_cast<size_t>(sy) * src.w + sx];
                        for (int c = 0; c < 3; ++c) sum[c] += wgt * channel(p, c);
                        total += wgt;
                    }
                }
                for (double& v : sum) v /= total > 0 ? total : 1;
            } else {
                // Pixel centres are matched, hence the two halves. Going from 2 to 4 pixels, x = 1
                // gives 1.5 * 0.5 - 0.5 = 0.25, a mix of three quarters of pixel 0 and one quarter
                // of pixel 1. For x = 0 the result is -0.25, which the clamp brings to 0 so that
                // nothing is read outside the picture.
                const double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, src.w - 1.0);
                const double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, src.h - 1.0);
                const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
                const int32_t jx = std::min(ix + 1, src.w - 1), jy = std::min(iy + 1, src.h - 1);
                const double tx = sx - ix, ty = sy - iy;
                auto at = [&](int32_t px, int32_t py) { return src.px[static_cast<size_t>(py) * src.w + px]; };
                for (int c = 0; c < 3; ++c)
                    sum[c] = (channel(at(ix, iy), c) * (1 - tx) + channel(at(jx, iy), c) * tx) * (1 - ty) +
                             (channel(at(ix, jy), c) * (1 - tx) + channel(at(jx, jy), c) * tx) * ty;
            }
            uint32_t p = 0;
            for (int c = 0; c < 3; ++c)
                p |= static_cast<uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L)) << (16 - 8 * c);
            out.px[static_cast<size_t>(y) * out.w + x] = p;
        }
    return out;
}

// The scales the resources are drawn at besides 1, with their names' endings.
struct DrawnScale {
    double scale;
    const char* suffix;
};
// Must stay in rising order: BitmapAt stops at the first entry large enough, and CursorPictureOf
// lets the smaller scale win a tie.
constexpr DrawnScale kDrawnScales[] = {{1.5, "@1.5x"}, {2.0, "@2x"}};

// Declared here because DrawnPicture needs it; the body is in the later unnamed namespace, which
// is the same one within pl.
bool DecodeBmp(const unsigned char* data, uint32_t size, int32_t* w, int32_t* h, std::vector<uint32_t>* out);

// A picture drawn at a scale, decoded; false when the resources hold none.
bool DrawnPicture(const std::string& name, const DrawnScale& at, Surface* out) {
    const detail::EmbeddedResource* r = detail::FindResource((name + at.suffix).c_str(), "BITMAP");
    int32_t w, h;
    std::vector<uint32_t> px;
    if (!r || !DecodeBmp(r->data, r->size, &w, &h, &px)) return false;
    out->w = w;
    out->h = h;
    out->px = std::move(px);
    out->scale = at.scale;
    return true;
}

// A bitmap at a scale: the picture drawn at that scale where there is one;
// otherwise the one drawn at the nearest larger scale (the largest above
// them all) brought to the size. The picture at 1 is the bitmap itself.
const Surface& BitmapAt(ObjectEntry* o, double scale) {
    if (scale == 1.0) return o->bitmap;
    for (const Surface& v : o->variants)
        if (v.scale == scale) return v;
    const int32_t w = detail::Scaled(o->bitmap.w, scale), h = detail::Scaled(o->bitmap.h, scale);
    Surface made;
    bool found = false;
    if (!o->resource.empty()) {
        // A picture drawn for this scale is taken only if its size is exactly the scaled size of
        // the bitmap. One of another size falls through to the search below and is resampled to
        // fit.
        for (const DrawnScale& d : kDrawnScales)
            if (d.scale == scale && DrawnPicture(o->resource, d, &made) && made.w == w && made.h == h) found = true;
        if (!found) {
            Surface from;
            const Surface* source = nullptr;
            // Going smaller needs no larger drawing: the bitmap itself already has more pixels
            // than the result.
            if (scale < 1.0) source = &o->bitmap;
            // Climbs the scales until one is large enough. For 1.25 the picture at 1.5 is decoded
            // and the next round stops; for 3 both are decoded in turn and the one at 2 remains.
            // If neither exists, source stays null and the bitmap itself is stretched.
            for (const DrawnScale& d : kDrawnScales) {
                if (source && source->scale >= scale) break;
                if (DrawnPicture(o->resource, d, &from)) source = &from;
            }
            made = Resample(source ? *source : o->bitmap, w, h);
            found = true;
        }
    }
    if (!found) made = Resample(o->bitmap, w, h);
    // Needed by the search at the top, which finds a variant by this value, and by BitBlt, which
    // compares the scales of the two surfaces.
    made.scale = scale;
    o->variants.push_back(std::move(made));
    return o->variants.back();
}

void* FaceOf(ObjectEntry* f) {
    if (!f->faceTried) {
        f->faceTried = true;
        f->face = detail::OpenFace(f->font);
    }
    return f->face;
}

// Falls back to the system font when the selected font has been deleted, so text is still measured
// and drawn.
ObjectEntry* DcFont(DcEntry* d) {
    ObjectEntry* f = FindObject(d->font);
    if (!f || f->kind != Kind::Font) f = FindObject(g_stock[kSystemFont]);
    return f;
}

void* DcFace(DcEntry* d) {
    ObjectEntry* f = DcFont(d);
    return f ? FaceOf(f) : nullptr;
}

// The context's font at a scale: its height times the scale, in whole pixels.
void* DcFaceAt(DcEntry* d, double scale) {
    ObjectEntry* f = DcFont(d);
    if (!f) return nullptr;
    const int32_t key = static_cast<int32_t>(std::lround(scale * 1000));
    for (auto& [k, face] : f->scaledFaces)
        if (k == key) return face;
    detail::FontSpec spec = f->font;
    // The size is rounded without its sign and the sign put back after: -12 at 1.5 gives 18 and
    // then -18. The clamp keeps the result from reaching 0, which a small font at a small scale
    // could round to.
    const double h = std::round(std::fabs(static_cast<double>(spec.height)) * scale);
    const int32_t scaled = static_cast<int32_t>(std::clamp(h, 1.0, 1000.0));
    spec.height = spec.height < 0 ? -scaled : scaled;
    void* face = detail::OpenFace(spec);
    if (face) f->scaledFaces.emplace_back(key, face);
    return face;
}

// One laid-out line of a DrawText: where it starts in the text and how long it is.
struct Line {
    int32_t start, len;
};

// Splits text into lines as ranges of the original, copying nothing. Single-line mode returns the
// whole text as one line, newlines included. Otherwise empty text gives one empty line, and text
// ending in a newline gives an empty last line, so "a\n" counts as two lines in the height.
std::vector<Line> LayOut(void* face, const char* text, int32_t len, int32_t width, uint32_t flags) {
    std::vector<Line> lines;
    if (flags & kDtSingleLine) {
        lines.push_back(Line{0, len});
        return lines;
    }
    int32_t at = 0;
    // The test is <= so that the position just after a final newline still yields its empty line;
    // the break below ends the loop once the end of the text is reached.
    while (at <= len) {
        int32_t end = at;
        while (end < len && text[end] != '\n') ++end;
        int32_t stop = end;
        // Drops the carriage return of a CR LF pair, so it is neither measured nor drawn.
        if (stop > at && text[stop - 1] == '\r') --stop;
        // The paragraph [at, stop) is broken between words to fit the width.
        int32_t p = at;
        // Runs at least once, so that an empty paragraph still takes up a line.
        do {
            int32_t q = stop;
            if ((flags & kDtWordBreak) && detail::TextWidth(face, text + p, stop - p) > width) {
                // An absolute index into the text, with -1 for no break found. A break is at p + 1
                // or later, so testing for more than 0 is enough, and each round moves p forward.
                int32_t fit = -1;
                // Keeps the last space whose preceding text still fits. With "aa bb cc" and room
                // for five letters' width or so, the space after "aa" is replaced by the one after
                // "bb", and "cc" goes to the next line.
                for (int32_t k = p + 1; k < stop; ++k)
                    if (text[k] == ' ' && detail::TextWidth(face, text + p, k - p) <= width) fit = k;
                if (fit < 0)  // a word longer than the width stands on its own line
                    for (int32_t k = p + 1; k < stop; ++k)
                        if (text[k] == ' ') {
                            fit = k;
                            break;
                        }
                if (fit > 0) q = fit;
            }
            lines.push_back(Line{p, q - p});
            // The spaces at a break belong to neither line. Spaces at the start of a paragraph are
            // kept, because skipping happens only after a line has been stored.
            p = q;
            while (p < stop && text[p] == ' ') ++p;
        } while (p < stop);
        if (end >= len) break;
        at = end + 1;
    }
    return lines;
}

// Takes device coordinates and tests them against the limit itself. The masks keep the top byte
// clear: inverting 0 gives 0xFFFFFF and not 0xFFFFFFFF, the value BitBlt uses to mark a pixel it
// must not copy.
void Plot(Surface& s, const Rect& limit, int32_t x, int32_t y, uint32_t px, int32_t rop) {
    if (x < limit.left || x >= limit.right || y < limit.top || y >= limit.bottom) return;
    uint32_t* p = s.At(x, y);
    switch (rop) {
        case kR2XorPen: *p = (*p ^ px) & 0xFFFFFF; break;
        case kR2Not: *p = ~*p & 0xFFFFFF; break;
        case kR2Nop: break;
        default: *p = px; break;
    }
}

}  // namespace

namespace detail {

// Frees both the lasting and the ordinary contexts of a window, so their handles stop resolving.
// Memory contexts are passed over, since they belong to no window. The lock must already be held.
void ForgetWindowContexts(Wnd w) {
    for (auto& d : g_dcs)
        if (d.live && !d.memory && d.wnd == w) FreeDc(&d);
}

// Gives false both for a handle that is not a brush and for the null brush; in either case there
// is nothing to fill with. px is written only on success.
bool BrushColor(Brush b, uint32_t* px) {
    MakeStock();
    ObjectEntry* o = FindObject(b);
    if (!o || o->kind != Kind::Brush || o->nullBrush) return false;
    *px = o->colour;
    return true;
}

// Takes over px, which must hold w * h pixels, row by row from the top. On a full table it returns
// 0 and the pixels are lost.
Bitmap MakeBitmap(int32_t w, int32_t h, std::vector<uint32_t> px) {
    MakeStock();
    ObjectEntry* o = NewObject(Kind::Bitmap);
    if (!o) return 0;
    o->bitmap.w = w;
    o->bitmap.h = h;
    o->bitmap.px = std::move(px);
    return o->handle;
}

}  // namespace detail

Dc GetDC(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    if (!detail::WindowSurface(w)) return 0;
    if (detail::WindowClassStyle(w) & kCsOwnDc) {
        Dc own = detail::WindowOwnDc(w);
        // An existing lasting context is handed out again without asking MayAcquire, since nothing
        // new is created. If it was deleted meanwhile, the lookup fails and a new one is made and
        // recorded with the window.
        if (FindDc(own)) return own;
        if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
        DcEntry* d = NewDc();
        if (!d) return 0;
        d->wnd = w;
        d->own = true;
        detail::SetWindowOwnDc(w, d->handle);
        return d->handle;
    }
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    DcEntry* d = NewDc();
    if (!d) return 0;
    d->wnd = w;
    return d->handle;
}

// The window argument is not looked at. Memory contexts are refused and need DeleteDC; for a
// lasting context the call succeeds but frees nothing.
bool ReleaseDC(Wnd, Dc dc) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d || d->memory) return false;
    if (!d->own) FreeDc(d);
    return true;
}

Dc CreateCompatibleDC(Dc) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    DcEntry* d = NewDc();
    if (!d) return 0;
    d->memory = true;
    d->bitmap = g_defaultBitmap;
    return d->handle;
}

bool DeleteDC(Dc dc) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d) return false;
    // The window's record is cleared only if it still names this context, so that the next GetDC
    // makes a new one.
    if (d->own && FindDc(detail::WindowOwnDc(d->wnd)) == d) detail::SetWindowOwnDc(d->wnd, 0);
    FreeDc(d);
    return true;
}

// The kind of the object decides which slot it replaces. Returns the handle that was there, which
// the caller can select again to restore the context, or 0 if nothing was changed.
Object SelectObject(Dc dc, Object obj) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    ObjectEntry* o = FindObject(obj);
    if (!d || !o) return 0;
    Object old = 0;
    switch (o->kind) {
        case Kind::Brush:
            old = d->brush;
            d->brush = obj;
            break;
        case Kind::Pen:
            old = d->pen;
            d->pen = obj;
            break;
        case Kind::Font:
            old = d->font;
            d->font = obj;
            break;
        case Kind::Bitmap:
            // A window context draws on its window's surface, so a bitmap can be selected only
            // into a memory context.
            if (!d->memory) return 0;
            old = d->bitmap;
            d->bitmap = obj;
            break;
        default: return 0;
    }
    return old;
}

bool DeleteObject(Object obj) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    ObjectEntry* o = FindObject(obj);
    // Stock objects stay for good: contexts start with them, DcFont falls back on the system font,
    // and MakeStock would not build them a second time. An object still selected in a context can
    // be deleted, and the context then finds nothing under that handle.
    if (!o || o->stock) return false;
    FreeObject(o);
    return true;
}

Object GetStockObject(StockObject which) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeStock();
    // A number within the table for which MakeStock made nothing gives 0 as well.
    if (which < 0 || which >= static_cast<int32_t>(sizeof g_stock / sizeof g_stock[0])) return 0;
    return g_stock[which];
}

// Coordinates and sizes are logical. The destination's scale governs the copy, and pixels outside
// either context's limit are left as they were in the destination. A negative or zero size copies
// nothing and still counts as success.
bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, uint32_t rop) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    if (rop != kSrcCopy) return false;
    DcEntry* dd = FindDc(dst);
    DcEntry* sd = FindDc(src);
    Surface *ds, *ss;
    Rect dl, sl;
    if (!dd || !sd || !Target(dd, &ds, &dl) || !Target(sd, &ss, &sl)) return false;
    const double scale = ds->scale;
    // A picture is copied at the destination's scale, from the picture drawn
    // at that scale; the source context's own limit is then taken at that scale.
    if (sd->memory && scale != 1.0) {
        ObjectEntry* b = FindObject(sd->bitmap);
        if (!b || b->kind != Kind::Bitmap) return false;
        ss = const_cast<Surface*>(&BitmapAt(b, scale));
        // The earlier source limit was measured on the bitmap at its own size and would cut off
        // most of a larger variant, so it is computed again from the variant.
        sl = Rect{0, 0, ss->w, ss->h};
        if (sd->clipped) sl = Intersect(sl, detail::ScaledRect(sd->clip, scale));
    }
    const Rect dr = detail::ScaledRect(Rect{x, y, x + std::max(w, 0), y + std::max(h, 0)}, scale);
    const int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (dw <= 0 || dh <= 0) return true;
    // Equal scales copy pixel for pixel; otherwise each destination pixel
    // takes the source pixel under its centre.
    const bool same = ss->scale == scale;
    const int32_t ox = detail::Scaled(sx, scale), oy = detail::Scaled(sy, scale);
    auto sourceX = [&](int32_t i) {
        if (same) return ox + i;
        // Goes from the device pixel's centre back to logical units, moves it to the source and
        // scales it there. From a source at 1 to a destination at 2 with all offsets 0, pixels 0
        // and 1 give 0.25 and 0.75, both source pixel 0, and pixel 2 gives 1.25, source pixel 1.
        return static_cast<int32_t>(std::floor(((dr.left + i + 0.5) / scale - x + sx) * ss->scale));
    };
    auto sourceY = [&](int32_t j) {
        if (same) return oy + j;
        return static_cast<int32_t>(std::floor(((dr.top + j + 0.5) / scale - y + sy) * ss->scale));
    };
    // Copy through a row buffer, so that a copy within one surface is exact.
    std::vector<uint32_t> row(static_cast<size_t>(dw));
    for (int32_t j = 0; j < dh; ++j) {
        int32_t syy = sourceY(j), dy = dr.top + j;
        if (syy < sl.top || syy >= sl.bottom || dy < dl.top || dy >= dl.bottom) continue;
        for (int32_t i = 0; i < dw; ++i) {
            int32_t sxx = sourceX(i);
            // All ones marks a column with no source pixel. Colours use only the low 24 bits, so
            // the mark cannot be mistaken for white, which is 0xFFFFFF.
            row[i] = (sxx >= sl.left && sxx < sl.right) ? *ss->At(sxx, syy) : 0xFFFFFFFFu;
        }
        for (int32_t i = 0; i < dw; ++i) {
            int32_t dx = dr.left + i;
            if (row[i] != 0xFFFFFFFFu && dx >= dl.left && dx < dl.right) *ds->At(dx, dy) = row[i];
        }
    }
    ds->MarkDirty(Intersect(dr, dl));
    return true;
}

bool FillRect(Dc dc, const Rect* r, Brush b) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    Surface* s;
    Rect limit;
    uint32_t px;
    // The null brush fails here too, so false does not always mean a bad handle.
    if (!d || !r || !detail::BrushColor(b, &px) || !Target(d, &s, &limit)) return false;
    Fill(*s, limit, detail::ScaledRect(*r, s->scale), px);
    return true;
}

Color GetPixel(Dc dc, int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    Surface* s;
    Rect limit;
    if (!d || !Target(d, &s, &limit)) return kInvalidColor;
    // On a scaled window: the device pixel at the logical pixel's top left.
    x = detail::Scaled(x, s->scale);
    y = detail::Scaled(y, s->scale);
    // A pixel outside the clip counts as outside the surface, so during painting only the area
    // being painted can be read.
    if (x < limit.left || x >= limit.right || y < limit.top || y >= limit.bottom) return kInvalidColor;
    return detail::ToColor(*s->At(x, y));
}

Color SetTextColor(Dc dc, Color c) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d) return kInvalidColor;
    Color old = detail::ToColor(d->textColour);
    d->textColour = detail::ToPixel(c);
    return old;
}

Color SetBkColor(Dc dc, Color c) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d) return kInvalidColor;
    Color old = detail::ToColor(d->bkColour);
    d->bkColour = detail::ToPixel(c);
    return old;
}

int32_t SetBkMode(Dc dc, int32_t mode) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d || (mode != kTransparent && mode != kOpaque)) return 0;
    int32_t old = d->bkMode;
    d->bkMode = mode;
    return old;
}

int32_t SetROP2(Dc dc, int32_t mode) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    // Valid modes begin at 1, so a return of 0 can only mean failure.
    if (!d || mode < 1 || mode > 16) return 0;
    int32_t old = d->rop2;
    d->rop2 = mode;
    return old;
}

bool MoveToEx(Dc dc, int32_t x, int32_t y, Point* old) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d) return false;
    if (old) *old = d->pos;
    d->pos = Point{x, y};
    return true;
}

bool LineTo(Dc dc, int32_t x1, int32_t y1) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    if (!d) return false;
    int32_t x0 = d->pos.x, y0 = d->pos.y;
    // The position moves before anything can fail, so a chain of lines goes on from the right
    // place even if this one could not be drawn.
    d->pos = Point{x1, y1};
    ObjectEntry* pen = FindObject(d->pen);
    Surface* s;
    Rect limit;
    if (!pen || pen->kind != Kind::Pen || !Target(d, &s, &limit)) return false;
    // Along the longer axis, one pixel per step, from the start point up to
    // but not including the end point; only the steps inside the surface are
    // walked, so a line with far-away ends costs no more than a short one. On
    // a scaled window each logical pixel is a block of device pixels.
    const double scale = s->scale;
    // The limit in logical pixels, widened to whole ones. With a right edge at device pixel 5 and
    // scale 2 it becomes 3, so logical pixel 2, of which only half is visible, is still walked;
    // the block is cut to the real limit later.
    const Rect lim = scale == 1.0 ? limit
                                  : Rect{static_cast<int32_t>(std::floor(limit.left / scale)),
                                         static_cast<int32_t>(std::floor(limit.top / scale)),
                                         static_cast<int32_t>(std::ceil(limit.right / scale)),
                                         static_cast<int32_t>(std::ceil(limit.bottom / scale))};
    // The differences are taken in 64 bits, because two 32-bit coordinates far apart would
    // overflow.
    int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    bool alongX = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t steps = alongX ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    if (steps == 0) return true;
    int64_t first = 0, last = steps - 1;
    int64_t lo = alongX ? lim.left : lim.top, hi = alongX ? lim.right - 1 : lim.bottom - 1;
    int64_t origin = alongX ? x0 : y0, dir = (alongX ? dx : dy) < 0 ? -1 : 1;
    // The step k puts the major coordinate at origin + dir * k.
    int64_t kLo = dir > 0 ? lo - origin : origin - hi, kHi = dir > 0 ? hi - origin : origin - lo;
    first = std::max(first, kLo);
    last = std::min(last, kHi);
    Rect drawn{0, 0, 0, 0};
    for (int64_t k = first; k <= last; ++k) {
        int64_t major = origin + dir * k;
        int64_t minorDelta = alongX ? dy : dx;
        // Rounded to the nearest pixel, halves away from the start.
        int64_t num = minorDelta * k * 2 + (minorDelta < 0 ? -steps : steps);
        int64_t minor = (alongX ? y0 : x0) + num / (2 * steps);
        int64_t px = alongX ? major : minor, py = alongX ? minor : major;
        if (px < lim.left || px >= lim.right || py < lim.top || py >= lim.bottom) continue;
        const int32_t lx = static_cast<int32_t>(px), ly = static_cast<int32_t>(py);
        // Each edge is scaled on its own, so a block ends where the next begins and no device
        // pixel is drawn twice, which would undo itself with the XOR and inverting modes. At 1.5
        // logical pixels 0 and 1 share device pixels 0 to 2.
        const Rect block = Intersect(Rect{detail::Scaled(lx, scale), detail::Scaled(ly, scale),
                                          detail::Scaled(lx + 1, scale), detail::Scaled(ly + 1, scale)},
                                     limit);
        for (int32_t by = block.top; by < block.bottom; ++by)
            for (int32_t bx = block.left; bx < block.right; ++bx) Plot(*s, limit, bx, by, pen->colour, d->rop2);
        // Grows the changed area by each visible block. An empty drawn rectangle is replaced, not
        // joined, or the area would always reach back to the corner at (0,0).
        if (block.left < block.right && block.top < block.bottom)
            drawn = drawn.left < drawn.right
                        ? Rect{std::min(drawn.left, block.left), std::min(drawn.top, block.top),
                               std::max(drawn.right, block.right), std::max(drawn.bottom, block.bottom)}
                        : block;
    }
    s->MarkDirty(drawn);
    return true;
}

Font CreateFont(int32_t height, int32_t weight, const char*) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeStock();
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    ObjectEntry* o = NewObject(Kind::Font);
    if (!o) return 0;
    // A height of 0 asks for the default, the same as the system font's. The face name is ignored,
    // and nothing is opened until the font is first used.
    o->font = detail::FontSpec{height == 0 ? -12 : height, weight, true};
    return o->handle;
}

Brush CreateSolidBrush(Color c) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeStock();
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    ObjectEntry* o = NewObject(Kind::Brush);
    if (!o) return 0;
    o->colour = detail::ToPixel(c);
    return o->handle;
}

Pen CreatePen(int32_t, int32_t width, Color c) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeStock();
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    ObjectEntry* o = NewObject(Kind::Pen);
    if (!o) return 0;
    o->colour = detail::ToPixel(c);
    o->penWidth = width < 1 ? 1 : width;  // lines are drawn 1 pixel wide whatever the width
    return o->handle;
}

// Measures with the unscaled face, as GetTextExtent does, so the results are logical pixels and do
// not depend on the scale of the window.
bool GetTextMetrics(Dc dc, TextMetrics* tm) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    void* face = d ? DcFace(d) : nullptr;
    if (!face || !tm) return false;
    detail::FaceMetrics m = detail::MetricsOf(face);
    *tm = TextMetrics{m.ascent + m.descent, m.ascent, m.descent, m.aveCharWidth};
    return true;
}

bool GetTextExtent(Dc dc, const char* text, int32_t len, int32_t* cx, int32_t* cy) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    void* face = d ? DcFace(d) : nullptr;
    if (!face || !text) return false;
    if (len < 0) len = static_cast<int32_t>(std::strlen(text));
    detail::FaceMetrics m = detail::MetricsOf(face);
    if (cx) *cx = detail::TextWidth(face, text, len);
    if (cy) *cy = m.ascent + m.descent;
    return true;
}

// Returns the height of all lines in logical pixels, also when the window is gone and nothing is
// drawn; 0 means there was no context, face, text or rectangle. Line breaks always come from the
// unscaled face, so the same text breaks alike at each scale.
int32_t DrawText(Dc dc, const char* text, int32_t len, Rect* r, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    DcEntry* d = FindDc(dc);
    void* face = d ? DcFace(d) : nullptr;
    if (!face || !text || !r) return 0;
    if (len < 0) len = static_cast<int32_t>(std::strlen(text));
    detail::FaceMetrics m = detail::MetricsOf(face);
    int32_t lineHeight = m.ascent + m.descent;
    std::vector<Line> lines = LayOut(face, text, len, r->right - r->left, flags);
    int32_t total = lineHeight * static_cast<int32_t>(lines.size());
    // Only measures: it sets the right and bottom edges from the widest line and the total height
    // and draws nothing. The width passed in still decides where words wrap.
    if (flags & kDtCalcRect) {
        int32_t widest = 0;
        for (const Line& l : lines) widest = std::max(widest, detail::TextWidth(face, text + l.start, l.len));
        r->right = r->left + widest;
        r->bottom = r->top + total;
        return total;
    }
    Surface* s;
    Rect limit;
    if (!Target(d, &s, &limit)) return total;
    // The lines are laid out in logical pixels, as measured above; on a
    // scaled window they are drawn with the font at that scale, placed in the
    // rectangle at that scale.
    const double scale = s->scale;
    void* drawFace = scale == 1.0 ? face : DcFaceAt(d, scale);
    if (!drawFace) return total;
    const detail::FaceMetrics dm = scale == 1.0 ? m : detail::MetricsOf(drawFace);
    const int32_t drawLine = dm.ascent + dm.descent;
    const Rect dr = detail::ScaledRect(*r, scale);
    if (!(flags & kDtNoClip)) limit = Intersect(limit, dr);
    int32_t y = dr.top;
    if (flags & kDtSingleLine) {
        // An odd pixel of room goes above the line, as the system centres.
        if (flags & kDtVCenter)
            y = dr.top + (dr.bottom - dr.top - drawLine + 1) / 2;
        else if (flags & kDtBottom)
            y = dr.bottom - drawLine;
    }
    for (const Line& l : lines) {
        // Measured again with the face that draws, because widths at a scale are not exact
        // multiples of the logical ones and centred or right-aligned text would be off.
        int32_t w = detail::TextWidth(drawFace, text + l.start, l.len);
        int32_t x = dr.left;
        if (flags & kDtCenter)
            x = dr.left + (dr.right - dr.left - w) / 2;
        else if (flags & kDtRight)
            x = dr.right - w;
        // The background has to be filled before the text goes on top. It covers only the width of
        // the line, not the whole rectangle.
        if (d->bkMode == kOpaque) Fill(*s, limit, Rect{x, y, x + w, y + drawLine}, d->bkColour);
        // The text position is the baseline, hence the ascent added to the top of the line.
        s->MarkDirty(detail::DrawTextLine(drawFace, *s, x, y + dm.ascent, text + l.start, l.len, d->textColour, limit));
        y += drawLine;
    }
    return total;
}

Dc BeginPaint(Wnd w, PaintInfo* ps) {
    Dc dc = GetDC(w);
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    Rect r{0, 0, 0, 0};
    bool erase = false;
    detail::TakeInvalid(w, &r, &erase);
    DcEntry* d = FindDc(dc);
    if (d) {
        // From here to EndPaint the context draws only inside the invalid area. If that area is
        // empty, Target gives false and painting changes nothing.
        d->clipped = true;
        d->clip = r;
        uint32_t px;
        Surface* s;
        Rect limit;
        // Runs after the clip is set, so the background is filled only within the area to be
        // painted. A window whose background is the null brush is left as it is.
        if (erase && detail::BrushColor(detail::WindowBackground(w), &px) && Target(d, &s, &limit))
            Fill(*s, limit, detail::ScaledRect(r, s->scale), px);
    }
    if (ps) *ps = PaintInfo{dc, erase, r};
    return dc;
}

void EndPaint(Wnd w, const PaintInfo* ps) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    if (!ps) return;
    DcEntry* d = FindDc(ps->dc);
    if (!d) return;
    // Has to be undone by hand, since ReleaseDC does not free a lasting context and the old clip
    // would otherwise limit later drawing. ReleaseDC takes the lock again, which works because the
    // mutex is recursive.
    d->clipped = false;
    ReleaseDC(w, ps->dc);
}

// --- resources ---

namespace {

// The top byte is made unsigned before the shift: as a plain int, a value of 0x80 or more moved up
// 24 bits would not fit.
uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Uncompressed 8- and 24-bit pictures, bottom-up or top-down; anything else is refused.
bool DecodeBmp(const unsigned char* data, uint32_t size, int32_t* w, int32_t* h, std::vector<uint32_t>* out) {
    // 54 bytes are the 14 of the file header and the 40 of the information header, so the fixed
    // fields below can be read.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    uint32_t pixelsAt = Le32(data + 10);
    uint32_t headerSize = Le32(data + 14);
    int32_t width = static_cast<int32_t>(Le32(data + 18));
    int32_t height = static_cast<int32_t>(Le32(data + 22));
    uint16_t bits = Le16(data + 28);
    uint32_t compression = Le32(data + 30);
    uint32_t colours = Le32(data + 46);
    if (compression != 0 || width <= 0 || height == 0 || width > 4096 || (bits != 8 && bits != 24)) return false;
    bool bottomUp = height > 0;
    int32_t rows = bottomUp ? height : -height;
    if (rows > 4096) return false;
    // Rows are padded to four bytes: 3 pixels of 24 bits need 9 bytes and take (72 + 31) / 32 * 4
    // = 12.
    uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
    // The first test keeps the subtraction in the second from wrapping, and the product is formed
    // in 64 bits for the same reason.
    if (pixelsAt > size || static_cast<uint64_t>(stride) * rows > size - pixelsAt) return false;
    const unsigned char* palette = data + 14 + headerSize;
    // In the BMP format a colour count of 0 at 8 bits stands for the full 256.
    if (bits == 8 && colours == 0) colours = 256;
    if (bits == 8 && (colours > 256 || 14 + headerSize + colours * 4 > size)) return false;
    out->assign(static_cast<size_t>(width) * rows, 0);
    for (int32_t y = 0; y < rows; ++y) {
        const unsigned char* row = data + pixelsAt + stride * static_cast<uint32_t>(bottomUp ? rows - 1 - y : y);
        for (int32_t x = 0; x < width; ++x) {
            const unsigned char* p;
            if (bits == 24) {
                p = row + 3 * x;
            } else {
                uint32_t index = row[x];
                if (index >= colours) return false;
                // Palette entries take four bytes, with blue, green and red first, the same order
                // as a 24-bit pixel, so one line below serves both depths.
                p = palette + 4 * index;
            }
            (*out)[static_cast<size_t>(y) * width + x] = (p[2] << 16) | (p[1] << 8) | p[0];
        }
    }
    *w = width;
    *h = rows;
    return true;
}

struct CursorEntry {
    std::string name;
    int32_t hotX, hotY, w, h;
};
// Entries are only ever added, never removed or moved to another index, so a cursor handle stays
// valid once given out.
std::vector<CursorEntry> g_cursors;  // handle = index + 1; entry 0 is the arrow

// Must run before anything else is added, since the arrow has to be entry 0 and so handle 1;
// loaded cursors start at 2.
void MakeArrow() {
    if (g_cursors.empty()) g_cursors.push_back(CursorEntry{"IDC_ARROW", 0, 0, 32, 32});
}

}  // namespace

Bitmap LoadBitmap(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    const detail::EmbeddedResource* r = name ? detail::FindResource(name, "BITMAP") : nullptr;
    int32_t w, h;
    std::vector<uint32_t> px;
    if (!r || !DecodeBmp(r->data, r->size, &w, &h, &px)) return 0;
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    Bitmap b = detail::MakeBitmap(w, h, std::move(px));
    // The name is what lets BitmapAt look for pictures drawn at other scales. If no bitmap could
    // be made, the lookup of 0 finds nothing and 0 is returned.
    if (ObjectEntry* o = FindObject(b)) o->resource = name;
    return b;
}

bool GetBitmapSize(Bitmap b, int32_t* w, int32_t* h) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    ObjectEntry* o = FindObject(b);
    if (!o || o->kind != Kind::Bitmap) return false;
    *w = o->bitmap.w;
    *h = o->bitmap.h;
    return true;
}

Cursor LoadCursor(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeArrow();
    const detail::EmbeddedResource* r = name ? detail::FindResource(name, "CURSOR") : nullptr;
    // A cursor file: reserved 0, type 2, one entry with its size and hot spot.
    if (!r || r->size < 22 || Le16(r->data) != 0 || Le16(r->data + 2) != 2 || Le16(r->data + 4) < 1) return 0;
    if (!detail::MayAcquire(hooks::kDrawingObjects)) return 0;
    // Loading the same name again gives the handle from the first time, so the list does not grow
    // with repeated loads.
    for (size_t i = 0; i < g_cursors.size(); ++i)
        if (g_cursors[i].name == name) return static_cast<Cursor>(i + 1);
    // A size is stored in one byte, and the cursor format uses 0 for 256.
    int32_t w = r->data[6] ? r->data[6] : 256, h = r->data[7] ? r->data[7] : 256;
    g_cursors.push_back(CursorEntry{name, Le16(r->data + 10), Le16(r->data + 12), w, h});
    return static_cast<Cursor>(g_cursors.size());
}

Cursor ArrowCursor() {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeArrow();
    return 1;
}

Cursor SetCursor(Cursor c) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeArrow();
    Cursor old = g_cursor;
    // An unknown handle, 0 included, leaves the shape as it is; the current shape is returned
    // either way. Before the first successful call that is 0.
    if (c >= 1 && c <= g_cursors.size()) g_cursor = c;
    return old;
}

namespace detail {
Cursor CursorShape() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    return g_cursor;
}

// For the hooks: the shape now shown and its hot spot.
bool CurrentCursor(const char** name, int32_t* hotX, int32_t* hotY) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (g_cursor < 1 || g_cursor > g_cursors.size()) return false;
    const CursorEntry& c = g_cursors[g_cursor - 1];
    *name = c.name.c_str();
    *hotX = c.hotX;
    *hotY = c.hotY;
    return true;
}
// Live drawing objects and contexts that are not stock, for the leak checks.
int32_t LiveObjects() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    int32_t n = 0;
    for (auto& o : g_objects) n += (o.kind != Kind::None && !o.stock) ? 1 : 0;
    return n;
}
// The lasting contexts of windows count too for as long as they live.
int32_t LiveContexts() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    int32_t n = 0;
    for (auto& d : g_dcs) n += d.live ? 1 : 0;
    return n;
}
}  // namespace detail

namespace present {

bool IsArrow(Cursor c) { return c == ArrowCursor(); }

// A cursor file's first image: its colour bits and its transparency mask,
// rows bottom up, each padded to 32 bits.
bool CursorPictureOf(Cursor c, double scale, CursorPicture* out) {
    std::lock_guard<std::recursive_mutex> hold(detail::Lock());
    MakeArrow();
    if (c < 2 || c > g_cursors.size() || !out) return false;
    const std::string& name = g_cursors[c - 1].name;
    // The size drawn nearest the scale.
    const detail::EmbeddedResource* r = detail::FindResource(name.c_str(), "CURSOR");
    double best = 1.0;
    for (const DrawnScale& d : kDrawnScales) {
        const detail::EmbeddedResource* at = detail::FindResource((name + d.suffix).c_str(), "CURSOR");
        // Strictly nearer, so a tie goes to the smaller size: 1.75 lies 0.25 from both 1.5 and 2,
        // and 1.5 is kept.
        if (at && std::fabs(d.scale - scale) < std::fabs(best - scale)) {
            best = d.scale;
            r = at;
        }
    }
    if (!r || r->size < 22 + 40 + 8) return false;
    const unsigned char* p = r->data;
    const int32_t n = p[6] ? p[6] : 256;
    const uint32_t imageAt = Le32(p + 18);
    if (imageAt + 40 + 8 > r->size) return false;
    const unsigned char* image = p + imageAt;
    const int32_t w = static_cast<int32_t>(Le32(image + 4)), h2 = static_cast<int32_t>(Le32(image + 8));
    // The stored height is double, as it covers the colour rows and the mask rows below each
    // other. Only square pictures with one bit per pixel pass.
    if (w != n || h2 != 2 * n || Le16(image + 14) != 1) return false;
    const uint32_t stride = ((static_cast<uint32_t>(w) + 31) / 32) * 4;
    // The bits begin after the 40-byte header and two palette entries of four bytes each.
    const unsigned char* colour = image + 40 + 8;
    const unsigned char* mask = colour + stride * static_cast<uint32_t>(n);
    if (static_cast<size_t>(mask - p) + stride * static_cast<uint32_t>(n) > r->size) return false;
    out->width = w;
    out->height = n;
    // Read from the picture chosen above, so the hot spot is in that picture's own pixels and not
    // in those of the size at scale 1.
    out->hotX = Le16(p + 10);
    out->hotY = Le16(p + 12);
    out->shape.assign(static_cast<size_t>(w) * static_cast<size_t>(n), 0);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t row = stride * static_cast<uint32_t>(n - 1 - y);
            // The leftmost pixel is the highest bit: x = 10 is in byte 1 at shift 5.
            const bool white = (colour[row + x / 8] >> (7 - x % 8)) & 1;
            const bool clear = (mask[row + x / 8] >> (7 - x % 8)) & 1;
            // An opaque pixel becomes 1 for white or 2 for black. Where the mask is set, 0 leaves
            // the screen as it is and 3 is the pair that inverts it in the Windows cursor format.
            out->shape[static_cast<size_t>(y) * w + x] = clear ? (white ? 3 : 0) : (white ? 1 : 2);
        }
    return true;
}

}  // namespace present

}  // namespace pl
