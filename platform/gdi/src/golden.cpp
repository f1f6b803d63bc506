/*
 * Checks a rendered picture against a stored PNG and returns a description of the mismatch, or an
 * empty optional when they match. Pixels are first packed into an Image without row padding, then
 * compared channel by channel within a tolerance. A mismatch leaves the actual picture in
 * golden-actual under the current directory. With HEADUNIT_UPDATE_GOLDEN set to 1 the golden file
 * is written instead and nothing is compared.
 */
#include "ce/gdi_golden.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ce::gdi {

Image image_of(const PixelView& view) {
    Image img;
    img.width = view.width;
    img.height = view.height;
    img.pixels.reserve(static_cast<size_t>(view.width) * static_cast<size_t>(view.height));
    // The stride counts pixels, not bytes, and may exceed the width; the padding is dropped, and
    // so is the unused top byte.
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            img.pixels.push_back(view.pixels[static_cast<size_t>(y) * view.stride + x] & 0xFFFFFF);
    return img;
}

std::optional<std::string> compare_golden(const std::filesystem::path& golden, const Image& image,
                                          int tolerance) {
    namespace fs = std::filesystem;
    const char* update = std::getenv("HEADUNIT_UPDATE_GOLDEN");
    if (update && std::string_view(update) == "1") {
        std::error_code ec;
        // An error here is not reported by itself: a missing directory makes write_png fail.
        fs::create_directories(golden.parent_path(), ec);
        if (!write_png(golden, image)) return "cannot write " + golden.string();
        return std::nullopt;
    }
    auto expected = read_png(golden);
    std::string problem;
    if (!expected) {
        problem = "no golden image " + golden.string() + " (run with HEADUNIT_UPDATE_GOLDEN=1)";
    } else if (expected->width != image.width || expected->height != image.height) {
        problem = "size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                  " differs from the golden " + std::to_string(expected->width) + "x" +
                  std::to_string(expected->height);
    } else {
        int worst = 0, bad = 0;
        // The sizes are equal here, so one index addresses the same pixel in both.
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const uint32_t a = image.pixels[i], b = expected->pixels[i];
            int d = 0;
            // The worst channel decides: 0x102030 against 0x102433 differs by 3, 4 and 0, so d is
            // 4, which passes at tolerance 4 and counts as bad at 3.
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            worst = std::max(worst, d);
            if (d > tolerance) ++bad;
        }
        if (bad == 0) return std::nullopt;
        problem = std::to_string(bad) + " pixels differ by more than " + std::to_string(tolerance) +
                  " (worst " + std::to_string(worst) + ")";
    }
    const fs::path actual = fs::current_path() / "golden-actual" / golden.filename();
    std::error_code ec;
    fs::create_directories(actual.parent_path(), ec);
    write_png(actual, image);
    return problem + "; actual picture in " + actual.string();
}

}  // namespace ce::gdi
