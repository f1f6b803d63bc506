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
        bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
        info_.RawDataFormat = ImageFormatPNG;
        info_.PixelFormat = alpha                                       ? PixelFormat32bppARGB
                            : (image.format & PNG_FORMAT_FLAG_COLORMAP) ? PixelFormat8bppIndexed
                                                                        : PixelFormat24bppRGB;
        set_size(image.width, image.height);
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
    return open_source<PngSource>(std::move(data), why);
}

}  // namespace ce::imaging
