// Album art: the picture of an ID3 tag, the picture file, its decoding through the imaging
// API, and the hand-over of the decoded picture from the play thread to the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "albumart/AlbumArt.h"
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/gdi_image.h"
#include "ce/objbase.h"
#include "ce/runtime.h"
#include "ce/text.h"

using namespace mediainfo::testing;
namespace fs = std::filesystem;

namespace {

// Runs the extraction alone on bytes in memory, with no picture file and no decoding.
std::optional<std::vector<uint8_t>> Extract(const std::vector<uint8_t>& bytes) {
    mediainfo::MemorySource src(std::span<const uint8_t>(bytes.data(), bytes.size()));
    mediainfo::MediaFile file(src);
    return mediainfo::ExtractAlbumArt(file);
}

// Body of an APIC frame: text encoding 0, the MIME type ended by a zero, picture type 3 (front
// cover), the description ended by a zero, then the picture up to the end of the frame.
std::vector<uint8_t> Apic(const std::string& mime, const std::string& description,
                          const std::vector<uint8_t>& picture) {
    Bytes b;
    b.u8(0).str(mime).u8(0).u8(3).str(description).u8(0).add(picture);
    return b.v;
}

// Start and end markers around filler that holds no 0xFF, so no other marker appears between them.
// It serves extraction only, as there is no image in it to decode. n must be at least 4, or the
// unsigned n - 4 wraps.
std::vector<uint8_t> FakeJpeg(size_t n) {
    Bytes b;
    b.u8(0xFF).u8(0xD8).fill(n - 4, 0x11).u8(0xFF).u8(0xD9);
    return b.v;
}

// The four frames add 1668 bytes, so even a tiny tag makes a file longer than the 1023 bytes
// ShortFilesAndTagsPastTheFileGiveNoPicture expects to yield nothing.
std::vector<uint8_t> WithAudio(std::vector<uint8_t> tag) {
    Bytes b;
    b.add(tag).add(Mp3Frames(4));
    return b.v;
}

// rel is the host-side form of a device path: "USB/a.mp3" written here is what the code under test
// opens as \USB\a.mp3. Missing folders are made, and an existing file is replaced.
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
        // A missing corpus file fails the test here instead of skipping it, and the loop still
        // tries the other case.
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
    // The description puts the picture 314 bytes into the frame body (1 + 10 + 1 + 1 + 300 + 1).
    // The result must still start at the JPEG's first byte and be exactly 3000 long.
    auto jpeg = FakeJpeg(3000);
    auto art = Extract(
        WithAudio(Id3v2Tag(3, {{"APIC", Apic("image/jpeg", std::string(300, 'd'), jpeg)}})));
    ASSERT_TRUE(art);
    EXPECT_EQ(*art, jpeg);
}

// A GIF in the first APIC frame ends the search with no picture even though a JPEG follows, while
// a PNG with this MIME type is passed over in favour of the JPEG after it.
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
        // The first letter of the case name picks the tag version, so only the "v4" case gets
        // version 4; a new case named with a leading v would too. Its 200-byte title matters:
        // sizes below 128 are the same in both forms, but 200 is not, and misreading it would lose
        // the APIC frame behind it.
        auto art = Extract(WithAudio(Id3v2Tag(c.name[0] == 'v' ? 4 : 3, c.frames)));
        // Where no picture is wanted, no value and an empty vector both pass; value_or makes them
        // compare equal.
        ASSERT_TRUE(art.has_value() || c.want->empty()) << c.name;
        EXPECT_EQ(art.value_or(std::vector<uint8_t>{}), *c.want) << c.name;
    }
}

TEST(AlbumArtExtraction, ShortFilesAndTagsPastTheFileGiveNoPicture) {
    EXPECT_FALSE(Extract(std::vector<uint8_t>(1023, 0)));
    auto tag = Id3v2Tag(3, {{"APIC", Apic("image/jpeg", "", FakeJpeg(100))}});
    // Byte 6 is the top of the synchsafe tag size, so 0x7F claims at least 127 * 2^21 bytes, about
    // 266 million.
    tag[6] = 0x7F;  // a tag far longer than the file
    EXPECT_FALSE(Extract(WithAudio(tag)));
}

namespace {

constexpr const char16_t* kPictureFile = u"\\TPEGDATA\\ID3Tag.jpg";

// The same file as kPictureFile, as the host's file system sees it.
fs::path PictureFileOnHost() {
    return ce::runtime::root_dir() / "TPEGDATA" / "ID3Tag.jpg";
}

// The picture drawn stretched into a w x h memory DC that starts black.
ce::gdi::Image DrawArt(CAlbumArt& art, int w, int h, bool* drawn = nullptr) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so row 0 is the top row.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    bool ok = art.DrawPicture(dc, RECT{0, 0, w, h});
    if (drawn) *drawn = ok;
    // The pixels are copied out while the bitmap is still selected, before the DC and the bitmap
    // are destroyed.
    auto out = ce::gdi::dc_image(dc);
    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    return out.value_or(ce::gdi::Image{});
}

// Compares the three low bytes one by one and ignores the top byte. With a tolerance of 4,
// 0xFE0000 is near 0xFF0000, but 0xFA0000, off by 5, is not.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// COM as the playback screen has it when it creates its album-art window.
class AlbumArtDecode : public ::testing::Test {
protected:
    // S_OK exactly: S_FALSE would mean COM was already initialised on this thread, and the test
    // would not start from a known state.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

TEST_F(AlbumArtDecode, EncodedCoversAreWrittenDecodedAndDrawn) {
    // The covers are 80 x 48, left half red and right half blue.
    struct Case {
        const char* media;
        const char* picture;
        GUID format;
        int tolerance;  // per channel; JPEG is lossy
    } cases[] = {
        {"id3_halves_jpg.mp3", "halves.jpg", ImageFormatJPEG, 40},
        {"id3_halves_png.mp3", "halves.png", ImageFormatPNG, 4},  // ffmpeg's YUV colours
        {"id3_cover_front.flac", "halves.jpg", ImageFormatJPEG, 40},
    };
    // With the folder absent at the start, a picture found in it later shows that LoadFromId3 made
    // both folder and file.
    ASSERT_FALSE(fs::exists(ce::runtime::root_dir() / "TPEGDATA"));
    CAlbumArt art;  // one window, files one after the other
    for (const auto& c : cases) {
        auto media = CorpusFile(c.media), picture = CorpusFile(c.picture);
        if (media.empty() || picture.empty()) {
            ADD_FAILURE() << c.media << " missing from the corpus";
            continue;
        }
        WriteUnitFile(std::string("USB/") + c.media, ReadHostFile(media));
        auto path = ce::from_utf8(std::string("\\USB\\") + c.media);
        ASSERT_EQ(art.LoadFromId3(path.c_str(), kPictureFile), 1) << c.media;
        EXPECT_EQ(ReadHostFile(PictureFileOnHost()), ReadHostFile(picture)) << c.media;
        EXPECT_EQ(art.width(), 80u) << c.media;
        EXPECT_EQ(art.height(), 48u) << c.media;
        EXPECT_EQ(art.PictureInfo().RawDataFormat, c.format) << c.media;
        bool drawn = false;
        // Twice the cover's 80 x 48, so the colours meet at x = 80. Columns 20 and 140 come from
        // source columns 10 and 70, far from that edge, where JPEG loss and scaling could mix red
        // and blue. The rows sample top, middle and bottom.
        auto img = DrawArt(art, 160, 96, &drawn);
        ASSERT_TRUE(drawn) << c.media;
        ASSERT_EQ(img.width, 160);
        for (int y : {4, 48, 91}) {
            EXPECT_TRUE(Near(img.at(20, y), 0xFF0000, c.tolerance))
                << c.media << " " << std::hex << img.at(20, y);
            EXPECT_TRUE(Near(img.at(140, y), 0x0000FF, c.tolerance))
                << c.media << " " << std::hex << img.at(140, y);
        }
    }
}

TEST_F(AlbumArtDecode, PicturesOutsideAnId3TagAreNotLookedFor) {
    // A FLAC PICTURE block and an MP4 'covr' item: album art comes from ID3 tags only.
    for (const char* name : {"tagged.flac", "audio.m4a"}) {
        auto media = CorpusFile(name);
        if (media.empty()) {
            ADD_FAILURE() << name << " missing from the corpus";
            continue;
        }
        WriteUnitFile(std::string("USB/") + name, ReadHostFile(media));
        CAlbumArt art;
        auto path = ce::from_utf8(std::string("\\USB\\") + name);
        EXPECT_EQ(art.LoadFromId3(path.c_str(), kPictureFile), 0) << name;
        EXPECT_FALSE(art.HasPicture()) << name;
        // Not even a file is left, so the load ended before the writing step. In
        // DamagedPictureGivesNoArtAndSaysWhere the file is written and the decoding fails.
        EXPECT_FALSE(fs::exists(PictureFileOnHost())) << name;
    }
}

TEST_F(AlbumArtDecode, DamagedPictureGivesNoArtAndSaysWhere) {
    MEDIAINFO_CORPUS_FILE(png, "halves.png");
    auto whole = ReadHostFile(png);
    Bytes garbage;
    garbage.u8(0xFF).u8(0xD8).fill(200, 0x5A).u8(0xFF).u8(0xD9);
    // The two cases fail at different steps: the garbage already in PrepareImage, the cut PNG only
    // in DecodeImage, because its header is still whole. Each step logs its own pair of lines.
    struct Case {
        const char* name;
        const char* mime;
        std::vector<uint8_t> picture;
        const char* decoderLine;
        const char* albumArtLine;
    } cases[] = {
        {"JPEG markers around garbage", "image/jpeg", garbage.v,
         "CreateImageDecoder failed, hr: 0x80004005\n", "[PrepareImage Fail\n"},
        // The PNG decoder reads the pixels when the decode begins. (That line prints the
        // code in decimal, so only its start is compared.)
        {"PNG cut inside its pixel data", "image/png",
         std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() * 3 / 4)),
         "BeginDecode into Bitmap Image failed, hr = 0x", "[DecodeImage Fail\n"},
    };
    for (const auto& c : cases) {
        WriteUnitFile("USB/bad.mp3",
                      WithAudio(Id3v2Tag(3, {{"APIC", Apic(c.mime, "", c.picture)}})));
        CAlbumArt art;
        ::testing::internal::CaptureStderr();
        int result = art.LoadFromId3(u"\\USB\\bad.mp3", kPictureFile);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_NE(log.find(c.decoderLine), std::string::npos) << c.name << ":\n" << log;
        EXPECT_NE(log.find(c.albumArtLine), std::string::npos) << c.name << ":\n" << log;
        EXPECT_FALSE(art.HasPicture()) << c.name;
        EXPECT_EQ(art.width(), 0u) << c.name;
        // Starts as true, so the false expected below must come from DrawPicture.
        bool drawn = true;
        DrawArt(art, 8, 8, &drawn);
        EXPECT_FALSE(drawn) << c.name;
        // The damaged bytes reach the picture file unchanged, which places the failure in the
        // decoding and not in the extraction.
        EXPECT_EQ(ReadHostFile(PictureFileOnHost()), c.picture) << c.name;
    }
}

// Follows one CAlbumArt through a picture, a file without one, a reset, a missing file and a
// picture again. A failed load returns 0 but does not clear what is held; only Reset does that
// here.
TEST_F(AlbumArtDecode, NextFileWithoutPictureAndResetLeaveTheDefault) {
    MEDIAINFO_CORPUS_FILE(media, "id3_halves_png.mp3");
    WriteUnitFile("USB/art.mp3", ReadHostFile(media));
    WriteUnitFile("USB/plain.mp3", WithAudio(Id3v2Tag(3, {{"TIT2", {0, 'x'}}})));
    CAlbumArt art;
    ASSERT_EQ(art.LoadFromId3(u"\\USB\\art.mp3", kPictureFile), 1);
    // The play control resets after a file without a picture.
    EXPECT_EQ(art.LoadFromId3(u"\\USB\\plain.mp3", kPictureFile), 0);
    EXPECT_TRUE(art.HasPicture());  // held until the reset
    art.Reset();
    bool drawn = true;
    DrawArt(art, 8, 8, &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(art.HasPicture());
    EXPECT_EQ(art.width(), 0u);
    EXPECT_EQ(art.PictureInfo().Width, 0u);
    EXPECT_EQ(art.LoadFromId3(u"\\USB\\missing.mp3", kPictureFile), 0);
    // And the next picture decodes again after all that.
    EXPECT_EQ(art.LoadFromId3(u"\\USB\\art.mp3", kPictureFile), 1);
    EXPECT_EQ(art.width(), 80u);
}

TEST_F(AlbumArtDecode, StreamOnFileHoldsTheWholeFileOrSaysWhyNot) {
    // The zero and the 0xFF in the middle would show up a reader that stops at a zero or treats
    // the bytes as text.
    std::vector<uint8_t> bytes{'p', 'i', 'c', 0, 0xFF, 7};
    WriteUnitFile("TPEGDATA/small.bin", bytes);
    WriteUnitFile("TPEGDATA/empty.bin", {});
    {
        // The unnamed stream creates the file and closes it at the end of the statement, so
        // resize_file has an existing file to extend.
        std::ofstream(ce::runtime::root_dir() / "TPEGDATA" / "huge.bin");
        // Sparse: one byte past the limit costs no disk.
        fs::resize_file(ce::runtime::root_dir() / "TPEGDATA" / "huge.bin",
                        uintmax_t(kMaxPictureFileBytes) + 1);
    }
    // In the failing cases the expected result is 0x80000000 plus the last-error number in the log
    // line: 2 for a missing file, 3 for a missing folder, 8 for a file over the size limit. An
    // empty file is no error and gives an empty stream.
    struct Case {
        const char16_t* path;
        HRESULT hr;
        const char* line;
        size_t size;
    } cases[] = {
        {u"\\TPEGDATA\\small.bin", S_OK, nullptr, bytes.size()},
        {u"\\TPEGDATA\\empty.bin", S_OK, nullptr, 0},
        {u"\\TPEGDATA\\missing.bin", HRESULT(0x80000002u), "CreateFile failed with GLE = 2\n", 0},
        {u"\\NoFolder\\x.bin", HRESULT(0x80000003u), "CreateFile failed with GLE = 3\n", 0},
        {u"\\TPEGDATA\\huge.bin", HRESULT(0x80000008u), "GlobalAlloc failed with GLE = 8\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.path));
        ce::com::ComPtr<IStream> stream;
        ::testing::internal::CaptureStderr();
        HRESULT hr = CreateStreamOnFile(c.path, stream.put());
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(hr, c.hr);
        if (c.line) {
            // The whole log is compared, so an additional line would fail the test as well.
            EXPECT_EQ(log, c.line);
            EXPECT_FALSE(stream);
            continue;
        }
        ASSERT_TRUE(stream);
        STATSTG st{};
        ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(st.cbSize.QuadPart, c.size);
        // Room for four bytes more than expected: for small.bin the read asks for 10 and must
        // return S_OK with a count of 6. A stream longer than the file would show in n.
        std::vector<uint8_t> got(c.size + 4);
        ULONG n = 0;
        ASSERT_EQ(stream->Read(got.data(), ULONG(got.size()), &n), S_OK);
        got.resize(n);
        EXPECT_EQ(got, c.size ? bytes : std::vector<uint8_t>{});
    }
}

TEST(AlbumArtWithoutCom, NoFactoryMeansNoPictureAndNoCrash) {
    // COM is not initialised: the factory cannot be made.
    WriteUnitFile("TPEGDATA/ID3Tag.jpg", FakeJpeg(100));
    ::testing::internal::CaptureStderr();
    // The picture file was just written, so a missing file cannot be what makes PrepareImage fail.
    CImagingPicture picture;
    int prepared = picture.PrepareImage(kPictureFile);
    // Called although the preparation failed: it must return 0 and not use a decoder that was
    // never made.
    int decoded = picture.DecodeImage();
    std::string log = ::testing::internal::GetCapturedStderr();
    // 0x800401f0 is CO_E_NOTINITIALIZED. This holds because the test does not use the
    // AlbumArtDecode fixture, which would initialise COM.
    EXPECT_NE(log.find("CoCreateInstance failed, hr: 0x800401f0\n"), std::string::npos) << log;
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(decoded, 0);
    EXPECT_FALSE(picture.Draw(nullptr, RECT{0, 0, 8, 8}));
}

TEST_F(AlbumArtDecode, WindowThreadAlwaysDrawsOneWholePicture) {
    // Two covers of different sizes, loaded in turn while the window thread keeps drawing.
    MEDIAINFO_CORPUS_FILE(halves, "id3_halves_png.mp3");
    MEDIAINFO_CORPUS_FILE(testsrc, "id3_cover_png.mp3");
    WriteUnitFile("USB/a.mp3", ReadHostFile(halves));
    WriteUnitFile("USB/b.mp3", ReadHostFile(testsrc));
    CAlbumArt art;
    // Loaded before the thread starts, so a missed draw cannot just mean that no picture had
    // arrived yet.
    ASSERT_EQ(art.LoadFromId3(u"\\USB\\a.mp3", kPictureFile), 1);
    std::atomic<bool> done{false};
    std::atomic<int> wrongSizes{0}, missed{0};
    // The thread only counts, and the checks follow the join. DrawArt makes its own DC and bitmap
    // on each call, so art is the one drawing object shared with the loading thread.
    std::thread window([&] {
        while (!done) {
            bool drawn = false;
            DrawArt(art, 16, 16, &drawn);
            if (!drawn) ++missed;
            auto w = art.width();
            // a.mp3 holds the cover 80 wide and b.mp3 the one 64 wide; any other width, 0
            // included, would be a state between two pictures.
            if (w != 80 && w != 64) ++wrongSizes;
        }
    });
    for (int i = 0; i < 20; ++i) {
        // EXPECT and not ASSERT: leaving the test here would destroy a joinable std::thread, which
        // terminates the process. Even rounds load b.mp3 and odd ones a.mp3, so round 19 ends on
        // the cover 80 wide checked last.
        EXPECT_EQ(art.LoadFromId3(i % 2 ? u"\\USB\\a.mp3" : u"\\USB\\b.mp3", kPictureFile), 1);
    }
    done = true;
    window.join();
    EXPECT_EQ(missed, 0);  // never a moment without a picture
    EXPECT_EQ(wrongSizes, 0);
    EXPECT_EQ(art.width(), 80u);
}
