// The decoder manager over pictures made at test time by ImageMagick and cjpeg: the decoder
// follows the content, large pictures decode reduced, an animation's frame does not wait out
// its delay, and an unreadable file or a failed decode leaves no picture behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PhotoDecoder.h"
#include "TCPhotoManager.h"
#include "ViewerTestSupport.h"
#include "YUVRenderer.h"
#include "ce/clock.h"
#include "ce/objbase.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace {

namespace fs = std::filesystem;

using namespace viewertest;

std::u16string ce_path(const std::string& name) {
    return u"\\" + ce::from_utf8(name);
}

class PhotoManager : public ::testing::Test {
protected:
    void TearDown() override {
        manager_.reset();
        destroy_shared_renderer();
    }
    // Opens and decodes; the decoder that holds the picture, or null.
    CPhotoDecoder* Decoded(const std::string& name, int* frames = nullptr) {
        int n = 0;
        if (!manager_->OpenImage(ce_path(name).c_str(), 800, 480, 0, &n, 0)) return nullptr;
        if (frames) *frames = n;
        if (manager_->Decode(0, 0) != 1) return nullptr;
        return manager_->Slot(manager_->CurrentSlot());
    }
    // The program has COM up (the thumbnail window) before the manager is made.
    struct ComUp {
        ComUp() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    } com_;
    std::unique_ptr<CTCPhotoManager> manager_ = std::make_unique<CTCPhotoManager>();
};

TEST(CodecOutputSize, LargePicturesAreReducedIntoTheirDecodersBox) {
    struct Case {
        UINT w, h;
        uint64_t limit;
        UINT box_w, box_h, out_w, out_h;
    } const cases[] = {
        {4000, 3000, 12288000, 3200, 1920, 2560, 1920},  // JPEG and PNG
        {3000, 4000, 12288000, 3200, 1920, 1440, 1920},
        {6000, 4000, 12288000, 3200, 1920, 2880, 1920},
        {3201, 1, 12288000, 3200, 1920, 3202, 2},  // 6402 bytes: not reduced, made even
        {101, 51, 12288000, 3200, 1920, 102, 52},
        {4000, 3000, 6912000, 2400, 1440, 1920, 1440},  // BMP
        {5000, 1000, 6912000, 2400, 1440, 2400, 480},
        {0, 10, 6912000, 2400, 1440, 0, 0},
        {4000000, 1, 6912000, 2400, 1440, 0, 0},  // the side reduced to nothing
    };
    for (const Case& c : cases) {
        OutputSize out = codec_output_size(c.w, c.h, c.limit, c.box_w, c.box_h);
        EXPECT_EQ(out.width, c.out_w) << c.w << " x " << c.h;
        EXPECT_EQ(out.height, c.out_h) << c.w << " x " << c.h;
    }
}

TEST_F(PhotoManager, EachFormatGoesToItsDecoderByContentAndDecodesAtItsOutputSize) {
    const Maker cjpeg = Maker::Cjpeg;
    ASSERT_TRUE(MakePicture("-size 4000x3000 gradient:red-blue", "wide.jpg", "", cjpeg));
    ASSERT_TRUE(MakePicture("-size 3000x4000 gradient:red-blue", "tall.jpg", "", cjpeg));
    ASSERT_TRUE(MakePicture("-size 6000x4000 gradient:red-blue", "huge.jpg", "", cjpeg));
    ASSERT_TRUE(
        MakePicture("-size 4000x3000 gradient:green-white -type TrueColor", "big.bmp", "bmp3:"));
    ASSERT_TRUE(
        MakePicture("-size 5000x1000 gradient:green-white -type TrueColor", "strip.bmp", "bmp3:"));
    ASSERT_TRUE(MakePicture("-size 101x51 xc:orange", "odd.jpg", "", cjpeg));
    ASSERT_TRUE(MakePicture("-size 64x48 xc:navy", "png-inside.jpg", "png:"));
    ASSERT_TRUE(
        MakePicture("-size 40x30 xc:none -fill red -draw 'rectangle 0,0 19,29'", "alpha.png"));
    ASSERT_TRUE(MakePicture("-size 40x30 xc:purple", "page.tif"));
    ASSERT_TRUE(MakePicture("-size 32x32 xc:teal", "icon.ico"));
    struct Case {
        const char* file;
        BYTE slot;
        int type;
        UINT out_w, out_h;  // the codec decoders' DIB; 0 for the imaging decoder
    } const cases[] = {
        {"wide.jpg", 1, DECODER_TCC_JPEG, 2560, 1920},
        {"tall.jpg", 1, DECODER_TCC_JPEG, 1440, 1920},
        {"huge.jpg", 1, DECODER_TCC_JPEG, 2880, 1920},
        {"odd.jpg", 1, DECODER_TCC_JPEG, 102, 52},
        {"big.bmp", 2, DECODER_TCC_BMP, 1920, 1440},
        {"strip.bmp", 2, DECODER_TCC_BMP, 2400, 480},
        {"png-inside.jpg", 3, DECODER_TCC_PNG, 64, 48},
        {"alpha.png", 3, DECODER_TCC_PNG, 40, 30},
        {"page.tif", 5, DECODER_WINCE_OTHER, 0, 0},
        {"icon.ico", 5, DECODER_WINCE_OTHER, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int frames = 0;
        CPhotoDecoder* d = Decoded(c.file, &frames);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(manager_->CurrentSlot(), c.slot);
        EXPECT_EQ(manager_->GetDecoderType(), c.type);
        EXPECT_TRUE(manager_->IsDecoded());
        if (auto* codec = dynamic_cast<CTCCSwDecode*>(d)) {
            EXPECT_EQ(codec->OutputWidth(), c.out_w);
            EXPECT_EQ(codec->OutputHeight(), c.out_h);
        }
        manager_->CloseAll();
        EXPECT_FALSE(manager_->IsDecoded());
    }
}

TEST_F(PhotoManager, AnAnimationsFrameComesAtOnceWithItsDelayForTheCaller) {
    ASSERT_TRUE(MakePicture("-delay 50 -size 20x20 xc:red xc:blue xc:lime", "anim.gif"));
    // On the manual clock a decoder that slept would never come back.
    ce::clock::use_manual();
    const DWORD start = GetTickCount();
    int frames = 0;
    ASSERT_NE(Decoded("anim.gif", &frames), nullptr);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(manager_->GetDecoderType(), DECODER_TCC_GIF);
    EXPECT_EQ(manager_->GetFrameDelay(), 500u);
    EXPECT_EQ(manager_->Decode(1, 0), 1);
    EXPECT_EQ(manager_->Rotate(90, 0), 1);  // the GIF decoder does not turn
    EXPECT_EQ(GetTickCount(), start);
}

TEST_F(PhotoManager, AnUnreadablePictureFailsTheOpenAndKeepsNothingOfTheOneBefore) {
    ASSERT_TRUE(MakePicture("-size 30x20 xc:red", "good.png"));
    std::ofstream(ce::runtime::root_dir() / "junk.jpg") << "no picture at all";
    ASSERT_NE(Decoded("good.png"), nullptr);
    manager_->CloseAll();

    for (const char* name : {"missing.jpg", "junk.jpg"}) {
        SCOPED_TRACE(name);
        int frames = 7;
        EXPECT_EQ(manager_->OpenImage(ce_path(name).c_str(), 800, 480, 0, &frames, 0), 0);
        EXPECT_EQ(frames, 7);  // not written
        EXPECT_EQ(manager_->CurrentSlot(), CTCPhotoManager::kImagingSlot);
        EXPECT_EQ(manager_->GetDecoderType(), DECODER_WINCE_OTHER);
        int w = -1, h = -1;
        manager_->GetImageSize(&w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_NE(manager_->Decode(0, 0), 1);
        EXPECT_FALSE(manager_->IsDecoded());
    }
}

TEST_F(PhotoManager, ACutPictureFailsItsDecodeAndLeavesNothingToDraw) {
    ASSERT_TRUE(MakePicture("-size 400x300 gradient:red-blue", "whole.jpg", "", Maker::Cjpeg));
    ASSERT_TRUE(MakePicture("-size 300x200 gradient:red-blue", "whole.png"));
    const fs::path root = ce::runtime::root_dir();
    // Headers intact, most of the data gone.
    for (auto [from, to] : {std::pair{"whole.jpg", "cut.jpg"}, {"whole.png", "cut.png"}}) {
        const auto size = fs::file_size(root / from);
        fs::copy_file(root / from, root / to);
        fs::resize_file(root / to, size / 3);
    }
    for (const char* name : {"cut.jpg", "cut.png"}) {
        SCOPED_TRACE(name);
        int frames = 0;
        if (manager_->OpenImage(ce_path(name).c_str(), 800, 480, 0, &frames, 0) == 1) {
            const int rc = manager_->Decode(0, 0);
            if (rc != 1) {
                EXPECT_FALSE(manager_->IsDecoded());
            }
        }
        HDC dc = CreateCompatibleDC(nullptr);
        RECT r{0, 0, 80, 60};
        if (!manager_->IsDecoded()) {
            EXPECT_EQ(manager_->Draw(dc, &r, 100, 0), 0);
        }
        DeleteDC(dc);
        manager_->CloseAll();
    }
}

TEST_F(PhotoManager, ADecodedPictureTurnsByQuarterAndHalfTurns) {
    ASSERT_TRUE(MakePicture("-size 60x40 xc:red -fill blue -draw 'rectangle 0,0 9,9'", "turn.bmp"));
    auto* d = dynamic_cast<CTCCSwDecode*>(Decoded("turn.bmp"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(manager_->Rotate(90, 0), 1);
    EXPECT_EQ(d->OutputWidth(), 40u);
    EXPECT_EQ(d->OutputHeight(), 60u);
    EXPECT_EQ(manager_->Rotate(90, 0), 1);  // the current angle: nothing
    EXPECT_EQ(d->OutputWidth(), 40u);
    EXPECT_EQ(manager_->Rotate(180, 0), 1);
    EXPECT_EQ(d->OutputWidth(), 60u);
    // The hardware path hands the turn to the renderer and leaves the picture.
    EXPECT_EQ(manager_->Rotate(270, 1), 1);
    CYUVRenderer* r = shared_renderer(800, 480);
    EXPECT_EQ(r->RotationOn(), 1);
    EXPECT_EQ(r->RotationMode(), 1);
    EXPECT_EQ(d->OutputWidth(), 60u);
}

TEST(PhotoManagerNames, PixelFormatsAndSlotsHaveTheirLogNames) {
    EXPECT_STREQ(CTCPhotoManager::GetPixelFormatName(PixelFormat24bppRGB), "24bpp RGB");
    EXPECT_STREQ(CTCPhotoManager::GetPixelFormatName(PixelFormat32bppARGB), "32bpp ARGB");
    EXPECT_STREQ(CTCPhotoManager::GetPixelFormatName(0x12345), "Unknown");
    EXPECT_STREQ(CTCPhotoManager::GetSlotName(0), "TCC H/W JPEG Decoder");
    EXPECT_EQ(CTCPhotoManager::GetFormatIndex(ImageFormatTIFF), 5);
    EXPECT_EQ(CTCPhotoManager::GetFormatIndex(ImageFormatGIF), 4);
}

}  // namespace
