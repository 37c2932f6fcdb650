// Snapshots of window surfaces as PNG files, and the lookup of the pictures
// embedded at build time.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/headless/internal.h"

// The table that resources/ generates from its picture files.
extern const pl::detail::EmbeddedResource kQvEmbeddedResources[];
extern const uint32_t kQvEmbeddedResourceCount;

namespace pl::detail {

bool WritePng(const Surface& s, const char* path) {
    if (s.w <= 0 || s.h <= 0 || !path) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    // With no handlers given, libpng's own error handler jumps back to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Built before setjmp, so a jump back from libpng does not skip its construction or its
    // destructor.
    std::vector<png_byte> row(static_cast<size_t>(s.w) * 3);
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < s.h; ++y) {
            for (int32_t x = 0; x < s.w; ++x) {
                // Pixels are 0x00RRGGBB and PNG wants red first: 0x00112233 is written as the
                // bytes 11, 22, 33.
                uint32_t p = s.px[static_cast<size_t>(y) * s.w + x];
                row[3 * x] = static_cast<png_byte>(p >> 16);
                row[3 * x + 1] = static_cast<png_byte>(p >> 8);
                row[3 * x + 2] = static_cast<png_byte>(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Reached on success and after an error alike; it accepts null pointers, so a failed creation
    // needs no separate path.
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that it runs even when ok is false. Its result counts because
    // buffered bytes may reach the disk only now.
    return (std::fclose(f) == 0) && ok;
}

// Name and type must both match exactly, case included. The result points into the static table,
// so the caller must not free it.
const EmbeddedResource* FindResource(const char* name, const char* type) {
    for (uint32_t i = 0; i < kQvEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kQvEmbeddedResources[i];
        if (std::strcmp(r.name, name) == 0 && std::strcmp(r.type, type) == 0) return &r;
    }
    return nullptr;
}

}  // namespace pl::detail
