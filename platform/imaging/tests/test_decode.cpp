// Decoding real encoders' pictures through the imaging API, as the album art and the
// viewer's general decoder do.
#include <gtest/gtest.h>

#include "picture_files.h"

namespace imaging_test {
namespace {

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    }
    void TearDown() override { CoUninitialize(); }
};

// Left half red, right half blue, 16 x 8.
const std::string kHalves = "-size 16x8 xc:'#FF0000' -fill '#0000FF' -draw 'rectangle 8,0 15,7'";

struct FormatCase {
    const char* name;
    std::string args;  // before the output file
    const char* ext;
    GUID format;
    PixelFormatID pixel_format;
    int tolerance;  // per channel, for lossy formats
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class EveryFormat : public ImagingTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EveryFormat, DecodesToThePicturesSizeAndColours) {
    const auto& c = GetParam();
    auto bytes = make_picture(c.args, c.ext);
    ASSERT_TRUE(bytes) << c.args;
    auto d = decode(*bytes);
    ASSERT_EQ(d.hr, S_OK) << c.name;
    EXPECT_EQ(d.info.Width, 16u);
    EXPECT_EQ(d.info.Height, 8u);
    EXPECT_EQ(d.info.RawDataFormat, c.format);
    EXPECT_EQ(d.info.PixelFormat, c.pixel_format);
    auto img = draw(d.bitmap.get(), 16, 8);
    ASSERT_EQ(img.width, 16);
    // Sample away from the edge between the halves (JPEG blurs it).
    for (int y : {0, 4, 7}) {
        EXPECT_TRUE(near(img.at(2, y), 0xFF0000, c.tolerance))
            << c.name << std::hex << img.at(2, y);
        EXPECT_TRUE(near(img.at(13, y), 0x0000FF, c.tolerance))
            << c.name << std::hex << img.at(13, y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    ::testing::Values(FormatCase{"jpeg_baseline", kHalves + " -quality 95", "jpg", ImageFormatJPEG,
                                 PixelFormat24bppRGB, 40},
                      FormatCase{"jpeg_progressive", kHalves + " -quality 95 -interlace JPEG",
                                 "jpg", ImageFormatJPEG, PixelFormat24bppRGB, 40},
                      FormatCase{"png_rgb", kHalves, "png24", ImageFormatPNG, PixelFormat24bppRGB,
                                 0},
                      FormatCase{"png_palette", kHalves + " -type Palette", "png8", ImageFormatPNG,
                                 PixelFormat8bppIndexed, 0},
                      FormatCase{"png_16bit", kHalves + " -depth 16", "png48", ImageFormatPNG,
                                 PixelFormat24bppRGB, 0},
                      FormatCase{"png_interlaced", kHalves + " -interlace PNG", "png24",
                                 ImageFormatPNG, PixelFormat24bppRGB, 0},
                      FormatCase{"gif", kHalves, "gif", ImageFormatGIF, PixelFormat8bppIndexed, 0},
                      FormatCase{"bmp24", kHalves + " -type TrueColor", "bmp3", ImageFormatBMP,
                                 PixelFormat24bppRGB, 0},
                      FormatCase{"bmp_1bpp", kHalves + " -type Palette", "bmp3", ImageFormatBMP,
                                 PixelFormat1bppIndexed, 0},
                      FormatCase{"tiff", kHalves + " -alpha off -compress LZW", "tif",
                                 ImageFormatTIFF, PixelFormat24bppRGB, 0},
                      FormatCase{"tiff_alpha", kHalves + " -alpha set", "tif", ImageFormatTIFF,
                                 PixelFormat32bppARGB, 0},
                      FormatCase{"tiff_big_endian", kHalves + " -alpha off -endian MSB", "tif",
                                 ImageFormatTIFF, PixelFormat24bppRGB, 0},
                      FormatCase{"ico", kHalves, "ico", ImageFormatIcon, PixelFormat32bppARGB, 0},
                      FormatCase{"ico_palette", kHalves + " -type Palette -colors 4", "ico",
                                 ImageFormatIcon, PixelFormat32bppARGB, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagingTest, GreyJpegComesOutGrey) {
    auto bytes = make_picture("-size 8x8 xc:'#808080' -colorspace Gray", "jpg");
    ASSERT_TRUE(bytes);
    auto d = decode(*bytes);
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_TRUE(d.info.Flags & ImageFlagsColorSpaceGRAY);
    EXPECT_TRUE(near(draw(d.bitmap.get(), 8, 8).at(4, 4), 0x808080, 2));
}

TEST_F(ImagingTest, TallPictureIsDecodedOverSeveralPendingCalls) {
    auto bytes = make_picture("-size 4x300 gradient:white-black", "png");
    ASSERT_TRUE(bytes);
    auto d = decode(*bytes);
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_GE(d.pending, 2) << "Decode answers E_PENDING until the last band";
    auto img = draw(d.bitmap.get(), 4, 300);
    EXPECT_TRUE(near(img.at(1, 0), 0xFFFFFF, 2));
    EXPECT_TRUE(near(img.at(1, 299), 0x000000, 2)) << "the last band arrived";
}

TEST_F(ImagingTest, PngAlphaBlendsOntoWhatTheDcHolds) {
    // Opaque red on the left, fully transparent on the right, half-transparent blue below.
    auto bytes = make_picture(
        "-size 8x8 xc:none -fill '#FF0000' -draw 'rectangle 0,0 3,3' "
        "-fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0,4 7,7'",
        "png32");
    ASSERT_TRUE(bytes);
    auto d = decode(*bytes);
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_EQ(d.info.PixelFormat, PixelFormat32bppARGB);
    EXPECT_TRUE(d.info.Flags & ImageFlagsHasAlpha);
    auto img = draw(d.bitmap.get(), 8, 8, 0x00FF00);
    EXPECT_EQ(img.at(1, 1), 0xFF0000u);
    EXPECT_EQ(img.at(6, 1), 0x00FF00u) << "transparent pixels leave the background";
    EXPECT_TRUE(near(img.at(2, 6), 0x00807F, 2)) << std::hex << img.at(2, 6);
}

TEST_F(ImagingTest, DrawStretchesIntoTheDestinationRectangle) {
    // 2 x 2 of four colours, drawn into 8 x 6: each colour fills its quarter.
    auto bytes = make_picture(
        "-size 2x2 xc:'#FF0000' -fill '#00FF00' -draw 'point 1,0' -fill '#0000FF' "
        "-draw 'point 0,1' -fill '#FFFFFF' -draw 'point 1,1'",
        "png24");
    ASSERT_TRUE(bytes);
    auto d = decode(*bytes);
    ASSERT_EQ(d.hr, S_OK);
    auto img = draw(d.bitmap.get(), 8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t want = y < 3 ? (x < 4 ? 0xFF0000 : 0x00FF00) : (x < 4 ? 0x0000FF : 0xFFFFFF);
            ASSERT_EQ(img.at(x, y), want) << x << "," << y;
        }
    // A source rectangle picks part of the picture.
    ComPtr<IImage> image = d.bitmap.as<IImage>();
    RECT src{1, 1, 2, 2};
    EXPECT_EQ(draw(image.get(), 4, 4, 0, &src).at(2, 2), 0xFFFFFFu);
}

TEST_F(ImagingTest, AnimatedGifHasItsFramesInTheTimeDimension) {
    // Frame 0 red; frame 1 a blue 4 x 4 at (4, 4) kept over it; frame 2 all green.
    auto bytes = make_picture(
        "-dispose none -delay 20 -size 8x8 xc:'#FF0000' "
        "-page +4+4 -size 4x4 xc:'#0000FF' -page +0+0 -size 8x8 xc:'#00FF00'",
        "gif");
    ASSERT_TRUE(bytes);
    auto f = factory();
    ComPtr<IImageDecoder> decoder;
    ASSERT_EQ(
        f->CreateImageDecoder(stream_of(*bytes).get(), DecoderInitFlagBuiltIn1st, decoder.put()),
        S_OK);
    UINT dims = 0, frames = 0;
    ASSERT_EQ(decoder->GetFrameDimensionsCount(&dims), S_OK);
    EXPECT_EQ(dims, 1u);
    GUID dim{};
    ASSERT_EQ(decoder->GetFrameDimensionsList(&dim, 1), S_OK);
    EXPECT_EQ(dim, FrameDimensionTime);
    ASSERT_EQ(decoder->GetFrameCount(&dim, &frames), S_OK);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(decoder->SelectActiveFrame(&dim, 3), E_INVALIDARG);

    auto first = draw(decode(*bytes, 0).bitmap.get(), 8, 8);
    auto second = draw(decode(*bytes, 1).bitmap.get(), 8, 8);
    auto third = draw(decode(*bytes, 2).bitmap.get(), 8, 8);
    EXPECT_EQ(first.at(6, 6), 0xFF0000u);
    EXPECT_EQ(second.at(1, 1), 0xFF0000u) << "the first frame stays under the second";
    EXPECT_EQ(second.at(6, 6), 0x0000FFu);
    EXPECT_EQ(third.at(6, 6), 0x00FF00u);
}

TEST_F(ImagingTest, StillPicturesHaveOnePage) {
    auto bytes = make_picture(kHalves, "png");
    ASSERT_TRUE(bytes);
    ComPtr<IImageDecoder> decoder;
    ASSERT_EQ(factory()->CreateImageDecoder(stream_of(*bytes).get(), DecoderInitFlagBuiltIn1st,
                                            decoder.put()),
              S_OK);
    GUID dim{};
    UINT frames = 0;
    ASSERT_EQ(decoder->GetFrameDimensionsList(&dim, 1), S_OK);
    EXPECT_EQ(dim, FrameDimensionPage);
    ASSERT_EQ(decoder->GetFrameCount(&dim, &frames), S_OK);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(decoder->GetFrameCount(&FrameDimensionTime, &frames), E_INVALIDARG);
}

TEST_F(ImagingTest, ADecoderDecodesItsPictureAgain) {
    auto bytes = make_picture(kHalves + " -quality 90", "jpg");
    ASSERT_TRUE(bytes);
    auto f = factory();
    ComPtr<IImageDecoder> decoder;
    ASSERT_EQ(
        f->CreateImageDecoder(stream_of(*bytes).get(), DecoderInitFlagBuiltIn1st, decoder.put()),
        S_OK);
    for (int round = 0; round < 2; ++round) {
        ComPtr<IBitmapImage> bitmap;
        ASSERT_EQ(f->CreateNewBitmap(16, 8, PixelFormat24bppRGB, bitmap.put()), S_OK);
        ASSERT_EQ(decoder->BeginDecode(bitmap.as<IImageSink>().get(), nullptr), S_OK);
        HRESULT hr;
        while ((hr = decoder->Decode()) == E_PENDING) {
        }
        ASSERT_EQ(decoder->EndDecode(hr), S_OK) << round;
        EXPECT_TRUE(near(draw(bitmap.get(), 16, 8).at(2, 2), 0xFF0000, 40)) << round;
    }
}

}  // namespace
}  // namespace imaging_test
