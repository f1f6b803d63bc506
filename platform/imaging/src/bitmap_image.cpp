// The bitmap's pixels, its sink side and its quarter turns.
#include "bitmap_image.h"

#include <algorithm>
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

com::ComPtr<BitmapImage> BitmapImage::adopt(UINT width, UINT height, PixelFormatID format,
                                            std::vector<uint32_t> argb) {
    if (!picture_size_allowed(width, height) || argb.size() != size_t(width) * height) return {};
    auto bitmap = com::make<BitmapImage>(width, height, format);
    if (bitmap) bitmap->pixels_ = std::move(argb);
    return bitmap;
}

com::ComPtr<BitmapImage> BitmapImage::resampled(UINT width, UINT height) const {
    auto out = create(width, height, format_);
    if (!out) return {};
    // Box filter: output pixel (x, y) averages source columns [x W / w, (x + 1) W / w) and
    // the same for rows, at least one of each; colours are weighted by alpha.
    std::vector<UINT> x0(width + 1), y0(height + 1);
    for (UINT x = 0; x <= width; ++x) x0[x] = UINT(uint64_t(x) * width_ / width);
    for (UINT y = 0; y <= height; ++y) y0[y] = UINT(uint64_t(y) * height_ / height);
    for (UINT y = 0; y < height; ++y) {
        UINT top = std::min(y0[y], height_ - 1), bottom = std::max(y0[y + 1], top + 1);
        for (UINT x = 0; x < width; ++x) {
            UINT left = std::min(x0[x], width_ - 1), right = std::max(x0[x + 1], left + 1);
            uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
            for (UINT sy = top; sy < bottom; ++sy) {
                const uint32_t* row = pixels_.data() + size_t(sy) * width_;
                for (UINT sx = left; sx < right; ++sx) {
                    uint32_t p = row[sx], pa = p >> 24;
                    a += pa;
                    r += (p >> 16 & 0xFF) * pa;
                    g += (p >> 8 & 0xFF) * pa;
                    b += (p & 0xFF) * pa;
                    ++n;
                }
            }
            uint32_t pixel = 0;
            if (a > 0)
                pixel = uint32_t((a + n / 2) / n) << 24 | uint32_t((r + a / 2) / a) << 16 |
                        uint32_t((g + a / 2) / a) << 8 | uint32_t((b + a / 2) / a);
            out->pixels_[size_t(y) * width + x] = pixel;
        }
    }
    return out;
}

HRESULT BitmapImage::PushIntoSink(IImageSink* sink) {
    if (!sink) return E_POINTER;
    ImageInfo info{};
    GetImageInfo(&info);
    HRESULT hr = sink->BeginSink(&info, nullptr);
    if (FAILED(hr)) return hr;
    if (info.PixelFormat != PixelFormat32bppARGB) {
        sink->EndSink(E_NOTIMPL);
        return E_NOTIMPL;
    }
    // Bands of rows, as a decoder hands them out; the sink copies what it keeps.
    constexpr UINT kBand = 64;
    for (UINT row = 0; row < height_ && SUCCEEDED(hr); row += kBand) {
        UINT rows = std::min(kBand, height_ - row);
        BitmapData data{width_,
                        rows,
                        INT(width_ * 4),
                        PixelFormat32bppARGB,
                        const_cast<uint32_t*>(pixels_.data() + size_t(row) * width_),
                        0};
        RECT rect{0, LONG(row), LONG(width_), LONG(row + rows)};
        hr = sink->PushPixelData(&rect, &data, TRUE);
    }
    HRESULT end = sink->EndSink(hr);
    return FAILED(hr) ? hr : end;
}

HRESULT BitmapImage::GetThumbnail(UINT width, UINT height, IImage** thumb) {
    if (!thumb) return E_POINTER;
    *thumb = nullptr;
    if (width == 0 || height == 0) return E_INVALIDARG;
    auto made = resampled(width, height);
    if (!made) return E_OUTOFMEMORY;
    return made->QueryInterface(IID_IImage, reinterpret_cast<void**>(thumb));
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
