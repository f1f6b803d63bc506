// The factory's bitmaps: limits, sink protocol and quarter turns.
#include <gtest/gtest.h>

#include "picture_files.h"

namespace imaging_test {
namespace {

class Bitmaps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Bitmaps, FactoryIsServedInProcessWithoutRegistration) {
    ComPtr<IImagingFactory> f;
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IImagingFactory, f.put_void()),
              S_OK);
    ASSERT_TRUE(f);
    ComPtr<IImage> not_an_image;
    EXPECT_EQ(f->QueryInterface(IID_IImage, not_an_image.put_void()), E_NOINTERFACE);
}

TEST_F(Bitmaps, SizesOutsideTheLimitsAreRefused) {
    auto f = factory();
    struct Case {
        UINT w, h;
        HRESULT hr;
    };
    for (auto c : {Case{0, 10, E_INVALIDARG}, Case{10, 0, E_INVALIDARG},
                   Case{65536, 65536, E_OUTOFMEMORY}, Case{0xFFFFFFFF, 2, E_OUTOFMEMORY},
                   Case{4096, 4097, E_OUTOFMEMORY}, Case{640, 480, S_OK}}) {
        ComPtr<IBitmapImage> b;
        EXPECT_EQ(f->CreateNewBitmap(c.w, c.h, PixelFormat24bppRGB, b.put()), c.hr)
            << c.w << "x" << c.h;
        EXPECT_EQ(bool(b), c.hr == S_OK);
    }
}

TEST_F(Bitmaps, SinkTakesOnlyAPictureOfItsOwnSize) {
    ComPtr<IBitmapImage> b;
    ASSERT_EQ(factory()->CreateNewBitmap(4, 4, PixelFormat24bppRGB, b.put()), S_OK);
    auto sink = b.as<IImageSink>();
    ImageInfo info{};
    info.Width = 5;
    info.Height = 4;
    EXPECT_EQ(sink->BeginSink(&info, nullptr), E_INVALIDARG);

    uint32_t px[16] = {};
    BitmapData data{4, 4, 16, PixelFormat32bppARGB, px, 0};
    RECT rect{0, 0, 4, 4};
    EXPECT_EQ(sink->PushPixelData(&rect, &data, TRUE), E_UNEXPECTED) << "before BeginSink";
    info.Width = 4;
    ASSERT_EQ(sink->BeginSink(&info, nullptr), S_OK);
    EXPECT_EQ(info.PixelFormat, PixelFormat32bppARGB);
    for (RECT bad : {RECT{0, 0, 5, 4}, RECT{0, 2, 4, 6}, RECT{-1, 0, 3, 4}, RECT{2, 0, 2, 4}})
        EXPECT_EQ(sink->PushPixelData(&bad, &data, TRUE), E_INVALIDARG);
    data.Stride = 8;  // too short for four pixels
    EXPECT_EQ(sink->PushPixelData(&rect, &data, TRUE), E_INVALIDARG);
    EXPECT_EQ(sink->EndSink(S_OK), S_OK);
}

TEST_F(Bitmaps, RotateTurnsClockwiseByQuarterTurns) {
    if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    // 3 x 2: R G B on top, W K Y below.
    auto bytes = make_picture(
        "-size 3x2 xc:'#FF0000' -fill '#00FF00' -draw 'point 1,0' -fill '#0000FF' "
        "-draw 'point 2,0' -fill '#FFFFFF' -draw 'point 0,1' -fill '#000000' "
        "-draw 'point 1,1' -fill '#FFFF00' -draw 'point 2,1'",
        "png24");
    ASSERT_TRUE(bytes);
    auto d = decode(*bytes);
    ASSERT_EQ(d.hr, S_OK);
    auto ops = d.bitmap.as<IBasicBitmapOps>();
    ASSERT_TRUE(ops);
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0, Y = 0xFFFF00;
    struct Case {
        float angle;
        int w, h;
        std::vector<uint32_t> rows;
    };
    const Case cases[] = {
        {90, 2, 3, {W, R, K, G, Y, B}},  {180, 3, 2, {Y, K, W, B, G, R}},
        {270, 2, 3, {B, Y, G, K, R, W}}, {-90, 2, 3, {B, Y, G, K, R, W}},
        {360, 3, 2, {R, G, B, W, K, Y}},
    };
    for (const auto& c : cases) {
        ComPtr<IBitmapImage> turned;
        ASSERT_EQ(ops->Rotate(c.angle, InterpolationHintNearestNeighbor, turned.put()), S_OK);
        SIZE size{};
        turned->GetSize(&size);
        ASSERT_EQ(size.cx, c.w) << c.angle;
        ASSERT_EQ(size.cy, c.h) << c.angle;
        auto img = draw(turned.get(), c.w, c.h);
        for (int i = 0; i < c.w * c.h; ++i)
            EXPECT_EQ(img.pixels[size_t(i)], c.rows[size_t(i)]) << c.angle << " pixel " << i;
    }
    ComPtr<IBitmapImage> none;
    EXPECT_EQ(ops->Rotate(45, InterpolationHintNearestNeighbor, none.put()), E_INVALIDARG);
}

TEST_F(Bitmaps, DecodeMisuseIsRefused) {
    if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    auto bytes = make_picture("-size 4x4 xc:red", "png");
    ASSERT_TRUE(bytes);
    auto f = factory();
    ComPtr<IImageDecoder> decoder;
    ASSERT_EQ(
        f->CreateImageDecoder(stream_of(*bytes).get(), DecoderInitFlagBuiltIn1st, decoder.put()),
        S_OK);
    EXPECT_EQ(decoder->Decode(), E_UNEXPECTED) << "no BeginDecode";
    EXPECT_EQ(decoder->EndDecode(S_OK), E_UNEXPECTED);
    ComPtr<IBitmapImage> small;
    ASSERT_EQ(f->CreateNewBitmap(2, 2, PixelFormat24bppRGB, small.put()), S_OK);
    EXPECT_EQ(decoder->BeginDecode(small.as<IImageSink>().get(), nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace imaging_test
