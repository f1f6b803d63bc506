// JPEG on libjpeg-turbo, decoded row by row straight into the caller's pixels.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "jpeg_errors.h"
#include "picture_source.h"

namespace ce::imaging {
namespace {

class JpegSource final : public PictureSource {
public:
    explicit JpegSource(Bytes data) : data_(std::move(data)) { err_.attach(cinfo_); }
    ~JpegSource() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }

    bool open() {
        if (setjmp(err_.jump)) return fail();
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        if (!read_header()) return false;
        info_.RawDataFormat = ImageFormatJPEG;
        info_.PixelFormat = PixelFormat24bppRGB;
        set_size(cinfo_.image_width, cinfo_.image_height);
        if (cinfo_.saw_JFIF_marker && cinfo_.density_unit == 1 && cinfo_.X_density &&
            cinfo_.Y_density) {
            info_.Xdpi = cinfo_.X_density;
            info_.Ydpi = cinfo_.Y_density;
            info_.Flags |= ImageFlagsHasRealDPI;
        }
        info_.Flags |=
            cinfo_.num_components == 1 ? ImageFlagsColorSpaceGRAY : ImageFlagsColorSpaceRGB;
        info_.Flags |= ImageFlagsHasRealPixelSize | ImageFlagsReadOnly;
        return true;
    }

    bool start() override {
        if (setjmp(err_.jump)) return fail();
        if (started_) {
            jpeg_abort_decompress(&cinfo_);
            if (!read_header()) return false;
        }
        started_ = true;
        cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
        cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_BGRA;
        cinfo_.scale_num = 1;
        cinfo_.scale_denom = denom_;
        jpeg_calc_output_dimensions(&cinfo_);
        if (!picture_size_allowed(cinfo_.output_width, cinfo_.output_height)) {
            error_ = "picture too large to decode";
            started_ = false;
            return false;
        }
        out_width_ = cinfo_.output_width;
        out_height_ = cinfo_.output_height;
        jpeg_start_decompress(&cinfo_);
        return !err_.truncated || fail();
    }

    int read_rows(uint32_t* out, size_t stride, int rows) override {
        if (setjmp(err_.jump)) return fail(), -1;
        if (!started_) return -1;
        int done = 0;
        while (done < rows && cinfo_.output_scanline < cinfo_.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out + size_t(done) * stride);
            if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) break;
            if (cmyk_) cmyk_to_argb(out + size_t(done) * stride);
            ++done;
        }
        if (err_.truncated) return fail(), -1;
        return done;
    }

    // The DCT scales 1/1, 1/2, 1/4 and 1/8: the smallest that covers the size asked for,
    // but never one whose output is above the decode cap while a smaller one is not.
    void reduce(UINT width, UINT height) override {
        denom_ = 1;
        for (unsigned d : {2u, 4u, 8u}) {
            UINT w = (info_.Width + d - 1) / d, h = (info_.Height + d - 1) / d;
            bool covers = w >= width && h >= height;
            bool needed = !picture_size_allowed((info_.Width + denom_ - 1) / denom_,
                                                (info_.Height + denom_ - 1) / denom_);
            if (covers || needed)
                denom_ = d;
            else
                break;
        }
    }

private:
    bool read_header() {
        jpeg_mem_src(&cinfo_, data_.data(), static_cast<unsigned long>(data_.size()));
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) {
            error_ = "no JPEG picture";
            return false;
        }
        return true;
    }

    // Adobe writes CMYK inverted; R = C' x K' / 255 and so on. Done in place, front to back.
    void cmyk_to_argb(uint32_t* row) {
        auto* bytes = reinterpret_cast<const uint8_t*>(row);
        for (JDIMENSION x = 0; x < cinfo_.output_width; ++x) {
            uint32_t c = bytes[4 * x], m = bytes[4 * x + 1], y = bytes[4 * x + 2],
                     k = bytes[4 * x + 3];
            row[x] = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
        }
    }

    bool fail() {
        error_ = err_.truncated ? "picture data ends early" : err_.message;
        if (error_.empty()) error_ = "JPEG error";
        return false;
    }

    Bytes data_;
    jpeg_decompress_struct cinfo_{};
    JpegErrors err_{};
    bool created_ = false;
    bool started_ = false;
    bool cmyk_ = false;
    unsigned denom_ = 1;
};

}  // namespace

std::unique_ptr<PictureSource> open_jpeg(Bytes data, std::string* why) {
    return open_source<JpegSource>(std::move(data), why);
}

}  // namespace ce::imaging
