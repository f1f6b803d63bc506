// Debian's gdk-pixbuf test pictures (package gdk-pixbuf-tests, read where the package put
// them) through the viewer's decoder manager: the reference tests' pixels against their
// .ref.png within RGB565 rounding, the GIF suite's frames and delays, and the damaged
// pictures refused or decoded, never a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "PhotoDecoder.h"
#include "TCPhotoManager.h"
#include "gif_suite_conf.h"
#include "ce/objbase.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace {

namespace fs = std::filesystem;

const fs::path kImages = "/usr/libexec/installed-tests/gdk-pixbuf/test-images";

struct Rgb {
    int r, g, b;
};

// A pixel of a codec decoder's picture.
Rgb pixel(const CTCCSwDecode& d, unsigned x, unsigned y) {
    const size_t i = size_t(y) * d.OutputWidth() + x;
    if (d.IsRgb32()) {
        const uint32_t v = static_cast<const uint32_t*>(d.Bits())[i];
        return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
    }
    const uint16_t v = static_cast<const uint16_t*>(d.Bits())[i];
    return {(v >> 11) << 3, (v >> 5 & 0x3F) << 2, (v & 0x1F) << 3};
}

// Both within RGB565's rounding (and `slack` more).
bool near(Rgb a, Rgb b, int slack) {
    return std::abs(a.r - b.r) <= 7 + slack && std::abs(a.g - b.g) <= 3 + slack &&
           std::abs(a.b - b.b) <= 7 + slack;
}

using gif_suite::Conf;
using gif_suite::read_conf;
using gif_suite::split;

class ViewerPixbuf : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (!fs::is_directory(kImages))
            GTEST_SKIP() << "gdk-pixbuf-tests is not installed (" << kImages << ")";
        manager_ = std::make_unique<CTCPhotoManager>();
    }
    void TearDown() override {
        manager_.reset();
        destroy_shared_renderer();
    }
    // The picture copied into the unit's root and opened there; its CE path.
    std::u16string Place(const fs::path& picture) {
        const fs::path to = ce::runtime::root_dir() / picture.filename();
        fs::copy_file(picture, to, fs::copy_options::overwrite_existing);
        return u"\\" + ce::from_utf8(picture.filename().string());
    }
    // 1 decoded, 0 refused; the codec decoder holding it, when it is one.
    int Decode(const fs::path& picture, int* frames = nullptr) {
        int n = 0;
        const std::u16string name = Place(picture);
        if (!manager_->OpenImage(name.c_str(), 800, 480, 0, &n, 0)) return 0;
        if (frames) *frames = n;
        return manager_->Decode(0, 0) == 1 ? 1 : 0;
    }
    const CTCCSwDecode* Codec() const {
        return dynamic_cast<const CTCCSwDecode*>(manager_->Slot(manager_->CurrentSlot()));
    }
    std::unique_ptr<CTCPhotoManager> manager_;
};

TEST_F(ViewerPixbuf, ReferencePicturesDecodeToTheirReferencePixels) {
    // TGA is no format of the unit. bug696331.png is cut short in its data: the PNG codec
    // ends with an error and the picture is closed (gdk-pixbuf shows the rows it has).
    struct Case {
        const char* file;
        int slack;  // beyond RGB565 rounding: JPEG's own IDCT differences
    } const cases[] = {{"cat.jpg", 4}, {"mandatory-bitmasks.bmp", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Decode(kImages / "reftests" / c.file), 1);
        // The reference, a PNG, through the viewer's PNG decoder: kept aside as pixels.
        const CTCCSwDecode* got = Codec();
        ASSERT_NE(got, nullptr);
        const unsigned w = got->OutputWidth(), h = got->OutputHeight();
        std::vector<Rgb> mine;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) mine.push_back(pixel(*got, x, y));
        manager_->CloseAll();
        ASSERT_EQ(Decode(kImages / "reftests" / (std::string(c.file) + ".ref.png")), 1);
        const CTCCSwDecode* ref = Codec();
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(ref->OutputWidth(), w);
        ASSERT_EQ(ref->OutputHeight(), h);
        int wrong = 0;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (!near(mine[size_t(y) * w + x], pixel(*ref, x, y), c.slack) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        manager_->CloseAll();
    }
    EXPECT_EQ(Decode(kImages / "reftests/bug696331.png"), 0);
    EXPECT_FALSE(manager_->IsDecoded());
    // The icons go to the imaging decoder, at their reference's size.
    for (const char* icon : {"squares.ico", "bug785447.ico"}) {
        SCOPED_TRACE(icon);
        ASSERT_EQ(Decode(kImages / "reftests" / icon), 1);
        EXPECT_EQ(manager_->GetDecoderType(), DECODER_WINCE_OTHER);
        int w = 0, h = 0;
        manager_->GetImageSize(&w, &h);
        EXPECT_GT(w, 0);
        EXPECT_EQ(w, h);
        manager_->CloseAll();
    }
}

TEST_F(ViewerPixbuf, TheGifSuitesFramesAndDelaysThroughTheGifDecoder) {
    const fs::path suite = kImages / "gif-test-suite";
    std::ifstream tests(suite / "TESTS");
    int checked = 0;
    for (std::string name; std::getline(tests, name);) {
        if (name.empty() || name[0] == '#' || name == "max-codes") continue;
        Conf conf = read_conf(suite / (name + ".conf"));
        const auto& config = conf["config"];
        const auto frames = split(config.count("frames") ? config.at("frames") : "");
        const unsigned w = unsigned(std::stoul(config.at("width")));
        const unsigned h = unsigned(std::stoul(config.at("height")));
        // The codec decodes at an even size by nearest pixel, so only even pictures are
        // compared one to one, and only small ones.
        if (frames.empty() || w % 2 || h % 2 || size_t(w) * h > 1u << 20) continue;
        SCOPED_TRACE(name);
        int count = 0;
        ASSERT_EQ(Decode(suite / config.at("input"), &count), 1);
        ASSERT_EQ(manager_->GetDecoderType(), DECODER_TCC_GIF);
        EXPECT_EQ(count, int(frames.size()));
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i > 0) {
                ASSERT_EQ(manager_->Decode(int(i), 0), 1) << "frame " << i;
            }
            auto& frame = conf[frames[i]];
            const int delay = frame.count("delay") ? std::stoi(frame["delay"]) : 0;
            EXPECT_EQ(manager_->GetFrameDelay(), DWORD(delay) * 10) << "frame " << i;
            std::ifstream in(suite / frame["pixels"], std::ios::binary);
            std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(in)), {});
            ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
            const CTCCSwDecode* d = Codec();
            ASSERT_NE(d, nullptr);
            int wrong = 0;
            for (unsigned p = 0; p < w * h; ++p) {
                const uint8_t* px = &rgba[size_t(p) * 4];
                if (px[3] == 0) continue;  // transparent: whatever the codec leaves there
                if (!near(pixel(*d, p % w, p / w), {px[0], px[1], px[2]}, 0) && wrong++ < 3)
                    ADD_FAILURE() << "frame " << i << " pixel " << p % w << "," << p / w;
            }
        }
        manager_->CloseAll();
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST_F(ViewerPixbuf, DamagedPicturesAreRefusedOrDecodedNeverACrash) {
    int seen = 0;
    for (const char* folder : {"fail", "randomly-modified"})
        for (const auto& entry : fs::directory_iterator(kImages / folder)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            Decode(entry.path());
            // A GIF goes on to its next frame; a damaged one fails there or shows it.
            if (manager_->GetDecoderType() == DECODER_TCC_GIF) manager_->Decode(1, 0);
            manager_->CloseAll();
            EXPECT_FALSE(manager_->IsDecoded());
            fs::remove(ce::runtime::root_dir() / entry.path().filename());
            ++seen;
        }
    EXPECT_GT(seen, 50);
}

}  // namespace
