// File images (CreateImageFromFile): identification, thumbnails, pushing into sinks, the
// BMP encoder, icons' transparency and drawing far beyond the DC (a zoomed picture).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/runtime.h"
#include "picture_files.h"

namespace imaging_test {
namespace {

class FileImageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    ComPtr<IImage> open(const std::u16string& path, HRESULT want = S_OK) {
        ComPtr<IImage> image;
        EXPECT_EQ(factory()->CreateImageFromFile(path.c_str(), image.put()), want);
        return image;
    }
    void need_encoder() {
        if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    }
};

// Pixel (x, y) of a test picture: its coordinates in red and green.
uint32_t coded(int x, int y) {
    return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8;
}
std::vector<uint32_t> coded_picture(int w, int h) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * size_t(w) + size_t(x)] = coded(x, y);
    return p;
}

TEST_F(FileImageTest, PicturesAreIdentifiedFromTheHeaderBeyondTheDecodeCap) {
    need_encoder();
    // 6000 x 4000 is 24 megapixels: above the 16-megapixel decode cap.
    auto jpg = make_picture("-size 6000x4000 xc:'#3060C0' -quality 50", "jpg");
    ASSERT_TRUE(jpg);
    auto image = open(put_unit_file("big.jpg", *jpg));
    ASSERT_TRUE(image);
    ImageInfo info{};
    ASSERT_EQ(image->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.RawDataFormat, ImageFormatJPEG);
    EXPECT_EQ(info.Width, 6000u);
    EXPECT_EQ(info.Height, 4000u);

    // Drawing and thumbnails decode it reduced; pushing it whole is refused.
    EXPECT_TRUE(near(draw(image.get(), 64, 48).at(30, 20), 0x3060C0, 12));
    ComPtr<IImage> thumb;
    ASSERT_EQ(image->GetThumbnail(99, 97, thumb.put()), S_OK);
    ASSERT_EQ(thumb->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.Width, 99u);
    EXPECT_EQ(info.Height, 97u);
    EXPECT_TRUE(near(draw(thumb.get(), 99, 97).at(50, 50), 0x3060C0, 12));
    auto sink = ce::com::make<RecordingSink>();
    EXPECT_TRUE(FAILED(image->PushIntoSink(sink.get())));
    EXPECT_EQ(sink->rows, 0u);
}

TEST_F(FileImageTest, MissingAndForeignFilesFail) {
    ComPtr<IImage> image;
    EXPECT_EQ(factory()->CreateImageFromFile(u"\\none.jpg", image.put()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(image);
    open(put_unit_file("text.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}), E_FAIL);
    EXPECT_EQ(factory()->CreateImageFromFile(nullptr, image.put()), E_INVALIDARG);
}

TEST_F(FileImageTest, ThumbnailsAverageThePixelsTheyCover) {
    // 8 x 4: the left half red, the right half blue; the bottom row of the right half green.
    std::vector<uint32_t> p(32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p[size_t(y * 8 + x)] = x < 4 ? 0xFFFF0000u : (y == 3 ? 0xFF00FF00u : 0xFF0000FFu);
    auto bitmap = bitmap_of(8, 4, p);
    ComPtr<IImage> thumb;
    ASSERT_EQ(bitmap.as<IImage>()->GetThumbnail(2, 1, thumb.put()), S_OK);
    auto img = draw(thumb.get(), 2, 1);
    EXPECT_EQ(img.at(0, 0), 0xFF0000u);
    EXPECT_TRUE(near(img.at(1, 0), 0x0040BF, 1)) << std::hex << img.at(1, 0);
    EXPECT_EQ(bitmap.as<IImage>()->GetThumbnail(0, 4, thumb.put()), E_INVALIDARG);
}

TEST_F(FileImageTest, PushIntoSinkHandsOverEveryRow) {
    auto bitmap = bitmap_of(5, 150, coded_picture(5, 150));
    auto sink = ce::com::make<RecordingSink>();
    ASSERT_EQ(bitmap.as<IImage>()->PushIntoSink(sink.get()), S_OK);
    EXPECT_EQ(sink->begun.Width, 5u);
    EXPECT_EQ(sink->begun.Height, 150u);
    EXPECT_EQ(sink->rows, 150u);
    EXPECT_TRUE(sink->ended);
    EXPECT_EQ(sink->end_status, S_OK);
}

// The installed encoder whose MIME type is exactly `mime`, as the viewer looks it up.
std::optional<CLSID> encoder_for(const std::u16string& mime) {
    UINT count = 0;
    ImageCodecInfo* codecs = nullptr;
    EXPECT_EQ(factory()->GetInstalledEncoders(&count, &codecs), S_OK);
    std::optional<CLSID> found;
    for (UINT i = 0; i < count; ++i) {
        EXPECT_TRUE(codecs[i].Flags & ImageCodecFlagsEncoder);
        if (codecs[i].MimeType == mime) found = codecs[i].Clsid;
    }
    CoTaskMemFree(codecs);
    return found;
}

TEST_F(FileImageTest, TheBmpEncoderWritesA24BitFileOfThePushedPicture) {
    auto clsid = encoder_for(u"image/bmp");
    ASSERT_TRUE(clsid);
    EXPECT_FALSE(encoder_for(u"image/BMP")) << "the MIME type is matched exactly";

    // 99 x 97, as thumbnails are cached: rows of 297 bytes padded to 300.
    auto bitmap = bitmap_of(99, 97, coded_picture(99, 97));
    ComPtr<IImageEncoder> encoder;
    ASSERT_EQ(factory()->CreateImageEncoderToFile(&*clsid, u"\\thumb0", encoder.put()), S_OK);
    ComPtr<IImageSink> sink;
    ASSERT_EQ(encoder->GetEncodeSink(sink.put()), S_OK);
    ASSERT_EQ(bitmap.as<IImage>()->PushIntoSink(sink.get()), S_OK);
    sink.reset();
    encoder.reset();

    std::ifstream in(ce::runtime::root_dir() / "thumb0", std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 54u + 300u * 97u);
    EXPECT_EQ(file[28], 24) << "bits per pixel";
    auto decoded = ce::gdi::decode_bmp(file);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 99);
    ASSERT_EQ(decoded->height, 97);
    for (int y : {0, 48, 96})
        for (int x : {0, 50, 98})
            EXPECT_EQ(decoded->at(x, y), coded(x, y) & 0xFFFFFF) << x << "," << y;

    // And it reads back as a file image.
    auto image = open(u"\\thumb0");
    ASSERT_TRUE(image);
    EXPECT_EQ(draw(image.get(), 99, 97).at(98, 96), coded(98, 96) & 0xFFFFFF);
}

TEST_F(FileImageTest, EncoderRefusals) {
    ComPtr<IImageEncoder> encoder;
    const CLSID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(factory()->CreateImageEncoderToFile(&unknown, u"\\x.bmp", encoder.put()),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(factory()->CreateImageEncoderToFile(&CLSID_BmpEncoder, u"\\half.bmp", encoder.put()),
              S_OK);
    ComPtr<IImageSink> sink;
    ASSERT_EQ(encoder->GetEncodeSink(sink.put()), S_OK);
    // A picture that ends without all its rows, or with a failure, writes nothing.
    ImageInfo info{};
    info.Width = 4;
    info.Height = 4;
    ASSERT_EQ(sink->BeginSink(&info, nullptr), S_OK);
    auto rows = coded_picture(4, 2);
    BitmapData data{4, 2, 16, PixelFormat32bppARGB, rows.data(), 0};
    RECT top{0, 0, 4, 2};
    ASSERT_EQ(sink->PushPixelData(&top, &data, TRUE), S_OK);
    RECT outside{0, 3, 4, 5};
    EXPECT_EQ(sink->PushPixelData(&outside, &data, TRUE), E_INVALIDARG);
    EXPECT_TRUE(FAILED(sink->EndSink(S_OK)));
    EXPECT_FALSE(std::filesystem::exists(ce::runtime::root_dir() / "half.bmp"));
    EXPECT_EQ(encoder->GetEncodeSink(sink.put()), E_UNEXPECTED) << "one picture per encoder";
}

TEST_F(FileImageTest, IconMaskAndAlphaMakeTransparency) {
    need_encoder();
    // A red square on transparency, written as an 8-bit (masked) and a 32-bit icon.
    const std::string args = "-size 16x16 xc:none -fill '#FF0000' -draw 'rectangle 4,4 11,11'";
    for (const char* depth : {"-type PaletteAlpha -colors 4", "-depth 8 -type TrueColorAlpha"}) {
        auto ico = make_picture(args + " " + depth, "ico");
        ASSERT_TRUE(ico) << depth;
        auto d = decode(*ico);
        ASSERT_EQ(d.hr, S_OK) << depth;
        EXPECT_EQ(d.info.RawDataFormat, ImageFormatIcon);
        auto img = draw(d.bitmap.get(), 16, 16, 0x00FF00);
        EXPECT_EQ(img.at(8, 8), 0xFF0000u) << depth;
        EXPECT_EQ(img.at(1, 1), 0x00FF00u) << depth << ": transparent corners";
    }
}

TEST_F(FileImageTest, IconsOf256PixelsHoldAPng) {
    need_encoder();
    auto ico = make_picture("-size 256x256 xc:'#2040FF'", "ico");
    ASSERT_TRUE(ico);
    ASSERT_EQ(std::memcmp(ico->data() + 22, "\x89PNG", 4), 0) << "ImageMagick wrote a PNG entry";
    auto d = decode(*ico);
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_EQ(d.info.Width, 256u);
    EXPECT_EQ(draw(d.bitmap.get(), 8, 8).at(4, 4), 0x2040FFu);
    // An entry pointing past the file leaves no picture.
    Bytes bad = *ico;
    bad[18] = 0xFF;
    EXPECT_EQ(decode(bad).hr, E_FAIL);
}

TEST_F(FileImageTest, DrawComputesOnlyTheVisiblePartOfAHugeDestination) {
    // 1000 x 1000 at 800 % is an 8000 x 8000 destination (64 megapixels, above what one
    // draw may compute) of which a 64 x 48 DC shows a part, panned by (-800, -400).
    auto bitmap = bitmap_of(1000, 1000, coded_picture(1000, 1000));
    auto image = bitmap.as<IImage>();
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -48, 1, 32, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    RECT zoomed{-800, -400, -800 + 8000, -400 + 8000};
    ASSERT_EQ(image->Draw(dc, &zoomed, nullptr), S_OK);
    auto img = ce::gdi::dc_image(dc);
    ASSERT_TRUE(img);
    // DC pixel (x, y) is destination (x + 800, y + 400), picture pixel (100 + x / 8, 50 + y / 8).
    for (int y : {0, 7, 8, 47})
        for (int x : {0, 7, 8, 63})
            EXPECT_EQ(img->at(x, y), coded(100 + x / 8, 50 + y / 8) & 0xFFFFFF) << x << "," << y;
    // A destination wholly outside the DC draws nothing and succeeds.
    RECT away{1000, 1000, 2000, 2000};
    EXPECT_EQ(image->Draw(dc, &away, nullptr), S_OK);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
}

}  // namespace
}  // namespace imaging_test
