// Album art: the picture of an ID3 tag, the picture file, and the hand-over of the decoded
// picture from the play thread to the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "albumart/AlbumArt.h"
#include "ce/runtime.h"

using namespace mediainfo::testing;
namespace fs = std::filesystem;

namespace {

std::optional<std::vector<uint8_t>> Extract(const std::vector<uint8_t>& bytes) {
    mediainfo::MemorySource src(std::span<const uint8_t>(bytes.data(), bytes.size()));
    mediainfo::MediaFile file(src);
    return mediainfo::ExtractAlbumArt(file);
}

std::vector<uint8_t> Apic(const std::string& mime, const std::string& description,
                          const std::vector<uint8_t>& picture) {
    Bytes b;
    b.u8(0).str(mime).u8(0).u8(3).str(description).u8(0).add(picture);
    return b.v;
}

std::vector<uint8_t> FakeJpeg(size_t n) {
    Bytes b;
    b.u8(0xFF).u8(0xD8).fill(n - 4, 0x11).u8(0xFF).u8(0xD9);
    return b.v;
}

std::vector<uint8_t> WithAudio(std::vector<uint8_t> tag) {
    Bytes b;
    b.add(tag).add(Mp3Frames(4));
    return b.v;
}

void WriteUnitFile(const std::string& rel, const std::vector<uint8_t>& bytes) {
    fs::path p = ce::runtime::root_dir() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(AlbumArtExtraction, EncoderTagsGiveThePictureFileAsEmbedded) {
    struct Case {
        const char* media;
        const char* picture;
    } cases[] = {{"id3_cover_jpg.mp3", "cover.jpg"}, {"id3_cover_png.mp3", "cover.png"}};
    for (const auto& c : cases) {
        auto media = CorpusFile(c.media), picture = CorpusFile(c.picture);
        if (media.empty() || picture.empty()) {
            ADD_FAILURE() << c.media << " missing from the corpus";
            continue;
        }
        auto art = Extract(ReadHostFile(media));
        ASSERT_TRUE(art) << c.media;
        EXPECT_EQ(*art, ReadHostFile(picture)) << c.media;
    }
}

TEST(AlbumArtExtraction, JpegIsMeasuredByItsFrameWhateverTheDescription) {
    auto jpeg = FakeJpeg(3000);
    auto art = Extract(
        WithAudio(Id3v2Tag(3, {{"APIC", Apic("image/jpeg", std::string(300, 'd'), jpeg)}})));
    ASSERT_TRUE(art);
    EXPECT_EQ(*art, jpeg);
}

TEST(AlbumArtExtraction, FirstApicFrameDecidesExceptPng) {
    auto jpeg = FakeJpeg(500);
    Bytes png;
    png.u8(0x89).str("PNG\r\n\x1a\n").fill(100, 7);
    struct Case {
        const char* name;
        std::vector<Id3Frame> frames;
        std::optional<std::vector<uint8_t>> want;
    } cases[] = {
        {"gif then jpeg",
         {{"APIC", Apic("image/gif", "", {1, 2, 3})}, {"APIC", Apic("image/jpeg", "", jpeg)}},
         std::vector<uint8_t>{}},
        {"png then jpeg",
         {{"APIC", Apic("image/png", "", png.v)}, {"APIC", Apic("image/jpeg", "", jpeg)}},
         jpeg},
        {"text frames only", {{"TIT2", {0, 'x'}}}, std::vector<uint8_t>{}},
        {"v4 synchsafe sizes",
         {{"TIT2", std::vector<uint8_t>(200, 'a')}, {"APIC", Apic("image/jpg", "", jpeg)}},
         jpeg},
    };
    for (const auto& c : cases) {
        auto art = Extract(WithAudio(Id3v2Tag(c.name[0] == 'v' ? 4 : 3, c.frames)));
        ASSERT_TRUE(art.has_value() || c.want->empty()) << c.name;
        EXPECT_EQ(art.value_or(std::vector<uint8_t>{}), *c.want) << c.name;
    }
}

TEST(AlbumArtExtraction, ShortFilesAndTagsPastTheFileGiveNoPicture) {
    EXPECT_FALSE(Extract(std::vector<uint8_t>(1023, 0)));
    auto tag = Id3v2Tag(3, {{"APIC", Apic("image/jpeg", "", FakeJpeg(100))}});
    tag[6] = 0x7F;  // a tag far longer than the file
    EXPECT_FALSE(Extract(WithAudio(tag)));
}

namespace {

// A decoder that counts draws per picture and can hold a decode until told to go on.
struct FakeDecoders {
    static inline std::atomic<int> next{1};
    static inline std::promise<void>* hold = nullptr;
    static inline std::promise<void>* decoding = nullptr;
    static inline std::atomic<bool> fail{false};
};

class FakeDecoder : public IPictureDecoder {
public:
    HRESULT Prepare(LPCWSTR path, uint32_t& w, uint32_t& h) override {
        if (FakeDecoders::fail) return E_FAIL;
        id_ = FakeDecoders::next++;
        w = 100u * static_cast<uint32_t>(id_);
        h = 50;
        return S_OK;
    }
    HRESULT Decode() override {
        if (FakeDecoders::decoding) FakeDecoders::decoding->set_value();
        if (FakeDecoders::hold) FakeDecoders::hold->get_future().wait();
        return S_OK;
    }
    bool Draw(HDC, const RECT& r) override { return r.right == id_; }
    void Release() override {}

private:
    int id_ = 0;
};

std::unique_ptr<IPictureDecoder> MakeFake() {
    return std::make_unique<FakeDecoder>();
}

class AlbumArtLoad : public ::testing::Test {
protected:
    void SetUp() override {
        SetPictureDecoderFactory(&MakeFake);
        fs::create_directories(ce::runtime::root_dir() / "TPEGDATA");
        picture_ = FakeJpeg(800);
        WriteUnitFile("Card/art.mp3",
                      WithAudio(Id3v2Tag(3, {{"APIC", Apic("image/jpeg", "front", picture_)}})));
        WriteUnitFile("Card/plain.mp3", WithAudio(Id3v2Tag(3, {{"TIT2", {0, 'x'}}})));
    }
    void TearDown() override { SetPictureDecoderFactory(nullptr); }
    std::vector<uint8_t> picture_;
};

}  // namespace

TEST_F(AlbumArtLoad, PictureIsWrittenDecodedAndResetForTheNextFile) {
    CAlbumArt art;
    ASSERT_EQ(art.LoadFromId3(u"\\Card\\art.mp3", u"\\TPEGDATA\\ID3Tag.jpg"), 1);
    EXPECT_EQ(ReadHostFile(ce::runtime::root_dir() / "TPEGDATA" / "ID3Tag.jpg"), picture_);
    EXPECT_TRUE(art.HasPicture());
    EXPECT_GT(art.width(), 0u);
    EXPECT_EQ(art.LoadFromId3(u"\\Card\\plain.mp3", u"\\TPEGDATA\\ID3Tag.jpg"), 0);
    art.Reset();
    EXPECT_FALSE(art.HasPicture());
    EXPECT_EQ(art.width(), 0u);
    EXPECT_EQ(art.LoadFromId3(u"\\Card\\missing.mp3", u"\\TPEGDATA\\ID3Tag.jpg"), 0);
}

TEST_F(AlbumArtLoad, UndecodablePictureGivesNoArt) {
    FakeDecoders::fail = true;
    CAlbumArt art;
    EXPECT_EQ(art.LoadFromId3(u"\\Card\\art.mp3", u"\\TPEGDATA\\ID3Tag.jpg"), 0);
    EXPECT_FALSE(art.HasPicture());
    FakeDecoders::fail = false;
}

TEST_F(AlbumArtLoad, WindowThreadDrawsTheOldPictureWhileTheNextOneDecodes) {
    CAlbumArt art;
    ASSERT_EQ(art.LoadFromId3(u"\\Card\\art.mp3", u"\\TPEGDATA\\ID3Tag.jpg"), 1);
    int first = FakeDecoders::next - 1;
    uint32_t firstWidth = art.width();

    std::promise<void> hold, decoding;
    FakeDecoders::hold = &hold;
    FakeDecoders::decoding = &decoding;
    std::thread play([&] { art.LoadFromId3(u"\\Card\\art.mp3", u"\\TPEGDATA\\ID3Tag.jpg"); });
    decoding.get_future().wait();
    // The play thread is inside the decode: the window thread is not blocked and sees the
    // first picture whole.
    EXPECT_TRUE(art.DrawPicture(nullptr, RECT{0, 0, first, 0}));
    EXPECT_EQ(art.width(), firstWidth);
    hold.set_value();
    play.join();
    FakeDecoders::hold = FakeDecoders::decoding = nullptr;
    EXPECT_TRUE(art.DrawPicture(nullptr, RECT{0, 0, first + 1, 0}));
    EXPECT_EQ(art.width(), firstWidth + 100);
}
