#pragma once
// Whole images as plain pixels: the BMP decoder behind SHLoadDIBitmap, PNG files for
// screenshots and golden tests, and a copy of a bitmap's or a DC's pixels.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::gdi {

// XRGB8888 pixels (0x00RRGGBB), top-down, tightly packed.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A view of someone else's XRGB8888 pixels (the window system's surfaces have this shape).
struct PixelView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // in pixels
};

// Largest picture the decoder accepts, in pixels (16 megapixels, 64 MiB decoded).
inline constexpr int64_t kMaxImagePixels = 4096LL * 4096LL;

// The pixels every bitmap SHLoadDIBitmap gave a program, alive at once, may take: 32 of the
// unit's 800 x 480 screens (47 MiB decoded). A program's whole skin is a few screens' worth.
inline constexpr int64_t kLoadedDibPixelBudget = 800LL * 480LL * 32;
// What the live bitmaps of SHLoadDIBitmap take of it now.
int64_t loaded_dib_pixels();

// Decodes a whole BMP file held in memory: 1, 4 and 8 bpp with palettes (RLE4 and RLE8
// too), 16 bpp 555 or bit fields, 24 and 32 bpp, top-down or bottom-up. Every header
// field is checked against the data; nothing is read past `file`. Empty on refusal, with
// the reason in `why` when given.
std::optional<Image> decode_bmp(std::span<const uint8_t> file, std::string* why = nullptr);
// The same from a file of `file_size` bytes read as it is decoded: `read(offset, out)`
// fills `out` from `offset` and says how many bytes it gave (fewer only where the file
// ends). An uncompressed picture is read a band of rows at a time, so no copy of the
// whole file is made; a file that ends before its pixel data does is refused. `admit`, when
// given, is asked once the headers are checked and before any pixel is made: false refuses
// the picture ("refused by its reader").
using FileReader = std::function<size_t(uint64_t offset, std::span<uint8_t> out)>;
using AdmitPicture = std::function<bool(int width, int height)>;
std::optional<Image> decode_bmp(uint64_t file_size, const FileReader& read,
                                std::string* why = nullptr, const AdmitPicture& admit = {});

// A 24-bit bottom-up BMP file (72 dpi) of width x height pixels 0x??RRGGBB, top-down;
// the high byte is dropped.
std::vector<uint8_t> encode_bmp24(int width, int height, std::span<const uint32_t> pixels);

bool write_png(const std::filesystem::path& path, const PixelView& view);
// The same picture as the bytes of a PNG file; empty when there is nothing to encode.
std::optional<std::vector<uint8_t>> encode_png(const PixelView& view);
bool write_png(const std::filesystem::path& path, const Image& image);
std::optional<Image> read_png(const std::filesystem::path& path);

// The pixels of a bitmap, or of the bitmap selected into a memory DC, as XRGB8888.
std::optional<Image> bitmap_image(HBITMAP bitmap);
std::optional<Image> dc_image(HDC hdc);

}  // namespace ce::gdi
