#pragma once
// Pictures made at test time by a real encoder (ImageMagick), and the imaging API's decode
// sequence as the unit's programs run it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ce/gdi_image.h"
#include "ce/imaging.h"

namespace imaging_test {

using Bytes = std::vector<uint8_t>;
using ce::com::ComPtr;

// `convert-im6.q16 <args> <file>.<ext>`; empty when the encoder is missing or fails.
std::optional<Bytes> make_picture(const std::string& args, const std::string& ext);
bool have_encoder();

ComPtr<IImagingFactory> factory();
ComPtr<IStream> stream_of(const Bytes& bytes);

struct Decoded {
    HRESULT hr = E_FAIL;  // of the step that failed, or of EndDecode
    ImageInfo info{};
    ComPtr<IBitmapImage> bitmap;
    int pending = 0;  // E_PENDING answers of Decode
};
// CreateImageDecoder, GetImageInfo, SelectActiveFrame, CreateNewBitmap, BeginDecode, the
// Decode loop and EndDecode.
Decoded decode(const Bytes& bytes, UINT frame = 0);

// Draws `image` into a w x h memory DC first filled with `background` (0xRRGGBB).
ce::gdi::Image draw(IImage* image, int w, int h, uint32_t background = 0x000000,
                    const RECT* src = nullptr);
ce::gdi::Image draw(IBitmapImage* bitmap, int w, int h, uint32_t background = 0x000000);

// A sink that takes any picture and counts the rows pushed into it.
struct RecordingSink : ce::com::Object<IImageSink> {
    HRESULT BeginSink(ImageInfo* info, RECT*) override {
        begun = *info;
        info->PixelFormat = PixelFormat32bppARGB;
        return S_OK;
    }
    HRESULT EndSink(HRESULT status) override {
        ended = true;
        end_status = status;
        return status;
    }
    HRESULT PushPixelData(const RECT* rect, BitmapData*, BOOL) override {
        rows += UINT(rect->bottom - rect->top);
        return S_OK;
    }
    ImageInfo begun{};
    UINT rows = 0;
    bool ended = false;
    HRESULT end_status = S_OK;
};

// A bitmap of the factory holding `argb` (w x h), pushed through its own sink.
ComPtr<IBitmapImage> bitmap_of(int w, int h, const std::vector<uint32_t>& argb);

// Writes `bytes` as the unit's file `name` (below its root); the CE path.
std::u16string put_unit_file(const std::string& name, const Bytes& bytes);

// Each channel of a and b within `tolerance`.
bool near(uint32_t a, uint32_t b, int tolerance);

}  // namespace imaging_test
