// The viewer's pixel callbacks: colour conversions, where YUV 4:2:0 chroma lands, and
// writes outside the picture refused.
#include <gtest/gtest.h>

#include <vector>

#include "PixelOutput.h"

namespace leafshow {
namespace {

TEST(ColourConversion, Rgb565AndYcbcr) {
    struct Case {
        int v0, v1, v2, kind;
        uint16_t want;
    };
    for (auto c : {Case{255, 0, 0, TCC_SAMPLE_RGB, 0xF800}, Case{0, 255, 0, TCC_SAMPLE_RGB, 0x07E0},
                   Case{0, 0, 255, TCC_SAMPLE_RGB, 0x001F},
                   Case{128, 128, 128, TCC_SAMPLE_YCBCR, rgb565(128, 128, 128)},
                   Case{76, 85, 255, TCC_SAMPLE_YCBCR, rgb565(254, 0, 0)},  // JFIF red
                   Case{255, 255, 255, 7, 0}})                              // unknown kind: black
        EXPECT_EQ(sample_to_rgb565(c.v0, c.v1, c.v2, c.kind), c.want)
            << c.v0 << " " << c.v1 << " " << c.v2 << " kind " << c.kind;
}

TEST(ColourConversion, GreyStaysGreyInYuv) {
    for (int level : {0, 1, 127, 128, 200, 255})
        for (bool truncate : {false, true}) {
            Yuv c = rgb_to_yuv(level, level, level, truncate);
            EXPECT_NEAR(c.y, level, 1) << level;
            EXPECT_EQ(c.cb, 128) << level;
            EXPECT_EQ(c.cr, 128) << level;
        }
    Yuv red = rgb_to_yuv(255, 0, 0, false);
    EXPECT_EQ(red.y, 76);
    EXPECT_EQ(red.cb, 84) << "the shift rounds down";
    EXPECT_EQ(red.cr, 255);
    Yuv blue = rgb_to_yuv(0, 0, 255, true);
    EXPECT_EQ(blue.cb, 255);
    EXPECT_LT(blue.cr, 128);
}

TEST(PixelCallbacks, Yuv420ChromaGoesToItsQuarterPlanes) {
    // 4 x 2: Y 8 bytes, U 2, V 2.
    std::vector<uint8_t> frame(12, 0xEE);
    PixelTarget t{frame.data(), 4, 2};
    // The BMP and PNG callback takes chroma at odd column and row.
    PutPixelYuv420(&t, 10, 20, 30, 5, 1, 1, TCC_SAMPLE_YCBCR);
    PutPixelYuv420(&t, 11, 21, 31, 2, 2, 0, TCC_SAMPLE_YCBCR);  // Y only
    EXPECT_EQ(frame[5], 10);
    EXPECT_EQ(frame[2], 11);
    EXPECT_EQ(frame[8], 20);
    EXPECT_EQ(frame[10], 30);
    EXPECT_EQ(frame[9], 0xEE);
    // The JPEG rows callback takes it at even column and row.
    TCC_JPEG_SAMPLE row[2] = {{40, 50, 60, 2, 2, 0}, {41, 51, 61, 3, 3, 0}};
    PutJpegRowsYuv420(&t, row, 2, TCC_SAMPLE_YCBCR);
    EXPECT_EQ(frame[2], 40);
    EXPECT_EQ(frame[3], 41);
    EXPECT_EQ(frame[9], 50);
    EXPECT_EQ(frame[11], 60);
}

TEST(PixelCallbacks, WritesOutsideThePictureAreRefused) {
    std::vector<uint16_t> rgb(4, 0x1234);
    PixelTarget small{rgb.data(), 2, 2};
    PutPixelRgb565(&small, 255, 255, 255, 4, 0, 2, TCC_SAMPLE_RGB);
    PutPixelRgb565(&small, 255, 255, 255, 3, 1, 1, TCC_SAMPLE_RGB);
    EXPECT_EQ(rgb, (std::vector<uint16_t>{0x1234, 0x1234, 0x1234, 0xFFFF}));
    std::vector<uint32_t> argb(4, 0);
    PixelTarget wide{argb.data(), 2, 2};
    PutPixelArgb32(&wide, 1, 2, 3, 9, 0, 0, TCC_SAMPLE_RGB);
    PutPixelArgb32(&wide, 1, 2, 3, 1, 1, 0, TCC_SAMPLE_RGB);
    PutPixelArgb32(&wide, 9, 9, 9, 2, 0, 1, TCC_SAMPLE_YCBCR);  // only RGB is stored
    EXPECT_EQ(argb, (std::vector<uint32_t>{0, 0x010203, 0, 0}));
    std::vector<uint8_t> frame(6, 0);  // 2 x 2
    PixelTarget yuv{frame.data(), 2, 2};
    PutPixelYuv420(&yuv, 1, 2, 3, 7, 1, 3, TCC_SAMPLE_YCBCR);
    EXPECT_EQ(frame, std::vector<uint8_t>(6, 0));
}

}  // namespace
}  // namespace leafshow
