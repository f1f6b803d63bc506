// The built-in encoder: a 24-bit BMP of the picture pushed into its sink, written to its
// file or stream when the sink ends with success. Alpha is dropped.
#include <cstring>
#include <string>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gdi_image.h"
#include "ce/text.h"
#include "file_image.h"
#include "file_io.h"

namespace ce::imaging {
namespace {

class BmpEncoder final : public com::Object<IImageEncoder, IImageSink> {
public:
    explicit BmpEncoder(const WCHAR* path) {
        if (path) path_ = path;
    }

    // IImageEncoder
    HRESULT InitEncoder(IStream* stream) override {
        if (!stream) return E_INVALIDARG;
        if (stream_ || !path_.empty()) return E_UNEXPECTED;
        stream_ = com::ComPtr<IStream>(stream);
        return S_OK;
    }
    HRESULT TerminateEncoder() override {
        stream_.reset();
        path_.clear();
        pixels_ = {};
        return S_OK;
    }
    HRESULT GetEncodeSink(IImageSink** sink) override {
        if (!sink) return E_POINTER;
        *sink = nullptr;
        if (!stream_ && path_.empty()) return E_UNEXPECTED;
        if (used_) return E_UNEXPECTED;  // one picture per encoder
        return QueryInterface(IID_IImageSink, reinterpret_cast<void**>(sink));
    }

    // IImageSink
    HRESULT BeginSink(ImageInfo* info, RECT* subarea) override {
        if (!info) return E_POINTER;
        if (used_ || (!stream_ && path_.empty())) return E_UNEXPECTED;
        if (!picture_size_allowed(info->Width, info->Height)) return E_INVALIDARG;
        try {
            pixels_.assign(size_t(info->Width) * info->Height, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        width_ = info->Width;
        height_ = info->Height;
        rows_ = 0;
        info->PixelFormat = PixelFormat32bppARGB;
        if (subarea) *subarea = RECT{0, 0, LONG(width_), LONG(height_)};
        used_ = true;
        return S_OK;
    }
    HRESULT PushPixelData(const RECT* rect, BitmapData* data, BOOL) override {
        if (!rect || !data || !data->Scan0) return E_POINTER;
        if (pixels_.empty()) return E_UNEXPECTED;
        if (data->PixelFormat != PixelFormat32bppARGB) return E_NOTIMPL;
        // Whole rows of the picture, in any order.
        if (rect->left != 0 || ULONG(rect->right) != width_ || rect->top < 0 ||
            rect->top >= rect->bottom || ULONG(rect->bottom) > height_)
            return E_INVALIDARG;
        size_t h = size_t(rect->bottom - rect->top);
        if (data->Width < width_ || data->Height < h || data->Stride < INT(width_ * 4))
            return E_INVALIDARG;
        auto* src = static_cast<const uint8_t*>(data->Scan0);
        for (size_t y = 0; y < h; ++y)
            std::memcpy(&pixels_[(size_t(rect->top) + y) * width_], src + y * size_t(data->Stride),
                        width_ * sizeof(uint32_t));
        rows_ += UINT(h);
        return S_OK;
    }
    HRESULT EndSink(HRESULT status) override {
        if (pixels_.empty()) return E_UNEXPECTED;
        auto pixels = std::move(pixels_);
        pixels_ = {};
        if (FAILED(status)) return status;
        if (rows_ < height_) return E_FAIL;  // nothing is written for half a picture
        Bytes file = gdi::encode_bmp24(int(width_), int(height_), pixels);
        if (stream_) {
            ULONG wrote = 0;
            HRESULT hr = stream_->Write(file.data(), ULONG(file.size()), &wrote);
            if (FAILED(hr)) return hr;
            return wrote == file.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        }
        HRESULT hr = write_whole_file(path_.c_str(), file);
        if (FAILED(hr))
            log_line("Imaging", "Warning: cannot write %s (0x%08X)", to_utf8(path_).c_str(),
                     unsigned(hr));
        return hr;
    }

private:
    std::u16string path_;
    com::ComPtr<IStream> stream_;
    std::vector<uint32_t> pixels_;
    UINT width_ = 0, height_ = 0, rows_ = 0;
    bool used_ = false;
};

}  // namespace

com::ComPtr<IImageEncoder> create_bmp_encoder(const WCHAR* path) {
    auto encoder = com::make<BmpEncoder>(path);
    if (!encoder) return {};
    return encoder.as<IImageEncoder>();
}

}  // namespace ce::imaging
