#pragma once
// Shared helpers of the drawing tests: memory DCs over bitmaps, pixel access, golden
// images and BMP fixtures written by ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ce/gdi.h"
#include "ce/gdi_image.h"

namespace gdi_test {

// A memory DC with its own bitmap selected, released in order.
class MemDc {
public:
    MemDc(int width, int height, COLORREF fill = 0);
    // Over a DIB section of the given header (bits returned through bits()).
    explicit MemDc(const BITMAPINFO& info);
    ~MemDc();
    MemDc(const MemDc&) = delete;
    MemDc& operator=(const MemDc&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    void* bits() const { return bits_; }
    ce::gdi::Image image() const;
    COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

// BITMAPINFO with room for three bit-field masks.
struct DibInfo {
    BITMAPINFOHEADER header{};
    DWORD masks[3]{};
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};
DibInfo dib_info(int width, int height, int bpp, bool bitfields565 = false);

// Compares with platform/gdi/tests/golden/<name>.png. Every channel of every pixel may
// differ by `tolerance`. HEADUNIT_UPDATE_GOLDEN=1 rewrites the file; a mismatch writes the
// actual image to golden-actual/<name>.png in the test's working folder.
::testing::AssertionResult matches_golden(const std::string& name, const ce::gdi::Image& image,
                                          int tolerance);

// ImageMagick's convert, or empty when it is not installed.
std::optional<std::string> convert_tool();
// Writes `pixels` (XRGB, w x h) through ImageMagick with the given output options
// (e.g. "-type Palette BMP3:out.bmp"); false when convert failed.
bool write_with_convert(const std::vector<uint32_t>& pixels, int width, int height,
                        const std::string& options, const std::filesystem::path& out);

std::vector<uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A folder under $HEADUNIT_ROOT, created.
std::filesystem::path unit_path(const std::string& relative);

LOGFONTW make_font(const char16_t* face, int height, int weight = FW_NORMAL,
                   BYTE quality = CLEARTYPE_QUALITY);

}  // namespace gdi_test
