// FLAC and Ogg Vorbis: fixtures from the published layouts, files from flac, oggenc,
// ffmpeg and GStreamer, and the sound theme Debian ships.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;

namespace {

// "fLaC", STREAMINFO, optional VORBIS_COMMENT (last), then a frame header.
std::vector<uint8_t> Flac(uint32_t rate, uint32_t channels, uint32_t total, uint8_t frameRateCode,
                          uint8_t assignment, const std::vector<std::string>& comments = {}) {
    Bytes b;
    b.str("fLaC");
    // The top bit marks the last metadata block and the low bits give its type, 0 for STREAMINFO.
    // With comments to follow, the bit moves to their block: 0x84 is type 4 and last.
    b.u8(comments.empty() ? 0x80 : 0x00).be24(34);
    b.be16(4096).be16(4096).be24(0).be24(0);
    // The 20-bit rate straddles three bytes: 44100 is 0xAC44, written as 0x0A, 0xC4 and the high
    // half of the next byte, 0x40. That byte also takes the channel count less one, so stereo
    // makes it 0x42.
    b.u8(uint8_t(rate >> 12)).u8(uint8_t(rate >> 4));
    b.u8(uint8_t((rate & 15) << 4) | uint8_t((channels - 1) << 1)).u8(0).be32(total);
    b.zeros(16);
    if (!comments.empty()) {
        Bytes c;
        // Lengths inside the comment block are little-endian, unlike the big-endian block header
        // around it; 6 is the length of "vendor".
        c.le32(6).str("vendor").le32(static_cast<uint32_t>(comments.size()));
        for (const auto& s : comments) c.le32(static_cast<uint32_t>(s.size())).str(s);
        b.u8(0x84).be24(static_cast<uint32_t>(c.size())).add(c.v);
    }
    // Two sync bytes open the frame. The rate code fills the low half of the third byte and the
    // channel assignment the high half of the fourth, so code 9 with assignment 1 gives 0x09 and
    // 0x10.
    b.u8(0xFF).u8(0xF8).u8(uint8_t(0x00 | frameRateCode)).u8(uint8_t(assignment << 4));
    b.zeros(400);
    return b.v;
}

}  // namespace

TEST(FlacReader, StreamInfoAndFirstFrameGiveRateChannelsAndDuration) {
    // The stream itself states 44100 Hz and 2 channels for each row; code 10 is the one that
    // changes an expected value.
    struct Case {
        const char* name;
        uint8_t code, assignment;
        uint32_t rate, channels;
    } cases[] = {
        {"code 9, stereo", 9, 1, 44100, 2},
        {"code 0 keeps the stream rate", 0, 1, 44100, 2},
        {"code 10 replaces it", 10, 1, 48000, 2},
        // 12-14 mean the rate is written in the frame; the stream's rate stays.
        {"code 12", 12, 1, 44100, 2},
        {"code 14", 14, 1, 44100, 2},
        {"code 15 invalid", 15, 1, 44100, 2},
        {"assignment 11 keeps the stream channels", 9, 11, 44100, 2},
    };
    for (const auto& c : cases) {
        auto m = ParseBytes(Flac(44100, 2, 10584000, c.code, c.assignment));
        EXPECT_EQ(m.format, MEDIA_FORMAT_FLAC) << c.name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, c.rate) << c.name;
        EXPECT_EQ(m.audioCodecInfo.channel, c.channels) << c.name;
        // The duration follows the rate finally chosen, in whole seconds: 10584000 / 44100 = 240,
        // while 10584000 / 48000 = 220.5 gives 220.
        EXPECT_EQ(m.duration, c.rate == 44100 ? 240u : 220u) << c.name;
    }
}

TEST(FlacReader, ShortFileHasNoBitrateAndCommentsMatchWithoutCase) {
    // 22050 samples at 44100 Hz are half a second, too short for a whole second of duration, and
    // the bitrate is expected to stay 0. "ALBUMX" has no '=' and must not pass for an album.
    auto m = ParseBytes(Flac(44100, 2, 22050, 9, 1, {"title=Lower", "ARTIST=Upper", "ALBUMX"}));
    EXPECT_EQ(m.audioCodecInfo.bitrate, 0u);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "Lower");
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "Upper");
    EXPECT_EQ(m.tagInfo.hasAlbum, 0u);
}

TEST(FlacReader, MetadataRunningPastTheEndKeepsTheRecord) {
    auto f = Flac(44100, 2, 10584000, 9, 1);
    // Bytes 5 to 7 hold the block length, so 34 becomes 0x7F0022, over 8 million, in a file of 446
    // bytes.
    f[5] = 0x7F;  // STREAMINFO length far past the file
    auto m = ParseBytes(f);
    // A broken file leaves the format unset and the result at S_FALSE, yet its size is still
    // recorded.
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, f.size());
    EXPECT_EQ(m.hrErrorCode, S_FALSE);
}

TEST(FlacReader, EncoderFiles) {
    for (const char* name : {"plain.flac", "tagged.flac", "id3_front.flac"}) {
        auto path = CorpusFile(name);
        if (path.empty()) {
            // A missing file fails the test, but the loop goes on so the remaining files are still
            // checked.
            ADD_FAILURE() << name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, MEDIA_FORMAT_FLAC) << name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u) << name;
        EXPECT_EQ(m.audioCodecInfo.channel, 2u) << name;
        EXPECT_EQ(m.duration, 12u) << name;
    }
    MEDIAINFO_CORPUS_FILE(tagged, "tagged.flac");
    auto m = ParseHostFile(tagged);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "Flac Title");
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "Flac Artist");
    EXPECT_EQ(Utf8(m.tagInfo.TrackNumber), "4");
    EXPECT_EQ(Utf8(m.tagInfo.Genre), "Classical");
}

TEST(OggReader, EncoderFilesGiveStreamTagsAndDuration) {
    // The empty title for gst.ogg is an expectation too: that file must give no song title.
    struct Case {
        const char* name;
        uint32_t rate, channels, duration;
        const char* title;
    } cases[] = {
        {"vorbis.ogg", 44100, 2, 12, "Ogg Title"},
        {"ffmpeg.ogg", 44100, 2, 12, "FF Ogg"},
        {"gst.ogg", 32000, 1, 6, ""},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.name);
        if (path.empty()) {
            ADD_FAILURE() << c.name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, MEDIA_FORMAT_OGG) << c.name;
        EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_VORBIS) << c.name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, c.rate) << c.name;
        EXPECT_EQ(m.audioCodecInfo.channel, c.channels) << c.name;
        // EXPECT_NEAR compares as double, so a duration one second below the expected one does not
        // wrap as an unsigned difference would.
        EXPECT_NEAR(m.duration, c.duration, 1) << c.name;
        EXPECT_EQ(Utf8(m.tagInfo.SongTitle), c.title) << c.name;
    }
    MEDIAINFO_CORPUS_FILE(tagged, "vorbis.ogg");
    auto m = ParseHostFile(tagged);
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "Ogg Artist");
    EXPECT_EQ(Utf8(m.tagInfo.Album), "Ogg Album");
    EXPECT_EQ(Utf8(m.tagInfo.TrackNumber), "2");
}

TEST(OggReader, SoundThemeFilesAreVorbis) {
    std::filesystem::path dir = "/usr/share/sounds/freedesktop/stereo";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "sound-theme-freedesktop not installed";
    // Counts the files checked, so that a folder without a single .oga file fails instead of
    // passing with nothing tested.
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".oga") continue;
        auto m = ParseHostFile(e.path());
        EXPECT_EQ(m.format, MEDIA_FORMAT_OGG) << e.path();
        EXPECT_EQ(m.hrErrorCode, S_OK) << e.path();
        EXPECT_GT(m.audioCodecInfo.samplerate, 0u) << e.path();
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(OggReader, NonVorbisStreamIsTakenButNotFilled) {
    Bytes b;
    // One first page (flag 2) with a single 19-byte segment: the 8 bytes of "OpusHead" and the
    // first 11 of the zeros. The 20 zeros before it stand for the position, serial, sequence and
    // checksum fields.
    b.str("OggS").u8(0).u8(2).zeros(8 + 4 + 4 + 4).u8(1).u8(19).str("OpusHead").zeros(300);
    auto m = ParseBytes(b.v);
    // The page is valid Ogg but its codec is not Vorbis, so the format stays 0 while the file size
    // is set.
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, b.size());
}
