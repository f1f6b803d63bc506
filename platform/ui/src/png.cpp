// Screenshots of the composed screen and of single window surfaces as PNG files.
#include <png.h>

#include <cstdio>
#include <vector>

#include "ce/debug.h"
#include "ce/ui_server.h"

namespace ce::ui::server {

// Encodes a block of 32-bit pixels as an 8-bit RGB PNG, one row at a time through libpng. An
// unusable picture is turned down before the file is opened, so an existing file keeps its
// content. Success needs both a finished encoding and a clean close of the file.
bool write_png(const uint32_t* pixels, int width, int height, int stride,
               const std::filesystem::path& path) {
    if (!pixels || width <= 0 || height <= 0 || stride < width) {
        log_line("Screen", "ERROR: no picture to write to %s", path.c_str());
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        log_line("Screen", "ERROR: cannot write %s", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            // The stride counts pixels, not bytes, and may exceed the width.
            const uint32_t* src = pixels + size_t(y) * size_t(stride);
            for (int x = 0; x < width; ++x) {
                // 0x00D02010 becomes the bytes D0, 20, 10; the top byte is dropped.
                row[x * 3] = static_cast<png_byte>(src[x] >> 16);
                row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
                row[x * 3 + 2] = static_cast<png_byte>(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Either struct may be null if its creation failed.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing flushes buffered data, so a full disk may show only here.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) log_line("Screen", "ERROR: writing %s failed", path.c_str());
    return ok;
}

}  // namespace ce::ui::server
