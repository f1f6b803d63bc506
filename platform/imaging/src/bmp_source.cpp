// BMP through the platform's own BMP reader (ce/gdi_image.h), which checks every header
// field against the data.
#include <cstring>

#include "ce/gdi_image.h"
#include "picture_source.h"

namespace ce::imaging {
namespace {

// BITMAPFILEHEADER (14 bytes) then BITMAPCOREHEADER (12: 16-bit width and height) or
// BITMAPINFOHEADER and its successors (>= 40: 32-bit width and height, height < 0 top-down).
uint32_t le(const Bytes& d, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | d[at + i];
    return v;
}

class BmpSource final : public WholeFrameSource {
public:
    explicit BmpSource(Bytes data) : data_(std::move(data)) {}

    bool open() {
        if (data_.size() < 26) return refuse("BMP header cut short");
        uint32_t header = le(data_, 14, 4);
        int64_t width = 0, height = 0;
        uint32_t bits = 0;
        if (header == 12) {
            width = le(data_, 18, 2);
            height = le(data_, 20, 2);
            bits = le(data_, 24, 2);
        } else if (header >= 40 && data_.size() >= 14 + 40) {
            width = static_cast<int32_t>(le(data_, 18, 4));
            height = static_cast<int32_t>(le(data_, 22, 4));
            top_down_ = height < 0;
            if (height < 0) height = -height;
            bits = le(data_, 28, 2);
            // 32 bits in bit fields with an alpha mask (version 3 headers and later).
            if (bits == 32 && header >= 56 && data_.size() >= 14 + 56 && le(data_, 30, 4) == 3)
                alpha_mask_ = le(data_, 14 + 52, 4);
        } else {
            return refuse("unknown BMP header");
        }
        if (width <= 0 || height <= 0) return refuse("BMP size refused");
        info_.RawDataFormat = ImageFormatBMP;
        switch (bits) {
            case 1:
                info_.PixelFormat = PixelFormat1bppIndexed;
                break;
            case 4:
                info_.PixelFormat = PixelFormat4bppIndexed;
                break;
            case 8:
                info_.PixelFormat = PixelFormat8bppIndexed;
                break;
            case 16:
                info_.PixelFormat = PixelFormat16bppRGB555;
                break;
            case 24:
                info_.PixelFormat = PixelFormat24bppRGB;
                break;
            case 32:
                info_.PixelFormat = PixelFormat32bppRGB;
                break;
            default:
                return refuse("BMP bit depth refused");
        }
        set_size(static_cast<UINT>(width), static_cast<UINT>(height));
        info_.Flags = ImageFlagsColorSpaceRGB | ImageFlagsHasRealPixelSize | ImageFlagsReadOnly;
        if (alpha_mask_) {
            info_.PixelFormat = PixelFormat32bppARGB;
            info_.Flags |= ImageFlagsHasAlpha;
        }
        return true;
    }

private:
    bool decode_frame(std::vector<uint32_t>& frame) override {
        std::string why;
        auto image = gdi::decode_bmp(data_, &why);
        if (!image) return refuse(why.empty() ? "BMP refused" : why.c_str());
        if (UINT(image->width) != info_.Width || UINT(image->height) != info_.Height)
            return refuse("BMP size mismatch");
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = image->pixels[i] | 0xFF000000u;
        if (alpha_mask_) apply_alpha(frame);
        return true;
    }

    // The alpha channel the colour reader leaves out, from the rows it has checked; a
    // picture whose alpha is zero everywhere is taken as opaque, as its writer meant.
    void apply_alpha(std::vector<uint32_t>& frame) const {
        int shift = 0;
        while (!((alpha_mask_ >> shift) & 1)) ++shift;
        const uint32_t mask = alpha_mask_ >> shift, max = mask ? mask : 1;
        const size_t stride = size_t(info_.Width) * 4, offset = le(data_, 10, 4);
        if (offset > data_.size() || (data_.size() - offset) / stride < info_.Height) return;
        std::vector<uint32_t> alpha(frame.size());
        bool any = false;
        for (UINT y = 0; y < info_.Height; ++y) {
            const size_t row = offset + size_t(top_down_ ? y : info_.Height - 1 - y) * stride;
            for (UINT x = 0; x < info_.Width; ++x) {
                uint32_t a = (le(data_, row + size_t(x) * 4, 4) >> shift) & mask;
                alpha[size_t(y) * info_.Width + x] = a * 255 / max;
                any |= a != 0;
            }
        }
        if (!any) return;
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = (frame[i] & 0xFFFFFFu) | alpha[i] << 24;
    }

    Bytes data_;
    bool top_down_ = false;
    uint32_t alpha_mask_ = 0;
};

}  // namespace

std::unique_ptr<PictureSource> open_bmp(Bytes data, std::string* why) {
    return open_source<BmpSource>(std::move(data), why);
}

}  // namespace ce::imaging
