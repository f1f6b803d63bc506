#pragma once
// One encoded picture held in memory, read out as rows of 0xAARRGGBB pixels: the common
// shape of the imaging API's format decoders.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ce/imaging_types.h"

namespace ce::imaging {

// Largest picture decoded, in pixels (16 megapixels, 64 MiB as ARGB); larger declared
// sizes are identified from the header but their decode is refused before anything is
// allocated for it.
inline constexpr uint64_t kMaxPicturePixels = 4096ull * 4096ull;
// Largest encoded file taken from a stream.
inline constexpr size_t kMaxEncodedBytes = 64u << 20;
// Frames of an animated GIF beyond this many are not counted.
inline constexpr UINT kMaxGifFrames = 4096;

inline bool picture_size_allowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPicturePixels &&
           height <= kMaxPicturePixels / width;
}

class PictureSource {
public:
    virtual ~PictureSource() = default;

    const ImageInfo& info() const { return info_; }
    // The size start() and read_rows() produce: the picture's own unless reduce() chose a
    // smaller one.
    UINT out_width() const { return out_width_ ? out_width_ : info_.Width; }
    UINT out_height() const { return out_height_ ? out_height_ : info_.Height; }
    // Asks the next start() for the smallest decode that still covers width x height (or
    // that fits the decode cap); formats without a reduced decode keep their own size.
    virtual void reduce(UINT /*width*/, UINT /*height*/) {}
    virtual UINT frame_count() const { return 1; }
    virtual const GUID& frame_dimension() const { return FrameDimensionPage; }
    virtual bool select_frame(UINT index) { return index == 0; }
    // Frame delay in hundredths of a second (GIF), 0 for stills.
    virtual int frame_delay(UINT) const { return 0; }

    // Starts the active frame again from its first row.
    virtual bool start() = 0;
    // Writes the next rows (up to `rows`) at `out`, `stride` pixels apart; the number
    // written, 0 after the last row, -1 on a decoding error.
    virtual int read_rows(uint32_t* out, size_t stride, int rows) = 0;

    const std::string& error() const { return error_; }

protected:
    // The picture's size (in pixels, one tile) at 72 dpi.
    void set_size(UINT width, UINT height) {
        info_.Width = info_.TileWidth = width;
        info_.Height = info_.TileHeight = height;
        info_.Xdpi = info_.Ydpi = 72.0;
    }
    bool refuse(const char* why) {
        error_ = why;
        return false;
    }

    ImageInfo info_{};
    std::string error_;
    UINT out_width_ = 0, out_height_ = 0;
};

// A source whose active frame decodes whole at start() and is handed out row by row.
class WholeFrameSource : public PictureSource {
public:
    bool start() final;
    int read_rows(uint32_t* out, size_t stride, int rows) final;

protected:
    // Fills `frame` (Width x Height pixels) with the active frame.
    virtual bool decode_frame(std::vector<uint32_t>& frame) = 0;

private:
    std::vector<uint32_t> frame_;
    UINT next_row_ = 0;
};

using Bytes = std::vector<uint8_t>;

// A Source over `data` whose open() read its header; null with the reason in `why`.
template <class Source>
std::unique_ptr<PictureSource> open_source(Bytes data, std::string* why) {
    auto source = std::make_unique<Source>(std::move(data));
    if (source->open()) return source;
    if (why) *why = source->error();
    return nullptr;
}

// By content; null with the reason in `why`.
std::unique_ptr<PictureSource> open_picture(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_jpeg(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_png(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_gif(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_bmp(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_tiff(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_ico(Bytes data, std::string* why);

// The picture's pixels, its source decoded whole into memory (after `reduce` when given).
struct Pixels {
    UINT width = 0, height = 0;
    std::vector<uint32_t> argb;
};
bool decode_all(PictureSource& source, Pixels& out);

}  // namespace ce::imaging
