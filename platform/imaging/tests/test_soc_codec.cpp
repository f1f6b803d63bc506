// The SoC codec library's JPEG and PNG decoders, driven as the viewer's decoders drive
// them: stdio file, output size, callbacks, the decode step until it returns 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ce/soc_codec.h"
#include "picture_files.h"

namespace imaging_test {
namespace {

// RGB565 output of the callbacks, as the viewer keeps it (one process-wide pointer).
std::vector<uint16_t> g_out;

uint16_t rgb565(int r, int g, int b) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
void put_rgb_rows(const TCC_JPEG_SAMPLE* s, int n, int kind) {
    if (kind == TCC_SAMPLE_YCBCR) return TCCXXX_JPEGDEC_ConvertSamples(s, n, g_out.data());
    for (int i = 0; i < n; ++i) g_out.at(s[i].index) = rgb565(s[i].v0, s[i].v1, s[i].v2);
}
void put_pixel(int r, int g, int b, unsigned index, unsigned, unsigned, int kind) {
    ASSERT_EQ(kind, TCC_SAMPLE_RGB);
    g_out.at(index) = rgb565(r, g, b);
}

bool near565(uint16_t a, uint16_t b, int tolerance) {
    auto expand = [](uint16_t p) {
        return uint32_t((p >> 11) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3);
    };
    return near(expand(a), expand(b), tolerance);
}

class SocCodec : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    FILE* open_bytes(const Bytes& bytes) {
        path_ = std::filesystem::temp_directory_path() /
                ("hu-soc-" + std::to_string(::getpid()) + ".bin");
        FILE* w = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), w);
        std::fclose(w);
        file_ = std::fopen(path_.c_str(), "rb");
        return file_;
    }

    // The JPEG steps of the viewer's decoder; the result of the last step.
    int decode_jpeg(const Bytes& bytes, int w, int h, int format) {
        g_out.assign(size_t(w) * h, 0);
        std::vector<unsigned char> resize(std::max(4096, 8 * std::max(w, h)));
        TCC_JPEG_CONTEXT* ctx = nullptr;
        TCC_JPEG_OUTPUT out{};
        int rc = TCCXXX_JPEGDEC_Init2(&ctx, open_bytes(bytes), w, h, resize.data(), &out,
                                      std::fread, std::malloc, std::free);
        if (rc != 0) return rc;
        out.out_format = format;
        std::vector<unsigned char> work(out.Calc_Buf + 4);
        do rc = TCCXXX_JPEGDEC_Decode(ctx, g_out.data(), work.data(), 0, put_rgb_rows);
        while (rc > 0);
        TCCXXX_JPEGDEC_Release(ctx);
        return rc;
    }

    int decode_png(const Bytes& bytes, int w, int h, int* alpha = nullptr) {
        g_out.assign(size_t(w) * h, 0);
        std::vector<unsigned char> instance(TCC_PNG_INSTANCE_SIZE);
        TCC_PNG_INIT init{w, h, instance.data(), open_bytes(bytes), unsigned(bytes.size()), 0, 0};
        if (TCCXXX_PNG_Decode(PD_DEC_INIT, &init, std::fread) == -1) return -1;
        if (alpha) *alpha = init.alpha;
        std::vector<unsigned char> heap(size_t(init.heap_size) * 4);
        TCC_PNG_DECODE dec{instance.data(), heap.data(), 0, put_pixel};
        int rc;
        do rc = TCCXXX_PNG_Decode(PD_DEC_DECODE, &dec, nullptr);
        while (rc > 0);
        return rc;
    }

    std::filesystem::path path_;
    FILE* file_ = nullptr;
};

const char* kHalves = "-size 64x32 xc:'#FF0000' -fill '#0000FF' -draw 'rectangle 32,0 63,31'";

TEST_F(SocCodec, JpegDecodesStraightToTheOutputSize) {
    auto jpg = make_picture(std::string(kHalves) + " -quality 95", "jpg");
    auto progressive = make_picture(std::string(kHalves) + " -interlace JPEG", "jpg");
    ASSERT_TRUE(jpg && progressive);
    struct Case {
        const Bytes* bytes;
        int w, h, format;
    };
    for (auto c : {Case{&*jpg, 64, 32, TCC_JPEG_OUT_RGB}, Case{&*jpg, 16, 8, TCC_JPEG_OUT_RGB},
                   Case{&*jpg, 102, 52, TCC_JPEG_OUT_RGB}, Case{&*jpg, 20, 10, TCC_JPEG_OUT_YCBCR},
                   Case{&*progressive, 32, 16, TCC_JPEG_OUT_RGB}}) {
        ASSERT_EQ(decode_jpeg(*c.bytes, c.w, c.h, c.format), 0) << c.w << "x" << c.h;
        for (int y : {0, c.h / 2, c.h - 1}) {
            EXPECT_TRUE(near565(g_out[size_t(y * c.w + 1)], rgb565(255, 0, 0), 48))
                << c.w << "x" << c.h << " row " << y;
            EXPECT_TRUE(near565(g_out[size_t(y * c.w + c.w - 2)], rgb565(0, 0, 255), 48))
                << c.w << "x" << c.h << " row " << y;
        }
    }
}

TEST_F(SocCodec, JpegThatEndsEarlyOrIsNoJpegFails) {
    auto jpg = make_picture("-size 64x64 -seed 3 plasma:fractal", "jpg");
    ASSERT_TRUE(jpg);
    Bytes cut(jpg->begin(), jpg->begin() + long(jpg->size() / 2));
    EXPECT_LT(decode_jpeg(cut, 64, 64, TCC_JPEG_OUT_RGB), 0);
    EXPECT_LT(decode_jpeg(Bytes(100, 0x55), 64, 64, TCC_JPEG_OUT_RGB), 0);
    EXPECT_LT(decode_jpeg(*jpg, 0, 64, TCC_JPEG_OUT_RGB), 0);
}

TEST_F(SocCodec, PngReportsAlphaAndDecodesToTheOutputSize) {
    auto opaque = make_picture(kHalves, "png24");
    auto alpha =
        make_picture(std::string(kHalves) + " -alpha set -channel A -evaluate set 50%", "png32");
    auto interlaced = make_picture(std::string(kHalves) + " -interlace PNG", "png24");
    auto palette = make_picture(std::string(kHalves) + " -type Palette", "png8");
    ASSERT_TRUE(opaque && alpha && interlaced && palette);
    struct Case {
        const Bytes* bytes;
        int w, h, alpha;
    };
    for (auto c : {Case{&*opaque, 64, 32, 0}, Case{&*alpha, 32, 16, 1},
                   Case{&*interlaced, 16, 8, 0}, Case{&*palette, 64, 32, 0}}) {
        int has_alpha = -1;
        ASSERT_EQ(decode_png(*c.bytes, c.w, c.h, &has_alpha), 0) << c.w;
        EXPECT_EQ(has_alpha, c.alpha) << c.w;
        for (int y : {0, c.h - 1}) {
            EXPECT_EQ(g_out[size_t(y * c.w)], rgb565(255, 0, 0)) << c.w;
            EXPECT_EQ(g_out[size_t(y * c.w + c.w - 1)], rgb565(0, 0, 255)) << c.w;
        }
    }
}

TEST_F(SocCodec, DamagedPngFails) {
    auto png = make_picture("-size 64x64 -seed 3 plasma:fractal", "png24");
    ASSERT_TRUE(png);
    Bytes cut(png->begin(), png->begin() + long(png->size() / 2));
    EXPECT_LT(decode_png(cut, 64, 64), 0);
    EXPECT_EQ(decode_png(Bytes(30, 0), 64, 64), -1);
    Bytes huge = *png;
    for (size_t k = 16; k < 24; ++k) huge[k] = k % 4 == 1 ? 0x10 : 0;  // 1 Mi x 1 Mi
    EXPECT_EQ(decode_png(huge, 64, 64), -1);
}

}  // namespace
}  // namespace imaging_test
