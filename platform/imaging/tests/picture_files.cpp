#include "picture_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ce/codepage.h"
#include "ce/gdi.h"
#include "ce/memory.h"
#include "ce/runtime.h"

namespace imaging_test {

namespace fs = std::filesystem;

constexpr const char* kConvert = "/usr/bin/convert-im6.q16";

bool have_encoder() {
    return ::access(kConvert, X_OK) == 0;
}

std::optional<Bytes> make_picture(const std::string& args, const std::string& ext) {
    if (!have_encoder()) return std::nullopt;
    static int counter = 0;
    fs::path out = fs::temp_directory_path() / ("hu-imaging-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(++counter) + "." + ext);
    std::string command = std::string(kConvert) + " " + args + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(out);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

ComPtr<IImagingFactory> factory() {
    ComPtr<IImagingFactory> f;
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IImagingFactory, f.put_void()),
              S_OK);
    return f;
}

ComPtr<IStream> stream_of(const Bytes& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, s.put()), S_OK);
    return s;
}

Decoded decode(const Bytes& bytes, UINT frame) {
    Decoded d;
    auto f = factory();
    if (!f) return d;
    ComPtr<IImageDecoder> decoder;
    auto stream = stream_of(bytes);
    d.hr = f->CreateImageDecoder(stream.get(), DecoderInitFlagBuiltIn1st, decoder.put());
    if (FAILED(d.hr)) return d;
    if (FAILED(d.hr = decoder->GetImageInfo(&d.info))) return d;
    GUID dimension{};
    decoder->GetFrameDimensionsList(&dimension, 1);
    if (FAILED(d.hr = decoder->SelectActiveFrame(&dimension, frame))) return d;
    ComPtr<IBitmapImage> bitmap;
    d.hr = f->CreateNewBitmap(d.info.Width, d.info.Height, d.info.PixelFormat, bitmap.put());
    if (FAILED(d.hr)) return d;
    auto sink = bitmap.as<IImageSink>();
    if (FAILED(d.hr = decoder->BeginDecode(sink.get(), nullptr))) return d;
    HRESULT hr;
    while ((hr = decoder->Decode()) == E_PENDING) ++d.pending;
    d.hr = decoder->EndDecode(hr);
    if (SUCCEEDED(d.hr)) d.bitmap = bitmap;
    return d;
}

ce::gdi::Image draw(IImage* image, int w, int h, uint32_t background, const RECT* src) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!target || !bits) {
        ADD_FAILURE() << "no " << w << " x " << h << " DIB";
        return {};
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    for (int i = 0; i < w * h; ++i) static_cast<uint32_t*>(bits)[i] = background;
    RECT dst{0, 0, w, h};
    EXPECT_EQ(image->Draw(dc, &dst, src), S_OK);
    auto out = ce::gdi::dc_image(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    return out.value_or(ce::gdi::Image{});
}

ce::gdi::Image draw(IBitmapImage* bitmap, int w, int h, uint32_t background) {
    ComPtr<IImage> image;
    bitmap->QueryInterface(IID_IImage, image.put_void());
    if (!image) return {};
    return draw(image.get(), w, h, background);
}

ComPtr<IBitmapImage> bitmap_of(int w, int h, const std::vector<uint32_t>& argb) {
    ComPtr<IBitmapImage> bitmap;
    EXPECT_EQ(factory()->CreateNewBitmap(UINT(w), UINT(h), PixelFormat32bppARGB, bitmap.put()),
              S_OK);
    auto sink = bitmap.as<IImageSink>();
    ImageInfo info{};
    info.Width = UINT(w);
    info.Height = UINT(h);
    info.PixelFormat = PixelFormat32bppARGB;
    EXPECT_EQ(sink->BeginSink(&info, nullptr), S_OK);
    BitmapData data{
        UINT(w), UINT(h), w * 4, PixelFormat32bppARGB, const_cast<uint32_t*>(argb.data()), 0};
    RECT all{0, 0, w, h};
    EXPECT_EQ(sink->PushPixelData(&all, &data, TRUE), S_OK);
    EXPECT_EQ(sink->EndSink(S_OK), S_OK);
    return bitmap;
}

std::u16string put_unit_file(const std::string& name, const Bytes& bytes) {
    std::ofstream out(ce::runtime::root_dir() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return u"\\" + ce::widen(name, ce::kLatin1).value_or(u"");
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

}  // namespace imaging_test
