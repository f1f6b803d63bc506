// The imaging factory, served in process under CLSID_ImagingFactory.
#include "bitmap_image.h"
#include "ce/imaging.h"
#include "file_image.h"
#include "file_io.h"
#include "image_decoder.h"

namespace ce::imaging {
namespace {

class ImagingFactory final : public com::Object<IImagingFactory> {
public:
    HRESULT CreateImageDecoder(IStream* stream, DecoderInitFlag flags,
                               IImageDecoder** decoder) override {
        return create_image_decoder(stream, flags, decoder);
    }
    HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format,
                            IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        if (width == 0 || height == 0) return E_INVALIDARG;
        auto made = BitmapImage::create(width, height, format);
        if (!made) return E_OUTOFMEMORY;
        *bitmap = made.detach();
        return S_OK;
    }
    HRESULT CreateImageFromFile(const WCHAR* filename, IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!filename) return E_INVALIDARG;
        Bytes data;
        HRESULT hr = read_whole_file(filename, data);
        if (FAILED(hr)) return hr;
        return create_file_image(std::move(data), image);
    }
    HRESULT GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) override {
        return installed_codecs(false, count, decoders);
    }
    HRESULT GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) override {
        return installed_codecs(true, count, encoders);
    }
    HRESULT CreateImageEncoderToFile(const CLSID* clsid, const WCHAR* filename,
                                     IImageEncoder** encoder) override {
        if (!encoder) return E_POINTER;
        *encoder = nullptr;
        if (!clsid || !filename || !*filename) return E_INVALIDARG;
        if (*clsid != CLSID_BmpEncoder) return REGDB_E_CLASSNOTREG;
        auto made = create_bmp_encoder(filename);
        if (!made) return E_OUTOFMEMORY;
        *encoder = made.detach();
        return S_OK;
    }
};

HRESULT create_factory(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return com::hand_out(com::make<ImagingFactory>(), riid, ppv);
}

struct Registrar {
    Registrar() { com::register_builtin_class(CLSID_ImagingFactory, create_factory); }
} g_registrar;

}  // namespace
}  // namespace ce::imaging

// Referenced by the link options of hu_imaging so that the registrar above is always linked.
extern "C" void hu_imaging_builtin_classes() {}
