// IImageDecoder over a stream: the stream's bytes are read into memory, the format is
// chosen by content, and Decode pushes the active frame into the sink a band at a time.
#include "image_decoder.h"

#include <vector>

#include "ce/debug.h"
#include "picture_source.h"

namespace ce::imaging {
namespace {

// Rows pushed per Decode call; the caller loops while Decode answers E_PENDING.
constexpr int kBandRows = 64;

HRESULT read_stream(IStream* stream, Bytes& out) {
    STATSTG st{};
    if (SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) && st.cbSize.QuadPart > kMaxEncodedBytes)
        return E_OUTOFMEMORY;
    uint8_t chunk[64 * 1024];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) return S_OK;
        if (out.size() + got > kMaxEncodedBytes) return E_OUTOFMEMORY;
        out.insert(out.end(), chunk, chunk + got);
    }
}

class ImageDecoder final : public com::Object<IImageDecoder> {
public:
    HRESULT InitDecoder(IStream* stream, DecoderInitFlag) override {
        if (!stream) return E_INVALIDARG;
        if (source_) return E_UNEXPECTED;
        Bytes data;
        HRESULT hr = read_stream(stream, data);
        if (FAILED(hr)) return hr;
        std::string why;
        source_ = open_picture(std::move(data), &why);
        if (!source_) {
            log_line("Imaging", "Warning: picture refused: %s", why.c_str());
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT TerminateDecoder() override {
        sink_.reset();
        source_.reset();
        return S_OK;
    }

    HRESULT BeginDecode(IImageSink* sink, IPropertySetStorage*) override {
        if (!source_) return E_UNEXPECTED;
        if (!sink) return E_INVALIDARG;
        if (sink_) return E_UNEXPECTED;
        ImageInfo info = source_->info();
        HRESULT hr = sink->BeginSink(&info, nullptr);
        if (FAILED(hr)) return hr;
        if (info.PixelFormat != PixelFormat32bppARGB) {
            sink->EndSink(E_NOTIMPL);
            return E_NOTIMPL;
        }
        if (!source_->start()) {
            log_line("Imaging", "Warning: decoding refused: %s", source_->error().c_str());
            sink->EndSink(E_FAIL);
            return E_FAIL;
        }
        sink_ = com::ComPtr<IImageSink>(sink);
        row_ = 0;
        return S_OK;
    }

    HRESULT Decode() override {
        if (!sink_) return E_UNEXPECTED;
        const UINT width = source_->info().Width, height = source_->info().Height;
        if (row_ >= height) return S_OK;
        try {
            band_.resize(size_t(width) * kBandRows);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        int got = source_->read_rows(band_.data(), width, kBandRows);
        if (got <= 0) {
            log_line("Imaging", "Warning: picture data refused at row %u: %s", row_,
                     source_->error().c_str());
            return E_FAIL;
        }
        BitmapData data{width, UINT(got), INT(width * 4), PixelFormat32bppARGB, band_.data(), 0};
        RECT rect{0, LONG(row_), LONG(width), LONG(row_ + UINT(got))};
        HRESULT hr = sink_->PushPixelData(&rect, &data, TRUE);
        if (FAILED(hr)) return hr;
        row_ += UINT(got);
        return row_ < height ? E_PENDING : S_OK;
    }

    HRESULT EndDecode(HRESULT status) override {
        if (!sink_) return E_UNEXPECTED;
        auto sink = std::move(sink_);
        band_ = {};
        HRESULT hr = sink->EndSink(status);
        return FAILED(status) ? status : hr;
    }

    HRESULT GetFrameDimensionsCount(UINT* count) override {
        if (!count) return E_POINTER;
        if (!source_) return E_UNEXPECTED;
        *count = 1;
        return S_OK;
    }
    HRESULT GetFrameDimensionsList(GUID* ids, UINT count) override {
        if (!ids) return E_POINTER;
        if (!source_) return E_UNEXPECTED;
        if (count < 1) return E_INVALIDARG;
        ids[0] = source_->frame_dimension();
        return S_OK;
    }
    HRESULT GetFrameCount(const GUID* dimension, UINT* count) override {
        if (!dimension || !count) return E_POINTER;
        if (!source_) return E_UNEXPECTED;
        if (*dimension != source_->frame_dimension()) return E_INVALIDARG;
        *count = source_->frame_count();
        return S_OK;
    }
    HRESULT SelectActiveFrame(const GUID* dimension, UINT index) override {
        if (!dimension) return E_POINTER;
        if (!source_ || sink_) return E_UNEXPECTED;
        if (*dimension != source_->frame_dimension() || !source_->select_frame(index))
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT GetImageInfo(ImageInfo* info) override {
        if (!info) return E_POINTER;
        if (!source_) return E_UNEXPECTED;
        *info = source_->info();
        return S_OK;
    }

private:
    std::unique_ptr<PictureSource> source_;
    com::ComPtr<IImageSink> sink_;
    std::vector<uint32_t> band_;
    UINT row_ = 0;
};

}  // namespace

HRESULT create_image_decoder(IStream* stream, DecoderInitFlag flags, IImageDecoder** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto decoder = com::make<ImageDecoder>();
    if (!decoder) return E_OUTOFMEMORY;
    HRESULT hr = decoder->InitDecoder(stream, flags);
    if (FAILED(hr)) return hr;
    *out = decoder.detach();
    return S_OK;
}

}  // namespace ce::imaging
