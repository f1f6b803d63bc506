// The bitmap's pixels, its sink side and its quarter turns.
#include "bitmap_image.h"

#include <cmath>
#include <cstring>
#include <new>

#include "picture_source.h"

namespace ce::imaging {

com::ComPtr<BitmapImage> BitmapImage::create(UINT width, UINT height, PixelFormatID format) {
    if (!picture_size_allowed(width, height)) return {};
    auto bitmap = com::make<BitmapImage>(width, height, format);
    if (!bitmap) return {};
    uint32_t fill = (format & PixelFormatAlpha) ? 0u : 0xFF000000u;
    try {
        bitmap->pixels_.assign(size_t(width) * height, fill);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return bitmap;
}

HRESULT BitmapImage::GetSize(SIZE* size) {
    if (!size) return E_POINTER;
    size->cx = LONG(width_);
    size->cy = LONG(height_);
    return S_OK;
}

HRESULT BitmapImage::GetPixelFormatID(PixelFormatID* format) {
    if (!format) return E_POINTER;
    *format = format_;
    return S_OK;
}

HRESULT BitmapImage::GetImageInfo(ImageInfo* info) {
    if (!info) return E_POINTER;
    *info = ImageInfo{};
    info->RawDataFormat = ImageFormatMemoryBMP;
    info->PixelFormat = format_;
    info->Width = info->TileWidth = width_;
    info->Height = info->TileHeight = height_;
    info->Xdpi = info->Ydpi = 72.0;
    info->Flags = ImageFlagsColorSpaceRGB | ImageFlagsHasRealPixelSize |
                  ((format_ & PixelFormatAlpha) ? ImageFlagsHasAlpha : 0u);
    return S_OK;
}

bool BitmapImage::opaque() const {
    for (uint32_t p : pixels_)
        if ((p >> 24) != 0xFF) return false;
    return true;
}

HRESULT BitmapImage::BeginSink(ImageInfo* info, RECT* subarea) {
    if (!info) return E_POINTER;
    // The picture must be the bitmap's own size; pixels come as 32-bit ARGB.
    if (info->Width != width_ || info->Height != height_) return E_INVALIDARG;
    info->PixelFormat = PixelFormat32bppARGB;
    if (subarea) *subarea = RECT{0, 0, LONG(width_), LONG(height_)};
    sinking_ = true;
    return S_OK;
}

HRESULT BitmapImage::EndSink(HRESULT status) {
    sinking_ = false;
    return status;
}

HRESULT BitmapImage::PushPixelData(const RECT* rect, BitmapData* data, BOOL) {
    if (!rect || !data || !data->Scan0) return E_POINTER;
    if (!sinking_) return E_UNEXPECTED;
    if (data->PixelFormat != PixelFormat32bppARGB) return E_NOTIMPL;
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        ULONG(rect->right) > width_ || ULONG(rect->bottom) > height_)
        return E_INVALIDARG;
    size_t w = size_t(rect->right - rect->left), h = size_t(rect->bottom - rect->top);
    if (data->Width < w || data->Height < h || data->Stride < 0 ||
        size_t(data->Stride) < w * sizeof(uint32_t))
        return E_INVALIDARG;
    auto* src = static_cast<const uint8_t*>(data->Scan0);
    for (size_t y = 0; y < h; ++y)
        std::memcpy(&pixels_[(size_t(rect->top) + y) * width_ + size_t(rect->left)],
                    src + y * size_t(data->Stride), w * sizeof(uint32_t));
    return S_OK;
}

HRESULT BitmapImage::Rotate(FLOAT angle, InterpolationHint, IBitmapImage** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!std::isfinite(angle)) return E_INVALIDARG;
    float turns = angle / 90.0f;
    if (turns != std::floor(turns)) return E_INVALIDARG;
    int quarter = ((int(std::fmod(turns, 4.0f)) % 4) + 4) % 4;
    bool swap = quarter % 2 == 1;
    auto turned = create(swap ? height_ : width_, swap ? width_ : height_, format_);
    if (!turned) return E_OUTOFMEMORY;
    const UINT W = width_, H = height_;
    for (UINT i = 0; i < H; ++i) {
        for (UINT j = 0; j < W; ++j) {
            uint32_t p = pixels_[size_t(i) * W + j];
            size_t to;
            switch (quarter) {
                case 1:
                    to = size_t(j) * H + (H - 1 - i);
                    break;  // clockwise
                case 2:
                    to = size_t(H - 1 - i) * W + (W - 1 - j);
                    break;  // half turn
                case 3:
                    to = size_t(W - 1 - j) * H + i;
                    break;  // counter-clockwise
                default:
                    to = size_t(i) * W + j;
                    break;
            }
            turned->pixels_[to] = p;
        }
    }
    *out = turned.detach();
    return S_OK;
}

}  // namespace ce::imaging
