// Debian's gdk-pixbuf test pictures (package gdk-pixbuf-tests), read where the package put
// them: each reference test's picture against its .ref.png, and the damaged pictures
// refused or decoded, never a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "ce/soc_codec.h"
#include "gif_suite_conf.h"
#include "picture_files.h"

namespace imaging_test {
namespace {

namespace fs = std::filesystem;
using gif_suite::Conf;
using gif_suite::read_conf;
using gif_suite::split;

const fs::path kImages = "/usr/libexec/installed-tests/gdk-pixbuf/test-images";

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PixbufSuite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        if (!fs::is_directory(kImages))
            GTEST_SKIP() << "gdk-pixbuf-tests is not installed (" << kImages << ")";
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(PixbufSuite, ReferenceTestsMatchTheirReferencePictures) {
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(kImages / "reftests")) {
        const fs::path picture = entry.path();
        if (!entry.is_regular_file() || picture.string().ends_with(".ref.png")) continue;
        // TGA is no format of the unit's imaging API; a PNG cut short in its data (bug696331)
        // is refused here, where gdk-pixbuf shows the rows it has.
        if (picture.extension() == ".tga" || picture.filename() == "bug696331.png") continue;
        fs::path reference = picture.string() + ".ref.png";
        if (!fs::exists(reference)) continue;
        SCOPED_TRACE(picture.filename().string());
        auto got = decode(read_bytes(picture));
        auto want = decode(read_bytes(reference));
        ASSERT_EQ(want.hr, S_OK);
        ASSERT_EQ(got.hr, S_OK);
        ASSERT_EQ(got.info.Width, want.info.Width);
        ASSERT_EQ(got.info.Height, want.info.Height);
        // Over a grey background, so that transparency must match too.
        const int w = int(got.info.Width), h = int(got.info.Height);
        auto a = draw(got.bitmap.get(), w, h, 0x808080);
        auto b = draw(want.bitmap.get(), w, h, 0x808080);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!near(a.at(x, y), b.at(x, y), 2) && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << std::hex << " got " << a.at(x, y) << " want "
                                  << b.at(x, y);
        ++compared;
    }
    EXPECT_GE(compared, 4) << "the png, jpg, bmp and ico reference tests";
}

TEST_F(PixbufSuite, DamagedPicturesAreRefusedOrDecodedCleanly) {
    for (const char* folder : {"fail", "randomly-modified"}) {
        for (const auto& entry : fs::directory_iterator(kImages / folder)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            auto d = decode(read_bytes(entry.path()));
            if (SUCCEEDED(d.hr)) {
                EXPECT_GT(d.info.Width, 0u);
                draw(d.bitmap.get(), 16, 16);
            }
        }
    }
}

// The frame delays (hundredths of a second) the SoC codec reports for the file, in order.
std::vector<int> codec_delays(const fs::path& gif, unsigned w, unsigned h, size_t frames) {
    std::vector<int> delays;
    FILE* file = std::fopen(gif.c_str(), "rb");
    if (!file) return delays;
    std::vector<unsigned char> memory(TCCXXX_GIF_GetMemSize(int(w), int(h), TCC_GIF_OUT_RGB565));
    TCC_GIF_INIT init{file,   std::fread,         std::fseek,    int(w),
                      int(h), TCC_GIF_OUT_RGB565, memory.data(), unsigned(memory.size())};
    TCC_GIF_INFO info{};
    if (TCC_GIF_CONTEXT* ctx = TCCXXX_GIF_Init(&init, &info)) {
        std::vector<uint16_t> out(size_t(w) * h);
        void* bits = out.data();
        int frame[9];
        for (size_t i = 0; i < frames && TCCXXX_GIF_Decode(ctx, &bits, frame) >= 0; ++i)
            delays.push_back(frame[5]);
        TCCXXX_GIF_Release(ctx);
    }
    std::fclose(file);
    return delays;
}

TEST_F(PixbufSuite, GifTestSuiteFramesAndDelays) {
    const fs::path suite = kImages / "gif-test-suite";
    std::ifstream tests(suite / "TESTS");
    std::string name;
    int checked = 0;
    while (std::getline(tests, name)) {
        if (name.empty() || name[0] == '#') continue;  // the cases the suite leaves out
        // giflib stops at a code once its table is full and no clear code came (a deferred
        // clear); gdk-pixbuf's own reader goes on. Such a picture is refused here.
        if (name == "max-codes") {
            EXPECT_TRUE(FAILED(decode(read_bytes(suite / "max-codes.gif")).hr));
            continue;
        }
        SCOPED_TRACE(name);
        Conf conf = read_conf(suite / (name + ".conf"));
        const auto& config = conf["config"];
        const fs::path gif = suite / config.at("input");
        const unsigned w = unsigned(std::stoul(config.at("width")));
        const unsigned h = unsigned(std::stoul(config.at("height")));
        const auto frames = split(config.at("frames"));
        Bytes bytes = read_bytes(gif);
        if (frames.empty()) {
            // Two pictures that gdk-pixbuf shows no frame of are drawn here: colour indices
            // beyond the colour map are left transparent (invalid-colors), and the image
            // after a plain-text extension is shown (plain-text).
            if (name != "invalid-colors" && name != "plain-text") {
                EXPECT_TRUE(FAILED(decode(bytes).hr)) << "a GIF without frames is refused";
            }
            continue;
        }
        std::vector<int> want_delays;
        for (size_t i = 0; i < frames.size(); ++i) {
            auto& frame = conf[frames[i]];
            want_delays.push_back(frame.count("delay") ? std::stoi(frame["delay"]) : 0);
            auto d = decode(bytes, UINT(i));
            ASSERT_EQ(d.hr, S_OK) << "frame " << i;
            ASSERT_EQ(d.info.Width, w);
            ASSERT_EQ(d.info.Height, h);
            Bytes rgba = read_bytes(suite / frame["pixels"]);
            ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
            // At most 4096 columns and rows are compared (max-width is 65535 wide), one to one.
            const unsigned cw = std::min(w, 4096u), ch = std::min(h, 4096u);
            RECT part{0, 0, LONG(cw), LONG(ch)};
            auto img = draw(d.bitmap.as<IImage>().get(), int(cw), int(ch), 0x808080, &part);
            ASSERT_EQ(img.width, int(cw));
            int wrong = 0;
            for (unsigned p = 0; p < w * h; ++p) {
                if (p % w >= cw || p / w >= ch) continue;
                const uint8_t* px = &rgba[size_t(p) * 4];
                uint32_t want = px[3] == 0 ? 0x808080u : uint32_t(px[0]) << 16 | px[1] << 8 | px[2];
                uint32_t got = img.at(int(p % w), int(p / w));
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "frame " << i << " pixel " << p % w << "," << p / w << std::hex
                                  << " got " << got << " want " << want;
            }
        }
        EXPECT_EQ(codec_delays(gif, w, h, frames.size()), want_delays);
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace imaging_test
