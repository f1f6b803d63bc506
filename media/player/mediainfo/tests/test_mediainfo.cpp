// The record, CMediaInfo::Open and the order of the reader chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MediaTestSupport.h"
#include "ce/runtime.h"
#include "ce/text.h"

using namespace mediainfo::testing;
namespace fs = std::filesystem;

namespace {

// Checks the record that comes back for missing, unknown and recognised files. The Open tests give
// CE-style backslash paths, which resolve below ce::runtime::root_dir(), where WriteUnitFile first
// places the files; the chain tests hand corpus files straight to ParseHostFile. ExpectInitial
// describes a record no reader has filled.
void WriteUnitFile(const std::string& rel, const std::vector<uint8_t>& bytes) {
    fs::path p = ce::runtime::root_dir() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void ExpectInitial(const T_MEDIA_INFO& m) {
    EXPECT_EQ(m.hrErrorCode, S_FALSE);
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.duration, 0u);
    // -1 means no genre, because 0 is itself a genre number.
    EXPECT_EQ(m.tagInfo.GenreIndex, -1);
    EXPECT_EQ(m.tagInfo.hasSongTitle + m.tagInfo.hasArtist + m.tagInfo.hasAlbum +
                  m.tagInfo.hasTrackNumber + m.tagInfo.hasGenre,
              0u);
}

}  // namespace

TEST(MediaInfoOpen, MissingFileAndFolderGiveThePlatformErrorAndKeepTheRecord) {
    // The codes tell a missing folder (3) from a missing file in an existing folder (2). The first
    // row needs "SDMMC Card" to be absent from the root, and a later test creates it.
    struct Case {
        const char16_t* path;
        HRESULT hr;
    } cases[] = {
        {u"\\SDMMC Card\\none.mp3", static_cast<HRESULT>(0x80070003u)},
        {u"\\none.mp3", static_cast<HRESULT>(0x80070002u)},
    };
    for (const auto& c : cases) {
        CMediaInfo info;
        EXPECT_EQ(info.Open(c.path), c.hr) << ce::to_utf8(c.path);
        ExpectInitial(info.m_info);
        EXPECT_EQ(info.m_info.filesize, 0u);
    }
}

TEST(MediaInfoOpen, EmptyAndUnknownFilesOpenWithSOkAndStayInitial) {
    WriteUnitFile("Card/empty.bin", {});
    WriteUnitFile("Card/text.txt", std::vector<uint8_t>(5000, 'x'));
    for (auto p : {u"\\Card\\empty.bin", u"\\Card\\text.txt"}) {
        CMediaInfo info;
        // S_OK says that the file could be opened, not that it was recognised; that shows in the
        // record, which stays at S_FALSE and format 0.
        EXPECT_EQ(info.Open(p), S_OK);
        ExpectInitial(info.m_info);
    }
}

TEST(MediaInfoOpen, CePathComponentsMatchWithoutCase) {
    MEDIAINFO_CORPUS_FILE(mp3, "id3_v1.mp3");
    WriteUnitFile("SDMMC Card/Music/Song.mp3", ReadHostFile(mp3));
    CMediaInfo info;
    ASSERT_EQ(info.Open(u"\\sdmmc card\\MUSIC\\song.MP3"), S_OK);
    EXPECT_EQ(info.m_info.format, MEDIA_FORMAT_MPEGAUDIO);
    EXPECT_EQ(Utf8(info.m_info.tagInfo.SongTitle), "V1 Title");
}

TEST(MediaInfoOpen, PathsCannotLeaveTheUnitRoot) {
    // The file really exists beside the root, so a failed Open shows that the path was held back
    // and not merely that nothing was there.
    fs::path outside = ce::runtime::root_dir().parent_path() / "outside.mp3";
    std::ofstream(outside) << "x";
    CMediaInfo info;
    EXPECT_NE(info.Open(u"\\..\\outside.mp3"), S_OK);
    fs::remove(outside);
}

TEST(MediaInfoChain, WaveIsFilledAndStillOfferedToTheLaterReaders) {
    MEDIAINFO_CORPUS_FILE(wav, "wave_pcm.wav");
    auto m = ParseHostFile(wav);
    // The format must still be WAVE at the end of the chain, so no later reader may overwrite what
    // was filled.
    EXPECT_EQ(m.format, MEDIA_FORMAT_WAVE);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_PCM);
}

TEST(MediaInfoChain, FlacBehindAnId3TagIsFlacNotMpegAudio) {
    MEDIAINFO_CORPUS_FILE(flac, "id3_front.flac");
    auto m = ParseHostFile(flac);
    EXPECT_EQ(m.format, MEDIA_FORMAT_FLAC);
    EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u);
}

TEST(MediaInfoChain, ImagesComeFirstAndEveryFileGetsItsSize) {
    MEDIAINFO_CORPUS_FILE(mp4, "video.mp4");
    auto m = ParseHostFile(mp4);
    EXPECT_EQ(m.format, MEDIA_FORMAT_MP4);
    EXPECT_EQ(m.filesize, fs::file_size(mp4));
}
