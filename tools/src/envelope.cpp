#include "envelope.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "file_write.h"
#include "tool_error.h"

namespace qvtool {

namespace {

constexpr int kPending = 4096;           // input blocks an output block may lag behind
constexpr double kQuietDb = -60.0;       // inputs below this take no part in the reduction
constexpr double kLevelFloorDb = -72.0;  // bottom of the level panel
constexpr double kGrFloorDb = -36.0;     // bottom of the gain panel
constexpr double kGrTopDb = 12.0;        // top of the gain panel (a normalizer lifts)

double Db(double fraction) { return fraction > 0 ? 20.0 * std::log10(fraction) : -300.0; }

// --- drawing ---

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 3, 255) {}
    int W() const { return w_; }
    int H() const { return h_; }

    void Blend(int x, int y, Rgb c, double a) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
        if (a > 1) a = 1;
        uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 3];
        p[0] = static_cast<uint8_t>(p[0] + (c.r - p[0]) * a);
        p[1] = static_cast<uint8_t>(p[1] + (c.g - p[1]) * a);
        p[2] = static_cast<uint8_t>(p[2] + (c.b - p[2]) * a);
    }
    void Fill(int x0, int y0, int x1, int y1, Rgb c, double a = 1) {
        if (y0 > y1) std::swap(y0, y1);
        if (x0 > x1) std::swap(x0, x1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Blend(x, y, c, a);
    }
    void Line(int x0, int y0, int x1, int y1, Rgb c) {
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
        for (;;) {
            Blend(x0, y0, c, 1);
            if (x0 == x1 && y0 == y1) break;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

    // Text with its baseline at y; align 0 left, 1 centre, 2 right.
    void Text(FT_Face face, int x, int y, const std::string& s, Rgb c, int align = 0) {
        if (!face) return;
        int width = 0;
        for (char ch : s) {
            if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_DEFAULT) == 0)
                width += static_cast<int>(face->glyph->advance.x >> 6);
        }
        if (align == 1) x -= width / 2;
        if (align == 2) x -= width;
        for (char ch : s) {
            if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER) != 0) continue;
            FT_GlyphSlot g = face->glyph;
            for (unsigned row = 0; row < g->bitmap.rows; ++row)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    uint8_t a = g->bitmap.buffer[row * g->bitmap.pitch + col];
                    Blend(x + g->bitmap_left + static_cast<int>(col), y - g->bitmap_top + static_cast<int>(row), c,
                          a / 255.0);
                }
            x += static_cast<int>(g->advance.x >> 6);
        }
    }

    void WritePng(const std::string& path) const {
        WriteWhole(path, [this](const std::string& temp) { return WritePngTo(temp); });
    }

private:
    // libpng's errors come back here through its jump: no C++ object lives
    // across it.
    bool WritePngTo(const std::string& temp) const {
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(f);
            return false;
        }
        png_init_io(png, f);
        png_set_IHDR(png, info, w_, h_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h_; ++y) png_write_row(png, &px_[static_cast<size_t>(y) * w_ * 3]);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(f) == 0;
    }

    int w_, h_;
    std::vector<uint8_t> px_;
};

struct Font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Font(int px) {
        if (FT_Init_FreeType(&lib) != 0) return;
        if (FT_New_Face(lib, QV_FONT_PATH, 0, &face) != 0) {
            face = nullptr;
            Warn(std::string("font ") + QV_FONT_PATH + " not found; the plot has no text");
            return;
        }
        FT_Set_Pixel_Sizes(face, 0, px);
    }
    ~Font() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

std::string Fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// A tick step for a time axis of `seconds` with about `n` ticks.
double TimeStep(double seconds, int n) {
    const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double s : steps)
        if (seconds / s <= n) return s;
    return 7200;
}

std::string TimeLabel(double t, double step) {
    if (t >= 60 && step >= 1) {
        int m = static_cast<int>(t) / 60;
        int s = static_cast<int>(t) % 60;
        char b[32];
        std::snprintf(b, sizeof b, "%d:%02d", m, s);
        return b;
    }
    if (step >= 1) return Fmt("%.0f s", t);
    if (step >= 0.1) return Fmt("%.1f s", t);
    return Fmt("%.2f s", t);
}

}  // namespace

EnvelopeRecorder::EnvelopeRecorder(int64_t totalFrames, uint32_t sampleRate, qv::SampleFormat format, int columns)
    : total_(std::max<int64_t>(totalFrames, 1)),
      rate_(sampleRate),
      fullScale_(static_cast<double>(qv::FullScaleOf(format))),
      cols_(static_cast<size_t>(columns)),
      pending_(kPending, -1.0),
      pendingBlock_(kPending, -1) {
    framesPerColumn_ = (total_ + columns - 1) / columns;
    blockFrames_ = std::max<int64_t>(1, sampleRate / 100);
}

template <typename S>
void EnvelopeRecorder::Add(const S* s, size_t n, bool output) {
    const int k = output ? 1 : 0;
    int64_t& pos = pos_[k];
    int64_t& peak = output ? peakOut_ : peakIn_;
    const int64_t lastCol = static_cast<int64_t>(cols_.size()) - 1;
    size_t i = 0;
    while (i < n) {
        // A run of frames inside one column and one block.
        const int64_t col = std::min<int64_t>(pos / framesPerColumn_, lastCol);
        const int64_t colEnd = col == lastCol ? INT64_MAX : (col + 1) * framesPerColumn_;
        const int64_t blockEnd = (pos / blockFrames_ + 1) * blockFrames_;
        const size_t run =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n - i), std::min(colEnd, blockEnd) - pos));
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        int64_t e = 0;  // 24-bit squares over one block stay far inside 64 bits
        const S* p = s + 2 * i;
        for (size_t j = 0; j < 2 * run; ++j) {
            const int32_t v = p[j];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            e += static_cast<int64_t>(v) * v;
        }
        peak = std::max<int64_t>({peak, -static_cast<int64_t>(lo), static_cast<int64_t>(hi)});
        Column& c = cols_[static_cast<size_t>(col)];
        if (output) {
            c.outMin = std::min(c.outMin, lo);
            c.outMax = std::max(c.outMax, hi);
        } else {
            c.inMin = std::min(c.inMin, lo);
            c.inMax = std::max(c.inMax, hi);
        }
        energy_[k] += static_cast<double>(e) * 0.5;
        pos += static_cast<int64_t>(run);
        i += run;
        if (pos == blockEnd) {
            FinishBlock(pos / blockFrames_ - 1, energy_[k], output);
            energy_[k] = 0;
        }
    }
}

template void EnvelopeRecorder::Add<int16_t>(const int16_t*, size_t, bool);
template void EnvelopeRecorder::Add<int32_t>(const int32_t*, size_t, bool);

void EnvelopeRecorder::FinishBlock(int64_t block, double energy, bool output) {
    const double rms = std::sqrt(energy / static_cast<double>(blockFrames_)) / fullScale_;
    // Every column the block overlaps (columns can be shorter than a block).
    const int64_t last = static_cast<int64_t>(cols_.size()) - 1;
    const size_t c0 = static_cast<size_t>(std::min<int64_t>(block * blockFrames_ / framesPerColumn_, last));
    const size_t c1 = static_cast<size_t>(std::min<int64_t>(((block + 1) * blockFrames_ - 1) / framesPerColumn_, last));
    const size_t slot = static_cast<size_t>(block % kPending);
    if (!output) {
        for (size_t c = c0; c <= c1; ++c) cols_[c].inBlockMax = std::max(cols_[c].inBlockMax, rms);
        pending_[slot] = rms;
        pendingBlock_[slot] = block;
        return;
    }
    for (size_t c = c0; c <= c1; ++c) cols_[c].outBlockMax = std::max(cols_[c].outBlockMax, rms);
    if (pendingBlock_[slot] != block) return;  // the input block is gone (cannot happen within the lag)
    const double in = pending_[slot];
    if (Db(in) < kQuietDb) return;
    double gr = Db(rms) - Db(in);
    gr = std::clamp(gr, -120.0, 40.0);
    for (size_t c = c0; c <= c1; ++c) {
        cols_[c].grSum += gr;
        cols_[c].grMin = std::min(cols_[c].grMin, gr);
        ++cols_[c].grCount;
    }
    maxReduction_ = std::max(maxReduction_, -gr);
}

void EnvelopeRecorder::WritePng(const std::string& path, const std::string& title) const {
    const int cols = static_cast<int>(cols_.size());
    const int left = 70, right = 30, top = 44;
    const int W = left + cols + right;
    const int waveH = 170, levelH = 190, grH = 150, gap = 34;
    const int waveTop = top, levelTop = waveTop + waveH + gap, grTop = levelTop + levelH + gap;
    const int H = grTop + grH + 56;
    Canvas cv(W, H);
    Font font(13), big(16);
    const Rgb ink{40, 40, 40}, grid{225, 225, 225}, inCol{150, 150, 150}, outCol{30, 100, 200}, grCol{210, 60, 40};

    cv.Text(big.face, left, 26, title, ink);
    // Legend.
    int lx = W - right - 360;
    cv.Fill(lx, 16, lx + 14, 28, inCol);
    cv.Text(font.face, lx + 20, 27, "input", ink);
    cv.Fill(lx + 80, 16, lx + 94, 28, outCol);
    cv.Text(font.face, lx + 100, 27, "output", ink);
    cv.Fill(lx + 170, 16, lx + 184, 28, grCol);
    cv.Text(font.face, lx + 190, 27, "gain change", ink);

    const double seconds = static_cast<double>(total_) / rate_;
    const double step = TimeStep(seconds, 12);
    auto xOf = [&](double t) { return left + static_cast<int>(t / seconds * cols); };
    auto frame = [&](int y0, int h, const std::string& name) {
        for (double t = 0; t <= seconds + 1e-9; t += step) cv.Line(xOf(t), y0, xOf(t), y0 + h, grid);
        cv.Line(left, y0, left + cols, y0, ink);
        cv.Line(left, y0 + h, left + cols, y0 + h, ink);
        cv.Line(left, y0, left, y0 + h, ink);
        cv.Line(left + cols, y0, left + cols, y0 + h, ink);
        cv.Text(font.face, left + 4, y0 - 6, name, ink);
    };

    // 1. Waveform envelopes, linear, full scale at the panel's edges.
    const int mid = waveTop + waveH / 2;
    for (double f : {-0.5, 0.5})
        cv.Line(left, mid - static_cast<int>(f * waveH / 2), left + cols, mid - static_cast<int>(f * waveH / 2), grid);
    frame(waveTop, waveH, "Waveform (full scale at the edges)");
    cv.Line(left, mid, left + cols, mid, grid);
    auto yWave = [&](int32_t v) { return mid - static_cast<int>(v / fullScale_ * (waveH / 2 - 1)); };
    for (int c = 0; c < cols; ++c) {
        const Column& col = cols_[static_cast<size_t>(c)];
        cv.Fill(left + c, yWave(col.inMax), left + c, yWave(col.inMin), inCol, 0.55);
        cv.Fill(left + c, yWave(col.outMax), left + c, yWave(col.outMin), outCol, 0.75);
    }
    cv.Text(font.face, left - 6, waveTop + 10, "+1", ink, 2);
    cv.Text(font.face, left - 6, mid + 5, "0", ink, 2);
    cv.Text(font.face, left - 6, waveTop + waveH, "-1", ink, 2);

    // 2. Level in dBFS (10 ms RMS, highest block of each column).
    auto yLevel = [&](double db) {
        db = std::clamp(db, kLevelFloorDb, 0.0);
        return levelTop + static_cast<int>(-db / -kLevelFloorDb * levelH);
    };
    for (double db = -12; db > kLevelFloorDb; db -= 12) cv.Line(left, yLevel(db), left + cols, yLevel(db), grid);
    frame(levelTop, levelH, "Level (dBFS, 10 ms RMS)");
    for (double db = 0; db >= kLevelFloorDb; db -= 12)
        cv.Text(font.face, left - 6, yLevel(db) + 5, Fmt("%.0f dB", db), ink, 2);
    int prevIn = -1, prevOut = -1;
    for (int c = 0; c < cols; ++c) {
        const Column& col = cols_[static_cast<size_t>(c)];
        int yi = yLevel(Db(col.inBlockMax)), yo = yLevel(Db(col.outBlockMax));
        cv.Fill(left + c, yi, left + c, levelTop + levelH, inCol, 0.35);
        if (prevIn >= 0) cv.Line(left + c - 1, prevIn, left + c, yi, inCol);
        if (prevOut >= 0) {
            cv.Line(left + c - 1, prevOut, left + c, yo, outCol);
            cv.Line(left + c - 1, prevOut + 1, left + c, yo + 1, outCol);
        }
        prevIn = yi;
        prevOut = yo;
    }

    // 3. Gain change: output level against input level; reduction below the 0 dB line.
    auto yGr = [&](double db) {
        db = std::clamp(db, kGrFloorDb, kGrTopDb);
        return grTop + static_cast<int>((kGrTopDb - db) / (kGrTopDb - kGrFloorDb) * grH);
    };
    for (double db = kGrTopDb; db > kGrFloorDb; db -= 6) cv.Line(left, yGr(db), left + cols, yGr(db), grid);
    frame(grTop, grH, "Gain change (dB; output level minus input level, inputs above -60 dBFS; reduction below 0)");
    cv.Line(left, yGr(0), left + cols, yGr(0), ink);
    for (double db = kGrTopDb; db >= kGrFloorDb; db -= 12)
        cv.Text(font.face, left - 6, yGr(db) + 5, Fmt(db > 0 ? "+%.0f dB" : "%.0f dB", db), ink, 2);
    for (int c = 0; c < cols; ++c) {
        const Column& col = cols_[static_cast<size_t>(c)];
        if (col.grCount == 0) continue;
        double mean = col.grSum / col.grCount;
        if (col.grMin < 0) cv.Fill(left + c, yGr(0), left + c, yGr(col.grMin), grCol, 0.25);
        cv.Fill(left + c, yGr(0), left + c, yGr(mean), grCol, 0.85);
    }

    // Time axis.
    for (double t = 0; t <= seconds + 1e-9; t += step) {
        cv.Line(xOf(t), grTop + grH, xOf(t), grTop + grH + 5, ink);
        cv.Text(font.face, xOf(t), grTop + grH + 20, TimeLabel(t, step), ink, 1);
    }
    cv.Text(font.face, left + cols / 2, grTop + grH + 42, "time", ink, 1);
    cv.WritePng(path);
}

}  // namespace qvtool
