// ICO: the icon directory is read here and its deepest, largest picture handed to the PNG reader
// (a PNG entry) or to the BMP reader (a DIB entry, given a file header and half its
// declared height); the DIB's AND mask, or its alpha at 32 bits, makes the transparency.
#include <cstring>

#include "ce/gdi_image.h"
#include "picture_source.h"

namespace ce::imaging {
namespace {

uint32_t le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
void put_le(Bytes& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

constexpr size_t kDirectory = 6, kEntry = 16, kInfoHeader = 40;

class IcoSource final : public WholeFrameSource {
public:
    explicit IcoSource(Bytes data) : data_(std::move(data)) {}

    bool open() {
        if (data_.size() < kDirectory) return refuse("icon directory cut short");
        uint32_t count = le(&data_[4], 2);
        if (le(&data_[2], 2) != 1 || count == 0) return refuse("not an icon");
        if (data_.size() < kDirectory + size_t(count) * kEntry)
            return refuse("icon entries cut short");
        // The deepest entry whose bytes lie inside the file, the largest of those (as the
        // desktop's readers choose).
        uint64_t best_area = 0;
        uint32_t best_bits = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = &data_[kDirectory + size_t(i) * kEntry];
            uint64_t bytes = le(e + 8, 4), offset = le(e + 12, 4);
            if (bytes == 0 || offset + bytes > data_.size()) continue;
            uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
            uint32_t bits = le(e + 6, 2);
            if (bits > best_bits || (bits == best_bits && w * h > best_area)) {
                best_bits = bits;
                best_area = w * h;
                at_ = size_t(offset);
                size_ = size_t(bytes);
            }
        }
        if (best_area == 0) return refuse("icon without a picture inside the file");
        const uint8_t* p = &data_[at_];
        if (size_ >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) {
            std::string why;
            png_ = open_png(Bytes(p, p + size_), &why);
            if (!png_) return refuse("icon PNG refused");
            width_ = png_->info().Width;
            height_ = png_->info().Height;
        } else {
            if (size_ < kInfoHeader || le(p, 4) < kInfoHeader)
                return refuse("icon DIB header refused");
            int32_t w = int32_t(le(p + 4, 4)), h2 = int32_t(le(p + 8, 4));
            bits_ = le(p + 14, 2);
            if (w <= 0 || h2 <= 1) return refuse("icon DIB size refused");
            width_ = UINT(w);
            height_ = UINT(h2 / 2);
        }
        info_.RawDataFormat = ImageFormatIcon;
        info_.PixelFormat = PixelFormat32bppARGB;
        set_size(width_, height_);
        info_.Flags = ImageFlagsColorSpaceRGB | ImageFlagsHasAlpha | ImageFlagsHasRealPixelSize |
                      ImageFlagsReadOnly;
        return true;
    }

private:
    bool decode_frame(std::vector<uint32_t>& frame) override {
        if (png_) {
            Pixels pixels;
            if (!decode_all(*png_, pixels)) return refuse("icon PNG data refused");
            frame = std::move(pixels.argb);
            return true;
        }
        const uint8_t* dib = &data_[at_];
        uint32_t header = le(dib, 4);
        uint32_t colours = bits_ <= 8 ? (le(dib + 32, 4) ? le(dib + 32, 4) : 1u << bits_) : 0;
        if (colours > 256) return refuse("icon palette refused");
        uint64_t pixels_at = uint64_t(header) + uint64_t(colours) * 4;
        if (header > size_ || pixels_at > size_) return refuse("icon DIB cut short");
        // A BMP file of the XOR picture: the file header, then the DIB with its height halved.
        Bytes file(14 + size_);
        file[0] = 'B';
        file[1] = 'M';
        put_le(file, 2, uint32_t(file.size()), 4);
        put_le(file, 10, uint32_t(14 + pixels_at), 4);
        std::memcpy(&file[14], dib, size_);
        put_le(file, 14 + 8, height_, 4);
        put_le(file, 14 + 20, 0, 4);  // image size: let the reader compute it
        std::string why;
        auto image = gdi::decode_bmp(file, &why);
        if (!image || UINT(image->width) != width_ || UINT(image->height) != height_)
            return refuse("icon DIB refused");
        const uint64_t xor_stride = (uint64_t(width_) * bits_ + 31) / 32 * 4;
        const uint64_t and_stride = (uint64_t(width_) + 31) / 32 * 4;
        const uint64_t xor_at = pixels_at, and_at = xor_at + xor_stride * height_;
        const bool has_mask = and_at + and_stride * height_ <= size_;
        // Old 32-bit icons leave the alpha bytes zero and keep their shape in the mask.
        bool alpha_used = false;
        if (bits_ == 32)
            for (uint64_t i = xor_at + 3; i < and_at && !alpha_used; i += 4)
                alpha_used = dib[i] != 0;
        for (UINT y = 0; y < height_; ++y) {
            // DIB rows run bottom-up.
            const uint64_t row = height_ - 1 - y;
            for (UINT x = 0; x < width_; ++x) {
                uint32_t p = image->pixels[size_t(y) * width_ + x] & 0xFFFFFFu;
                uint32_t alpha = 0xFF;
                if (alpha_used) {
                    alpha = dib[xor_at + row * xor_stride + uint64_t(x) * 4 + 3];
                } else if (has_mask) {
                    uint8_t mask = dib[and_at + row * and_stride + x / 8];
                    if (mask & (0x80 >> (x % 8))) alpha = 0;
                }
                frame[size_t(y) * width_ + x] = alpha << 24 | p;
            }
        }
        return true;
    }

    Bytes data_;
    size_t at_ = 0, size_ = 0;
    UINT width_ = 0, height_ = 0;
    uint32_t bits_ = 0;
    std::unique_ptr<PictureSource> png_;
};

}  // namespace

std::unique_ptr<PictureSource> open_ico(Bytes data, std::string* why) {
    return open_source<IcoSource>(std::move(data), why);
}

}  // namespace ce::imaging
