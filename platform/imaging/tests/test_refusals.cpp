// Pictures that are cut short, damaged or declare absurd sizes are refused with a failure
// HRESULT; nothing is read past the data and no huge buffer is allocated.
#include <gtest/gtest.h>

#include <algorithm>

#include "picture_files.h"

namespace imaging_test {
namespace {

class Refusals : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        if (!have_encoder()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    }
    void TearDown() override { CoUninitialize(); }
};

struct Source {
    const char* name;
    const char* args;
    const char* ext;
};
const Source kSources[] = {
    {"jpeg", "-size 64x64 plasma:fractal -seed 1 -quality 90", "jpg"},
    {"jpeg_progressive", "-size 64x64 plasma:fractal -seed 1 -interlace JPEG", "jpg"},
    {"png", "-size 64x64 plasma:fractal -seed 1", "png"},
    {"gif", "-size 64x64 plasma:fractal -seed 1", "gif"},
    {"bmp", "-size 64x64 plasma:fractal -seed 1", "bmp3"},
};

TEST_F(Refusals, TruncatedPicturesFail) {
    for (const auto& s : kSources) {
        auto bytes = make_picture(s.args, s.ext);
        ASSERT_TRUE(bytes) << s.name;
        ASSERT_EQ(decode(*bytes).hr, S_OK) << s.name << " whole";
        for (size_t keep :
             {size_t(0), size_t(5), size_t(30), bytes->size() / 2, bytes->size() * 3 / 4}) {
            // An exactly sized copy, so that AddressSanitizer sees any read past its end.
            Bytes cut(bytes->begin(), bytes->begin() + long(keep));
            EXPECT_TRUE(FAILED(decode(cut).hr)) << s.name << " cut to " << keep;
        }
    }
}

TEST_F(Refusals, DamagedDataNeverCrashes) {
    for (const auto& s : kSources) {
        auto bytes = make_picture(s.args, s.ext);
        ASSERT_TRUE(bytes) << s.name;
        for (size_t at = 8; at < bytes->size(); at += bytes->size() / 16) {
            Bytes bad = *bytes;
            for (size_t i = at; i < std::min(bad.size(), at + 8); ++i) bad[i] ^= 0xA5;
            decode(bad);  // either outcome, but cleanly
        }
    }
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put_be(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST_F(Refusals, HugeDeclaredSizesAreIdentifiedButNotDecoded) {
    // PNG: IHDR of 100000 x 100000 with a correct checksum.
    auto png = make_picture("-size 4x4 xc:red", "png24");
    ASSERT_TRUE(png);
    put_be(*png, 16, 100000);
    put_be(*png, 20, 100000);
    put_be(*png, 29, crc32(png->data() + 12, 17));

    // JPEG: the frame header's height and width, 49152 each.
    auto jpg = make_picture("-size 4x4 xc:red", "jpg");
    ASSERT_TRUE(jpg);
    for (size_t i = 2; i + 9 < jpg->size(); ++i)
        if ((*jpg)[i] == 0xFF && ((*jpg)[i + 1] == 0xC0 || (*jpg)[i + 1] == 0xC2)) {
            for (size_t k = 5; k < 9; ++k) (*jpg)[i + k] = k % 2 ? 0xC0 : 0x00;  // 49152
            break;
        }

    // GIF: the logical screen; BMP: the header's width and height.
    auto gif = make_picture("-size 4x4 xc:red", "gif");
    ASSERT_TRUE(gif);
    for (size_t k = 6; k < 10; ++k) (*gif)[k] = 0xFF;
    auto bmp = make_picture("-size 4x4 xc:red", "bmp3");
    ASSERT_TRUE(bmp);
    for (size_t at : {18, 22}) {
        (*bmp)[at] = 0xA0;
        (*bmp)[at + 1] = 0x86;
        (*bmp)[at + 2] = 0x01;  // 100000
        (*bmp)[at + 3] = 0;
    }

    // Each is identified from its header, but its decode is refused before anything is
    // allocated for it.
    for (auto* bytes : {&*png, &*jpg, &*gif, &*bmp}) {
        ComPtr<IImageDecoder> decoder;
        ASSERT_EQ(factory()->CreateImageDecoder(stream_of(*bytes).get(), DecoderInitFlagBuiltIn1st,
                                                decoder.put()),
                  S_OK);
        ImageInfo info{};
        ASSERT_EQ(decoder->GetImageInfo(&info), S_OK);
        EXPECT_GT(uint64_t(info.Width) * info.Height, 16ull << 20);
        auto sink = ce::com::make<RecordingSink>();
        EXPECT_TRUE(FAILED(decoder->BeginDecode(sink.get(), nullptr)));
        EXPECT_EQ(sink->rows, 0u);
        EXPECT_TRUE(sink->ended);
    }
}

TEST_F(Refusals, UnknownContentHasNoDecoder) {
    for (const Bytes& bytes : {Bytes{}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes(4096, 0)}) {
        ComPtr<IImageDecoder> decoder;
        EXPECT_EQ(factory()->CreateImageDecoder(stream_of(bytes).get(), DecoderInitFlagBuiltIn1st,
                                                decoder.put()),
                  E_FAIL);
        EXPECT_FALSE(decoder);
    }
}

}  // namespace
}  // namespace imaging_test
