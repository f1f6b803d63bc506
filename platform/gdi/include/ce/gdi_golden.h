#pragma once
// Golden-image checks for the drawing tests of every area: one comparison, one way to
// rewrite the golden files (HEADUNIT_UPDATE_GOLDEN=1), one place the failed picture goes.
#include <filesystem>
#include <optional>
#include <string>

#include "ce/gdi_image.h"

namespace ce::gdi {

// A copy of someone else's pixels (a window surface, say) as an Image.
Image image_of(const PixelView& view);

// Compares `image` with the PNG at `golden`: every channel of every pixel may differ by
// `tolerance`. Nothing when they match (or when HEADUNIT_UPDATE_GOLDEN=1 rewrote the file);
// otherwise what differs, with the actual picture written to golden-actual/<name>.png in
// the working folder for a person to open.
std::optional<std::string> compare_golden(const std::filesystem::path& golden, const Image& image,
                                          int tolerance);

}  // namespace ce::gdi
