#pragma once
// Screenshots read back for pixel checks: a PNG file as 0xRRGGBB pixels.
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "ce/types.h"

namespace uitest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top-down
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Pixels inside `r` for which `pred` holds.
    template <class Pred>
    int count(const RECT& r, Pred pred) const {
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) n += pred(at(x, y)) ? 1 : 0;
        return n;
    }
};

inline std::optional<Picture> read_png(const std::filesystem::path& file) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str())) return std::nullopt;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    Picture p;
    p.width = static_cast<int>(img.width);
    p.height = static_cast<int>(img.height);
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] =
            (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return p;
}

// Channel sums: dark text on a light face, light text on a dark bar.
inline bool is_dark(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 0x60;
}
inline bool is_light(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 3 * 0xC0;
}

}  // namespace uitest
