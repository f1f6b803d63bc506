#pragma once
// The imaging API's bitmap: pixels in memory as 0xAARRGGBB, whatever pixel format it was
// created with. It is its own image sink (decoders push into it), draws itself into a DC
// and turns by quarter turns.
#include <cstdint>
#include <vector>

#include "ce/imaging.h"

namespace ce::imaging {

class BitmapImage final : public com::Object<IBitmapImage, IImage, IImageSink, IBasicBitmapOps> {
public:
    // Empty when the size is refused or memory runs out.
    static com::ComPtr<BitmapImage> create(UINT width, UINT height, PixelFormatID format);
    // A bitmap holding `argb` (width x height pixels), taken over.
    static com::ComPtr<BitmapImage> adopt(UINT width, UINT height, PixelFormatID format,
                                          std::vector<uint32_t> argb);
    // A new bitmap of width x height, each pixel the average of the pixels it covers.
    com::ComPtr<BitmapImage> resampled(UINT width, UINT height) const;

    // IBitmapImage
    HRESULT GetSize(SIZE* size) override;
    HRESULT GetPixelFormatID(PixelFormatID* format) override;
    // IImage
    HRESULT GetImageInfo(ImageInfo* info) override;
    HRESULT Draw(HDC hdc, const RECT* dstRect, const RECT* srcRect) override;
    HRESULT PushIntoSink(IImageSink* sink) override;
    HRESULT GetThumbnail(UINT width, UINT height, IImage** thumb) override;
    // IImageSink
    HRESULT BeginSink(ImageInfo* info, RECT* subarea) override;
    HRESULT EndSink(HRESULT status) override;
    HRESULT PushPixelData(const RECT* rect, BitmapData* data, BOOL lastPass) override;
    // IBasicBitmapOps
    HRESULT Rotate(FLOAT angle, InterpolationHint hint, IBitmapImage** out) override;

    UINT width() const { return width_; }
    UINT height() const { return height_; }
    const std::vector<uint32_t>& pixels() const { return pixels_; }

    BitmapImage(UINT width, UINT height, PixelFormatID format)
        : width_(width), height_(height), format_(format) {}

private:
    bool opaque() const;

    UINT width_;
    UINT height_;
    PixelFormatID format_;
    std::vector<uint32_t> pixels_;
    bool sinking_ = false;
};

}  // namespace ce::imaging
