// TIFF on libtiff's client reader over the bytes in memory; every photometric kind libtiff
// knows comes out through its RGBA reader. Only the first directory (page) is shown.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "picture_source.h"

namespace ce::imaging {
namespace {

struct MemoryFile {
    const Bytes* data;
    toff_t at;
};

tmsize_t read_memory(thandle_t h, void* out, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0 || f->at >= f->data->size()) return 0;
    size_t take = std::min<size_t>(size_t(n), f->data->size() - size_t(f->at));
    std::memcpy(out, f->data->data() + f->at, take);
    f->at += take;
    return tmsize_t(take);
}
tmsize_t write_none(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t seek_memory(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->data->size() : 0;
    // Offsets are taken modulo nothing: a seek far past the end just reads nothing.
    f->at = base + offset;
    return f->at;
}
int close_none(thandle_t) {
    return 0;
}
toff_t size_memory(thandle_t h) {
    return static_cast<MemoryFile*>(h)->data->size();
}
int map_none(thandle_t, void**, toff_t*) {
    return 0;
}
void unmap_none(thandle_t, void*, toff_t) {}

// libtiff reports through process-wide handlers that print to stderr; its messages on
// damaged files are expected, and the reason reaches the log through error_.
struct QuietHandlers {
    QuietHandlers() {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

class TiffSource final : public WholeFrameSource {
public:
    explicit TiffSource(Bytes data) : data_(std::move(data)) {}

    bool open() {
        static QuietHandlers quiet;
        auto tiff = reopen();
        if (!tiff) return refuse("not a TIFF picture");
        uint32_t w = 0, h = 0;
        uint16_t samples = 1, extra = 0, photometric = PHOTOMETRIC_RGB;
        uint16_t* extra_kinds = nullptr;
        if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) ||
            !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
            return refuse("TIFF without a size");
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        bool alpha =
            TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_kinds) && extra > 0;
        bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        info_.RawDataFormat = ImageFormatTIFF;
        info_.PixelFormat = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
        set_size(w, h);
        info_.Flags = ImageFlagsHasRealPixelSize | ImageFlagsReadOnly |
                      (alpha ? ImageFlagsHasAlpha : 0u) |
                      (grey ? ImageFlagsColorSpaceGRAY : ImageFlagsColorSpaceRGB);
        return true;
    }

private:
    TiffHandle reopen() {
        file_ = MemoryFile{&data_, 0};
        return TiffHandle(TIFFClientOpen("picture", "rm", &file_, read_memory, write_none,
                                         seek_memory, close_none, size_memory, map_none,
                                         unmap_none));
    }

    bool decode_frame(std::vector<uint32_t>& frame) override {
        auto tiff = reopen();
        if (!tiff) return refuse("TIFF cannot be reopened");
        char message[1024] = "";
        if (!TIFFRGBAImageOK(tiff.get(), message)) return refuse("TIFF kind not supported");
        // The RGBA reader writes 0xAABBGGRR words; the image is UINT pixels wide.
        if (!TIFFReadRGBAImageOriented(tiff.get(), info_.Width, info_.Height, frame.data(),
                                       ORIENTATION_TOPLEFT, 0))
            return refuse("TIFF picture data refused");
        for (uint32_t& p : frame) p = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
        return true;
    }

    Bytes data_;
    MemoryFile file_{};
};

}  // namespace

std::unique_ptr<PictureSource> open_tiff(Bytes data, std::string* why) {
    return open_source<TiffSource>(std::move(data), why);
}

}  // namespace ce::imaging
