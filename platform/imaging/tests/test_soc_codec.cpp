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

// RGB565 output of the JPEG and PNG decodes; the callbacks reach it through the pointer
// their decode hands them.
std::vector<uint16_t> g_out;

uint16_t rgb565(int r, int g, int b) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
void put_rgb_rows(void* bits, const TCC_JPEG_SAMPLE* s, int n, int kind) {
    ASSERT_EQ(bits, g_out.data());
    if (kind == TCC_SAMPLE_YCBCR) return TCCXXX_JPEGDEC_ConvertSamples(s, n, bits);
    for (int i = 0; i < n; ++i) g_out.at(s[i].index) = rgb565(s[i].v0, s[i].v1, s[i].v2);
}

bool near565(uint16_t a, uint16_t b, int tolerance) {
    auto expand = [](uint16_t p) {
        return uint32_t((p >> 11) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3);
    };
    return near(expand(a), expand(b), tolerance);
}

void put_user_pixel(void* user, int r, int g, int b, unsigned index, unsigned, unsigned, int kind);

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
        TCC_PNG_DECODE dec{instance.data(), heap.data(), 0, put_user_pixel, &g_out};
        int rc;
        do rc = TCCXXX_PNG_Decode(PD_DEC_DECODE, &dec, nullptr);
        while (rc > 0);
        return rc;
    }

    // The BMP steps of the viewer's decoder into `out`, through the record's user pointer.
    int decode_bmp(const Bytes& bytes, int w, int h, std::vector<uint16_t>& out) {
        out.assign(size_t(w) * h, 0);
        TCC_BMP_CONTEXT* ctx = TCCXXX_BMP_Init(open_bytes(bytes), std::fread, h, w);
        if (!ctx) return -100;
        ctx->user = &out;
        std::vector<unsigned char> work(size_t(ctx->line_width) * 8);
        int rc;
        do rc = TCCXXX_BMP_Decode(ctx, std::fseek, put_user_pixel, work.data());
        while (rc > 0);
        TCCXXX_BMP_Release(ctx);
        return rc;
    }

    std::filesystem::path path_;
    FILE* file_ = nullptr;
};

void put_user_pixel(void* user, int r, int g, int b, unsigned index, unsigned, unsigned, int kind) {
    ASSERT_EQ(kind, TCC_SAMPLE_RGB);
    static_cast<std::vector<uint16_t>*>(user)->at(index) = rgb565(r, g, b);
}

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

TEST_F(SocCodec, BmpOfEveryDepthDecodesToTheOutputSize) {
    struct Case {
        const char* args;
        int w, h;
    };
    const std::string halves = kHalves;
    for (auto c :
         {Case{" -type TrueColor", 64, 32}, Case{" -type TrueColor", 102, 52},
          Case{" -type Palette -colors 2", 16, 8}, Case{" -type Palette", 32, 16},
          Case{" -type Palette -compress RLE", 64, 32}, Case{" -define bmp:subtype=RGB565", 20, 10},
          Case{" -alpha set -define bmp:format=bmp4", 64, 32}}) {
        auto bmp = make_picture(halves + c.args, "bmp");
        ASSERT_TRUE(bmp) << c.args;
        std::vector<uint16_t> out;
        ASSERT_EQ(decode_bmp(*bmp, c.w, c.h, out), 0) << c.args;
        for (int y : {0, c.h - 1}) {
            EXPECT_EQ(out[size_t(y * c.w)], rgb565(255, 0, 0)) << c.args;
            EXPECT_EQ(out[size_t(y * c.w + c.w - 1)], rgb565(0, 0, 255)) << c.args;
        }
    }
}

TEST_F(SocCodec, TwoBmpDecodesWriteIntoTheirOwnPictures) {
    auto red = make_picture("-size 8x8 xc:'#FF0000' -type TrueColor", "bmp3");
    auto blue = make_picture("-size 8x8 xc:'#0000FF' -type TrueColor", "bmp3");
    ASSERT_TRUE(red && blue);
    std::vector<uint16_t> a(64), b(64);
    FILE* fa = open_bytes(*red);
    TCC_BMP_CONTEXT* ca = TCCXXX_BMP_Init(fa, std::fread, 8, 8);
    ASSERT_TRUE(ca);
    FILE* w = std::fopen(path_.c_str(), "wb");  // the file is read whole at Init
    std::fwrite(blue->data(), 1, blue->size(), w);
    std::fclose(w);
    FILE* fb = std::fopen(path_.c_str(), "rb");
    TCC_BMP_CONTEXT* cb = TCCXXX_BMP_Init(fb, std::fread, 8, 8);
    ASSERT_TRUE(cb);
    ca->user = &a;
    cb->user = &b;
    std::vector<unsigned char> work(64);
    // Interleaved steps, as two threads would run them.
    int ra, rb;
    do {
        ra = TCCXXX_BMP_Decode(ca, std::fseek, put_user_pixel, work.data());
        rb = TCCXXX_BMP_Decode(cb, std::fseek, put_user_pixel, work.data());
    } while (ra > 0 || rb > 0);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(a[27], rgb565(255, 0, 0));
    EXPECT_EQ(b[27], rgb565(0, 0, 255));
    TCCXXX_BMP_Release(ca);
    TCCXXX_BMP_Release(cb);
    std::fclose(fb);
}

TEST_F(SocCodec, BmpRefusals) {
    auto bmp = make_picture("-size 16x16 -seed 3 plasma:fractal", "bmp3");
    ASSERT_TRUE(bmp);
    std::vector<uint16_t> out;
    Bytes cut(bmp->begin(), bmp->begin() + long(bmp->size() / 2));
    EXPECT_LT(decode_bmp(cut, 16, 16, out), 0);
    EXPECT_EQ(decode_bmp(Bytes(60, 0x42), 16, 16, out), -100);
    EXPECT_EQ(decode_bmp(*bmp, 0, 16, out), -100);
    EXPECT_EQ(decode_bmp(*bmp, 16, 20000, out), -100);
}

TEST_F(SocCodec, GifFramesComeInTurnWithTheirDelays) {
    // Frame 0 red (delay 50), frame 1 a blue 4 x 4 over it (delay 20), frame 2 green.
    auto gif = make_picture(
        "-dispose none -delay 50 -size 8x8 xc:'#FF0000' -delay 20 -page +4+4 -size 4x4 "
        "xc:'#0000FF' -delay 7 -page +0+0 -size 8x8 xc:'#00FF00'",
        "gif");
    ASSERT_TRUE(gif);
    const int w = 16, h = 16;  // doubled by nearest pixel
    unsigned memory_size = TCCXXX_GIF_GetMemSize(w, h, TCC_GIF_OUT_RGB565);
    ASSERT_GT(memory_size, 0u);
    std::vector<unsigned char> memory(memory_size);
    TCC_GIF_INIT init{open_bytes(*gif),   std::fread,    std::fseek, w, h,
                      TCC_GIF_OUT_RGB565, memory.data(), memory_size};
    TCC_GIF_INFO info{};
    TCC_GIF_CONTEXT* ctx = TCCXXX_GIF_Init(&init, &info);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(info.image_width, 8u);
    EXPECT_EQ(info.frame_count, 3u);
    std::vector<uint16_t> out(size_t(w) * h);
    void* bits = out.data();
    struct Want {
        int delay;
        uint16_t corner, centre_right;
    };
    const Want want[] = {{50, rgb565(255, 0, 0), rgb565(255, 0, 0)},
                         {20, rgb565(255, 0, 0), rgb565(0, 0, 255)},
                         {7, rgb565(0, 255, 0), rgb565(0, 255, 0)},
                         {50, rgb565(255, 0, 0), rgb565(255, 0, 0)}};  // the first again
    for (int i = 0; i < 4; ++i) {
        int frame_info[9];
        ASSERT_EQ(TCCXXX_GIF_Decode(ctx, &bits, frame_info), i % 3) << i;
        EXPECT_EQ(frame_info[5], want[i].delay) << i;
        EXPECT_EQ(out[0], want[i].corner) << i;
        EXPECT_EQ(out[size_t(12 * w + 12)], want[i].centre_right) << i;
    }
    TCCXXX_GIF_Release(ctx);
}

TEST_F(SocCodec, GifRefusesFramesAboveItsLargestAndForeignFiles) {
    // 2560 x 2400 RGB565 is 12288000 bytes: the largest; one more row is refused.
    EXPECT_GT(TCCXXX_GIF_GetMemSize(2560, 2400, TCC_GIF_OUT_RGB565), 0u);
    EXPECT_EQ(TCCXXX_GIF_GetMemSize(2560, 2401, TCC_GIF_OUT_RGB565), 0u);
    EXPECT_EQ(TCCXXX_GIF_GetMemSize(65535, 65535, TCC_GIF_OUT_RGB565), 0u);
    EXPECT_EQ(TCCXXX_GIF_GetMemSize(8, 8, 1), 0u);
    auto png = make_picture("-size 8x8 xc:red", "png");
    ASSERT_TRUE(png);
    std::vector<unsigned char> memory(TCCXXX_GIF_GetMemSize(8, 8, TCC_GIF_OUT_RGB565));
    TCC_GIF_INIT init{
        open_bytes(*png),       std::fread, std::fseek, 8, 8, TCC_GIF_OUT_RGB565, memory.data(),
        unsigned(memory.size())};
    TCC_GIF_INFO info{};
    EXPECT_EQ(TCCXXX_GIF_Init(&init, &info), nullptr);
    init.out_height = 2401 * 2560 / 8;
    EXPECT_EQ(TCCXXX_GIF_Init(&init, &info), nullptr);
}

}  // namespace
}  // namespace imaging_test
