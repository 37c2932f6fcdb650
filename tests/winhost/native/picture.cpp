// The panel captures of the Wine scenario: the Windows host writes BMP files
// (the cross toolchain has no PNG library); this turns them into PNG, and
// compares a capture with the headless layer's snapshot of the same panel.
//   winhost_picture png IN.bmp OUT.png
//   winhost_picture compare A.png B.png [DIFF.png]
//       counts the differing pixels inside the text rectangles (fonts are
//       each system's own) and outside them; fails when any pixel outside
//       differs. DIFF.png shows A dimmed with the differences in red.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panel/layout.h"

namespace {

namespace L = qv::layout;

// Pixels are tightly packed, three bytes each in R, G, B order, with the top row first. ReadBmp
// and ReadPng both fill this layout, so WritePng and Compare need no row padding or channel
// handling. At does no bounds check: x and y must lie inside width and height.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

// Assembles the value byte by byte, low byte first, so neither host byte order nor alignment
// matters. The top byte is widened before its shift because 0x80 or more shifted by 24 would not
// fit an int. The caller must ensure that at + 3 is inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A 24-bit uncompressed BMP, rows from the bottom, as the Windows host writes it.
bool ReadBmp(const char* path, Picture* p) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    // The fixed header fields read below end at byte 34, so this size check covers them all.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t offset = Le32(b, 10);
    const int32_t w = static_cast<int32_t>(Le32(b, 18)), h = static_cast<int32_t>(Le32(b, 22));
    // A negative height marks a BMP stored top row first, which is refused because the copy below
    // assumes bottom-up rows. The upper limit keeps the size arithmetic small.
    if (w <= 0 || h <= 0 || w > 10000 || h > 10000 || (b[28] | b[29] << 8) != 24 || Le32(b, 30) != 0) return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (offset + stride * static_cast<size_t>(h) > b.size()) return false;
    p->width = static_cast<uint32_t>(w);
    p->height = static_cast<uint32_t>(h);
    p->rgb.resize(3 * static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        // Row 0 of the picture is the last row in the file, hence h - 1 - y.
        const uint8_t* row = &b[offset + stride * static_cast<size_t>(h - 1 - y)];
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* d = &p->rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x))];
            // BMP stores blue, green, red; the swap gives the RGB order that libpng is told to
            // expect.
            d[0] = row[3 * x + 2];
            d[1] = row[3 * x + 1];
            d[2] = row[3 * x];
        }
    }
    return true;
}

bool ReadPng(const char* path, Picture* p) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and the
    // finishing call converts to it. If that call fails, p already has its new size, so its
    // contents count only when true is returned.
    img.format = PNG_FORMAT_RGB;
    p->width = img.width;
    p->height = img.height;
    p->rgb.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, p->rgb.data(), 0, nullptr) != 0;
}

bool WritePng(const char* path, const Picture& p) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = p.width;
    img.height = p.height;
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path, 0, p.rgb.data(), 0, nullptr) != 0;
}

// Pixel coordinates go to the layout rectangles unscaled, so this holds only for captures taken at
// the layout's own size.
bool InText(uint32_t x, uint32_t y) {
    const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    if (L::kChannelDisplay.Contains(px, py)) return true;
    for (const L::ValueBoxPlace& b : L::kBoxes)
        if (b.text.Contains(px, py)) return true;
    return false;
}

// Returns 0 when no pixel outside the text differs, 1 when one does or the sizes differ, and 2
// when a file cannot be read or written.
int Compare(const char* a, const char* b, const char* diffPath) {
    Picture pa, pb;
    if (!ReadPng(a, &pa) || !ReadPng(b, &pb)) {
        std::fprintf(stderr, "winhost_picture: cannot read %s or %s\n", a, b);
        return 2;
    }
    if (pa.width != pb.width || pa.height != pb.height) {
        std::printf("sizes differ: %ux%u and %ux%u\n", pa.width, pa.height, pb.width, pb.height);
        return 1;
    }
    Picture diff = pa;
    size_t inText = 0, outside = 0;
    // The box starts inverted, so the first outside pixel sets all four edges. Both corners are
    // inclusive.
    uint32_t x0 = pa.width, y0 = pa.height, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < pa.height; ++y)
        for (uint32_t x = 0; x < pa.width; ++x) {
            uint8_t* d = &diff.rgb[3 * (static_cast<size_t>(y) * pa.width + x)];
            const bool same = std::equal(pa.At(x, y), pa.At(x, y) + 3, pb.At(x, y));
            // Only the copy is dimmed; the comparison reads pa and pb. A white pixel of A becomes
            // 85, 85, 85, or 255, 85, 85 where B differs.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] / 3);
            if (same) continue;
            d[0] = 255;
            if (InText(x, y)) {
                ++inText;
                continue;
            }
            ++outside;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    std::printf("%zu pixels differ inside the text rectangles, %zu outside", inText, outside);
    if (outside) std::printf(" (within %u, %u .. %u, %u)", x0, y0, x1, y1);
    std::printf("\n");
    // The picture is written even when nothing differs, and a failed write takes precedence over
    // the comparison result.
    if (diffPath && !WritePng(diffPath, diff)) {
        std::fprintf(stderr, "winhost_picture: cannot write %s\n", diffPath);
        return 2;
    }
    return outside ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "png" && argc == 4) {
        Picture p;
        if (!ReadBmp(argv[2], &p)) {
            std::fprintf(stderr, "winhost_picture: %s is not a 24-bit BMP\n", argv[2]);
            return 2;
        }
        if (!WritePng(argv[3], p)) {
            std::fprintf(stderr, "winhost_picture: cannot write %s\n", argv[3]);
            return 2;
        }
        return 0;
    }
    if (mode == "compare" && (argc == 4 || argc == 5)) return Compare(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: winhost_picture png IN.bmp OUT.png | compare A.png B.png [DIFF.png]\n");
    return 2;
}
