// PNG on libpng's memory reader: every colour type, bit depth and transparency comes out
// as 8-bit BGRA, which is 0xAARRGGBB in memory.
#include <png.h>

#include "picture_source.h"

namespace ce::imaging {
namespace {

class PngSource final : public WholeFrameSource {
public:
    explicit PngSource(Bytes data) : data_(std::move(data)) {}

    bool open() {
        png_image image{};
        if (!begin(image)) return false;
        png_image_free(&image);
        if (!picture_size_allowed(image.width, image.height)) {
            error_ = "picture too large";
            return false;
        }
        bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
        info_.RawDataFormat = ImageFormatPNG;
        info_.PixelFormat = alpha                                       ? PixelFormat32bppARGB
                            : (image.format & PNG_FORMAT_FLAG_COLORMAP) ? PixelFormat8bppIndexed
                                                                        : PixelFormat24bppRGB;
        info_.Width = info_.TileWidth = image.width;
        info_.Height = info_.TileHeight = image.height;
        info_.Xdpi = info_.Ydpi = 72.0;
        info_.Flags = ImageFlagsHasRealPixelSize | ImageFlagsReadOnly |
                      (alpha ? ImageFlagsHasAlpha : 0u) |
                      ((image.format & PNG_FORMAT_FLAG_COLOR) ? ImageFlagsColorSpaceRGB
                                                              : ImageFlagsColorSpaceGRAY);
        return true;
    }

private:
    bool begin(png_image& image) {
        image = png_image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&image, data_.data(), data_.size())) return true;
        error_ = image.message;
        png_image_free(&image);
        return false;
    }

    bool decode_frame(std::vector<uint32_t>& frame) override {
        png_image image{};
        if (!begin(image)) return false;
        if (image.width != info_.Width || image.height != info_.Height) {
            png_image_free(&image);
            error_ = "PNG header changed";
            return false;
        }
        image.format = PNG_FORMAT_BGRA;
        if (!png_image_finish_read(&image, nullptr, frame.data(),
                                   static_cast<png_int_32>(info_.Width * 4), nullptr)) {
            error_ = image.message;
            png_image_free(&image);
            return false;
        }
        return true;
    }

    Bytes data_;
};

}  // namespace

std::unique_ptr<PictureSource> open_png(Bytes data, std::string* why) {
    auto source = std::make_unique<PngSource>(std::move(data));
    if (source->open()) return source;
    if (why) *why = source->error();
    return nullptr;
}

}  // namespace ce::imaging
