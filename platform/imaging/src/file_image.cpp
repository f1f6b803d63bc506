// The file image: a picture identified from its header and decoded when first drawn,
// pushed or thumbnailed, into a bitmap kept for the next use. A picture above the decode
// cap is decoded reduced where its format allows (JPEG's DCT scales) for drawing and
// thumbnails; pushing it whole is refused.
#include "file_image.h"

#include <mutex>

#include "bitmap_image.h"
#include "ce/debug.h"

namespace ce::imaging {
namespace {

class FileImage final : public com::Object<IImage> {
public:
    explicit FileImage(std::unique_ptr<PictureSource> source) : source_(std::move(source)) {}

    HRESULT GetImageInfo(ImageInfo* info) override {
        if (!info) return E_POINTER;
        *info = source_->info();
        return S_OK;
    }

    HRESULT Draw(HDC hdc, const RECT* dst, const RECT* src) override {
        if (!hdc || !dst) return E_INVALIDARG;
        UINT w = UINT(std::max<LONG>(dst->right - dst->left, 1)),
             h = UINT(std::max<LONG>(dst->bottom - dst->top, 1));
        auto bitmap = decoded(w, h);
        if (!bitmap) return E_FAIL;
        if (!src || bitmap->width() == source_->info().Width) return bitmap->Draw(hdc, dst, src);
        // The source rectangle is in the picture's own pixels; the bitmap may be reduced.
        const ImageInfo& info = source_->info();
        auto scale = [](LONG v, UINT to, UINT from) { return LONG(int64_t(v) * to / from); };
        RECT reduced{scale(src->left, bitmap->width(), info.Width),
                     scale(src->top, bitmap->height(), info.Height),
                     scale(src->right, bitmap->width(), info.Width),
                     scale(src->bottom, bitmap->height(), info.Height)};
        return bitmap->Draw(hdc, dst, &reduced);
    }

    HRESULT PushIntoSink(IImageSink* sink) override {
        if (!sink) return E_POINTER;
        const ImageInfo& info = source_->info();
        auto bitmap = decoded(info.Width, info.Height);
        if (!bitmap) return E_FAIL;
        if (bitmap->width() != info.Width || bitmap->height() != info.Height) return E_OUTOFMEMORY;
        return bitmap->PushIntoSink(sink);
    }

    HRESULT GetThumbnail(UINT width, UINT height, IImage** thumb) override {
        if (!thumb) return E_POINTER;
        *thumb = nullptr;
        if (width == 0 || height == 0) return E_INVALIDARG;
        auto bitmap = decoded(width, height);
        if (!bitmap) return E_FAIL;
        return bitmap->GetThumbnail(width, height, thumb);
    }

private:
    // The picture decoded at least width x height where it can be (or whole); the bitmap
    // of an earlier decode serves when it covers that size or is the picture's own size.
    com::ComPtr<BitmapImage> decoded(UINT width, UINT height) {
        std::lock_guard lock(mutex_);
        const ImageInfo& info = source_->info();
        if (bitmap_ && ((bitmap_->width() >= width && bitmap_->height() >= height) ||
                        bitmap_->width() == info.Width))
            return bitmap_;
        source_->reduce(std::min(width, info.Width), std::min(height, info.Height));
        Pixels pixels;
        if (!decode_all(*source_, pixels)) {
            log_line("Imaging", "Warning: decoding refused: %s", source_->error().c_str());
            return {};
        }
        bitmap_ = BitmapImage::adopt(pixels.width, pixels.height, PixelFormat32bppARGB,
                                     std::move(pixels.argb));
        return bitmap_;
    }

    std::mutex mutex_;
    std::unique_ptr<PictureSource> source_;
    com::ComPtr<BitmapImage> bitmap_;
};

}  // namespace

HRESULT create_file_image(Bytes data, IImage** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::string why;
    auto source = open_picture(std::move(data), &why);
    if (!source) {
        log_line("Imaging", "Warning: picture refused: %s", why.c_str());
        return E_FAIL;
    }
    auto image = com::make<FileImage>(std::move(source));
    if (!image) return E_OUTOFMEMORY;
    *out = image.detach();
    return S_OK;
}

}  // namespace ce::imaging
