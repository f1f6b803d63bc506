// The imaging API's decoders (JPEG, PNG, GIF, BMP, TIFF, ICO by content) on any bytes,
// through the same calls as the album art: decoder, information, bitmap, the Decode loop,
// then a draw; and as the viewer's thumbnails: a thumbnail pushed into a sink.
// They refuse or decode, and never read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ce/gdi.h"
#include "ce/imaging.h"
#include "ce/memory.h"

using ce::com::ComPtr;

namespace {

ComPtr<IImagingFactory> the_factory() {
    static ComPtr<IImagingFactory> f = [] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ComPtr<IImagingFactory> made;
        CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                         made.put_void());
        return made;
    }();
    return f;
}

void decode_frame(IImagingFactory* f, IImageDecoder* decoder, const ImageInfo& info) {
    ComPtr<IBitmapImage> bitmap;
    if (FAILED(f->CreateNewBitmap(info.Width, info.Height, info.PixelFormat, bitmap.put()))) return;
    if (FAILED(decoder->BeginDecode(bitmap.as<IImageSink>().get(), nullptr))) return;
    HRESULT hr;
    while ((hr = decoder->Decode()) == E_PENDING) {
    }
    if (FAILED(decoder->EndDecode(hr))) return;
    // Draw it small, so that every row of the bitmap is not needed but the path runs.
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    RECT dst{0, 0, 16, 16};
    bitmap.as<IImage>()->Draw(dc, &dst, nullptr);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);

    ComPtr<IImage> thumb;
    if (FAILED(bitmap.as<IImage>()->GetThumbnail(7, 5, thumb.put()))) __builtin_trap();
    ComPtr<IBitmapImage> copy;
    if (FAILED(f->CreateNewBitmap(7, 5, PixelFormat32bppARGB, copy.put()))) return;
    if (FAILED(thumb->PushIntoSink(copy.as<IImageSink>().get()))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto f = the_factory();
    if (!f) __builtin_trap();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    if (size) std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put()))) return 0;
    ComPtr<IImageDecoder> decoder;
    if (FAILED(f->CreateImageDecoder(stream.get(), DecoderInitFlagBuiltIn1st, decoder.put())))
        return 0;
    ImageInfo info{};
    if (FAILED(decoder->GetImageInfo(&info))) __builtin_trap();
    GUID dimension{};
    UINT frames = 0;
    decoder->GetFrameDimensionsList(&dimension, 1);
    decoder->GetFrameCount(&dimension, &frames);
    // The first frames only: an animation's cost grows with the frames before the chosen one.
    for (UINT i = 0; i < frames && i < 3; ++i) {
        if (FAILED(decoder->SelectActiveFrame(&dimension, i))) __builtin_trap();
        decode_frame(f.get(), decoder.get(), info);
    }
    return 0;
}
