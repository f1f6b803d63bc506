// PNG files of pixel buffers (screenshots, golden images) through libpng's simplified API.
#include <png.h>

#include <cstring>

#include "ce/gdi_image.h"

namespace ce::gdi {

namespace {

// libpng's simplified writer over XRGB8888 pixels, as packed BGR rows; `write` gets the
// image, the rows and their stride in bytes and returns libpng's result.
template <class Write>
bool write_bgr(const PixelView& view, Write write) {
    // The stride is in pixels here, so a value below the width would make rows overlap.
    if (!view.pixels || view.width <= 0 || view.height <= 0 || view.stride < view.width) {
        return false;
    }
    png_image image;
    // libpng wants the structure zeroed, with the version set, before its first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(view.width);
    image.height = static_cast<png_uint_32>(view.height);
    image.format = PNG_FORMAT_BGR;
    // Three bytes a pixel with no row padding, which is why the stride handed to `write` is width
    // * 3.
    std::vector<uint8_t> bgr(static_cast<size_t>(view.width) * view.height * 3);
    uint8_t* out = bgr.data();
    for (int y = 0; y < view.height; ++y) {
        const uint32_t* row = view.pixels + static_cast<size_t>(y) * view.stride;
        for (int x = 0; x < view.width; ++x, out += 3) {
            // Lowest byte first gives blue, green, red: 0x112233 becomes 33 22 11.
            out[0] = static_cast<uint8_t>(row[x]);
            out[1] = static_cast<uint8_t>(row[x] >> 8);
            out[2] = static_cast<uint8_t>(row[x] >> 16);
        }
    }
    int ok = write(image, bgr.data(), view.width * 3);
    // Releases whatever libpng still holds, whether the write succeeded or not.
    png_image_free(&image);
    return ok != 0;
}

}  // namespace

bool write_png(const std::filesystem::path& path, const PixelView& view) {
    return write_bgr(view, [&](png_image& image, const uint8_t* rows, int stride) {
        return png_image_write_to_file(&image, path.c_str(), 0, rows, stride, nullptr);
    });
}

std::optional<std::vector<uint8_t>> encode_png(const PixelView& view) {
    std::vector<uint8_t> file;
    bool ok = write_bgr(view, [&](png_image& image, const uint8_t* rows, int stride) {
        // The first call sizes the file, the second writes it.
        png_alloc_size_t size = 0;
        if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows, stride, nullptr)) return 0;
        // With a null buffer the call above stored the needed byte count in `size`.
        file.resize(size);
        if (!png_image_write_to_memory(&image, file.data(), &size, 0, rows, stride, nullptr))
            return 0;
        // The second call sets `size` to the bytes it wrote, so the buffer ends with the PNG data.
        file.resize(size);
        return 1;
    });
    if (!ok) return std::nullopt;
    return file;
}

bool write_png(const std::filesystem::path& path, const Image& image) {
    // An Image has no row padding, so its width serves as the stride.
    return write_png(path, PixelView{image.pixels.data(), image.width, image.height, image.width});
}

std::optional<Image> read_png(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Only the header has been read so far, so an oversized picture is refused before its pixels
    // are allocated. The 64-bit product avoids wrapping, and the read state must be freed on this
    // path.
    if (static_cast<int64_t>(image.width) * image.height > kMaxImagePixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGR;
    // The zeroed buffer matters: given no background colour, libpng composes transparent pixels
    // onto what the buffer holds, here black.
    std::vector<uint8_t> bgr(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    Image out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        // The top byte stays 0, the same form image_of produces.
        out.pixels[i] = (bgr[3 * i + 2] << 16) | (bgr[3 * i + 1] << 8) | bgr[3 * i];
    }
    return out;
}

}  // namespace ce::gdi
