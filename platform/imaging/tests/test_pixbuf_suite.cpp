// Debian's gdk-pixbuf test pictures (package gdk-pixbuf-tests), read where the package put
// them: each reference test's picture against its .ref.png, and the damaged pictures
// refused or decoded, never a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "picture_files.h"

namespace imaging_test {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace imaging_test
