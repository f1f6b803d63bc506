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
// sizes are refused before anything is allocated.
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
    ImageInfo info_{};
    std::string error_;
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

// By content; null with the reason in `why`.
std::unique_ptr<PictureSource> open_picture(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_jpeg(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_png(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_gif(Bytes data, std::string* why);
std::unique_ptr<PictureSource> open_bmp(Bytes data, std::string* why);

}  // namespace ce::imaging
