// A program that takes the JPEG, GIF and TIFF decoders as ImagingCodecs.dll: none of their
// libraries is in the process until it first opens such a picture, which then decodes as
// in a program that links them.
#include <gtest/gtest.h>

#include "ce/testing.h"
#include "picture_files.h"

namespace imaging_test {
namespace {

TEST(DeferredCodecs, LoadAtTheFirstSuchPictureAndDecodeAsWhenLinked) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    const std::string halves = "-size 16x8 xc:'#FF0000' -fill '#0000FF' -draw 'rectangle 8,0 15,7'";
    for (const char* library : {"libImagingCodecs.so", "libjpeg", "libgif", "libtiff"})
        EXPECT_FALSE(ce::testing::library_mapped(library)) << library << " is there at the start";

    auto png = make_picture(halves, "png24");
    ASSERT_TRUE(png);
    ASSERT_EQ(decode(*png).hr, S_OK);
    EXPECT_FALSE(ce::testing::library_mapped("libImagingCodecs.so")) << "loaded for a PNG";

    const struct {
        const char* ext;
        int tolerance;
    } formats[] = {{"jpg", 40}, {"gif", 0}, {"tif", 0}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.ext);
        auto bytes = make_picture(halves + " -alpha off", f.ext);
        ASSERT_TRUE(bytes);
        auto d = decode(*bytes);
        ASSERT_EQ(d.hr, S_OK);
        auto img = draw(d.bitmap.get(), 16, 8);
        EXPECT_TRUE(near(img.at(2, 4), 0xFF0000, f.tolerance)) << std::hex << img.at(2, 4);
        EXPECT_TRUE(near(img.at(13, 4), 0x0000FF, f.tolerance)) << std::hex << img.at(13, 4);
    }
    EXPECT_TRUE(ce::testing::library_mapped("libImagingCodecs.so"));
    CoUninitialize();
}

}  // namespace
}  // namespace imaging_test
