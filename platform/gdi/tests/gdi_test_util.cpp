/*
 * Gives the drawing tests surfaces to draw on, fixtures to load and a way to judge the result. A
 * MemDc owns a DC and the bitmap selected into it from construction to destruction, and its
 * image() is what a test can hand to matches_golden. Fixtures go the other way: write_with_convert
 * stores raw pixels with write_file, lets ImageMagick encode them, and the test reads the result
 * back with read_file, often in a folder from unit_path.
 */
#include "gdi_test_util.h"

#include <gtest/gtest.h>

#include "ce/gdi_golden.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ce/runtime.h"
#include "ce/testing.h"

namespace gdi_test {

// The bitmap is selected before the fill, because FillRect draws into whatever the DC holds. The
// brush is passed straight to FillRect and never selected, so it can be deleted at once. bits_
// stays null here.
MemDc::MemDc(int width, int height, COLORREF fill) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
}

MemDc::MemDc(const BITMAPINFO& info) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
}

// The previous object goes back first: a bitmap still selected into a DC is not deleted, so
// another order would leak it.
MemDc::~MemDc() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    DeleteDC(dc_);
}

ce::gdi::Image MemDc::image() const {
    return ce::gdi::bitmap_image(bitmap_).value();
}

// A negative height passes through unchanged and asks for top-down rows. The 565 flag does not set
// the depth, so it belongs with bpp 16. The masks sit directly behind the header, where GDI looks
// for them with BI_BITFIELDS.
DibInfo dib_info(int width, int height, int bpp, bool bitfields565) {
    DibInfo info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bpp);
    info.header.biCompression = bitfields565 ? BI_BITFIELDS : BI_RGB;
    if (bitfields565) {
        info.masks[0] = 0xF800;
        info.masks[1] = 0x07E0;
        info.masks[2] = 0x001F;
    }
    return info;
}

::testing::AssertionResult matches_golden(const std::string& name, const ce::gdi::Image& image,
                                          int tolerance) {
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "platform/gdi/tests/golden" / (name + ".png"), image,
        tolerance);
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << *problem;
}

std::optional<std::string> convert_tool() {
    // The Debian package's own binary, so that no other "convert" on the PATH is taken.
    for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"}) {
        if (std::filesystem::exists(p)) return std::string(p);
    }
    return std::nullopt;
}

bool write_with_convert(const std::vector<uint32_t>& pixels, int width, int height,
                        const std::string& options, const std::filesystem::path& out) {
    auto tool = convert_tool();
    if (!tool) return false;
    auto raw = out.parent_path() / (out.filename().string() + ".rgb");
    std::vector<uint8_t> bytes;
    // Each XRGB value becomes three bytes in R, G, B order, so 0x00112233 gives 11 22 33, as the
    // rgb: input at depth 8 expects.
    for (uint32_t p : pixels) {
        bytes.push_back(static_cast<uint8_t>(p >> 16));
        bytes.push_back(static_cast<uint8_t>(p >> 8));
        bytes.push_back(static_cast<uint8_t>(p));
    }
    write_file(raw, bytes);
    // The output path follows the options without a space, so the options must end in a format
    // prefix: "-type TrueColor BMP3:" becomes BMP3:'<out>'.
    std::string cmd = *tool + " -size " + std::to_string(width) + "x" + std::to_string(height) +
                      " -depth 8 rgb:'" + raw.string() + "' " + options + "'" + out.string() +
                      "' 2>/dev/null";
    int rc = std::system(cmd.c_str());
    std::filesystem::remove(raw);
    return rc == 0 && std::filesystem::exists(out);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The last component becomes a folder too, so callers append a file name to the result instead of
// passing it in.
std::filesystem::path unit_path(const std::string& relative) {
    auto p = ce::runtime::root_dir() / relative;
    std::filesystem::create_directories(p);
    return p;
}

LOGFONTW make_font(const char16_t* face, int height, int weight, BYTE quality) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = quality;
    // Stops one short of the array; the zeroed struct then supplies the terminator, even for a
    // longer name.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

}  // namespace gdi_test
