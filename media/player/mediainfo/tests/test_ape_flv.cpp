// APE (no encoder in Debian: fixtures built from the published header and APE tag layouts)
// and FLV (ffmpeg files and fixtures).
#include <gtest/gtest.h>

#include <cstring>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;

namespace {

// Builds a file with the newer header: six bytes of magic and version, zeros up to byte 56, then
// the stream fields, which end at byte 76. The size argument must be at least 76, because the
// padding is an unsigned subtraction. The final block count is written before the frame count, the
// reverse of the argument order.
std::vector<uint8_t> ApeNew(uint32_t perFrame, uint32_t frames, uint32_t finalBlocks, uint32_t rate,
                            size_t size) {
    Bytes b;
    b.str("MAC ").le16(3990).zeros(56 - 6);
    b.le32(perFrame).le32(finalBlocks).le32(frames).le16(16).le16(2).le32(rate);
    b.zeros(size - b.size());
    return b.v;
}

// Produces the items followed by a 32-byte footer and no tag header. An item is its value size, a
// flags word, the key with a closing zero, and the value without one. The size field counts the
// items plus the footer, hence the 32 added to it.
std::vector<uint8_t> ApeTag(uint32_t version,
                            const std::vector<std::pair<std::string, std::string>>& items) {
    Bytes body;
    for (const auto& [k, v] : items) {
        body.le32(static_cast<uint32_t>(v.size())).le32(0).str(k).u8(0).str(v);
    }
    Bytes t;
    t.add(body.v).str("APETAGEX").le32(version).le32(static_cast<uint32_t>(body.size() + 32));
    t.le32(static_cast<uint32_t>(items.size())).le32(0).zeros(8);
    return t.v;
}

}  // namespace

TEST(ApeReader, NewHeaderGivesDuration) {
    auto m = ParseBytes(ApeNew(73728, 1000, 4096, 44100, 4096));
    EXPECT_EQ(m.format, MEDIA_FORMAT_APE);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_APE);
    // The last frame is counted by its own blocks: (999 * 73728 + 4096) / 44100 is 1670.26, cut to
    // 1670.
    EXPECT_EQ(m.duration, 1670u);
    EXPECT_EQ(m.audioCodecInfo.channel, 2u);
}

// With 11 frames, an empty final one and a rate of 10000, ten full frames remain, so the three
// frame sizes give 294, 73 and 9 seconds. Version 3850 appears twice because there the compression
// level decides: 4000 gives the larger frame, 3000 the smaller, while 3700 stays small even at
// 4000.
TEST(ApeReader, OldHeaderBlocksPerFrameByVersion) {
    struct Case {
        uint16_t version, compression;
        uint32_t perFrame;
    } cases[] = {{3970, 2000, 294912},
                 {3930, 2000, 73728},
                 {3850, 4000, 73728},
                 {3850, 3000, 9216},
                 {3700, 4000, 9216}};
    for (const auto& c : cases) {
        Bytes b;
        b.str("MAC ").le16(c.version).le16(c.compression).zeros(2).le16(2).le32(10000);
        b.zeros(8).le32(11).le32(0);  // 11 frames, final frame 0 blocks
        b.zeros(4096 - b.size());
        auto m = ParseBytes(b.v);
        EXPECT_EQ(m.duration, 10 * c.perFrame / 10000) << c.version;
    }
}

TEST(ApeReader, ApeTagKeysMatchWhole) {
    Bytes f;
    f.add(ApeNew(73728, 10, 100, 44100, 2048));
    // "Album Artist" comes first on purpose: a match by prefix or substring would put "Wrong" into
    // the album or the artist.
    f.add(ApeTag(2000, {{"Album Artist", "Wrong"},
                        {"Title", "Tïtle"},
                        {"Album", "Right"},
                        {"Artist", "Band"},
                        {"Track", "7"}}));
    auto m = ParseBytes(f.v);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "Tïtle");
    EXPECT_EQ(Utf8(m.tagInfo.Album), "Right");
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "Band");
    EXPECT_EQ(Utf8(m.tagInfo.TrackNumber), "7");
}

TEST(ApeReader, Version1TagIsLatin1AndId3v1WinsOverApeTag) {
    Bytes f;
    // The byte 0xE9 is an accented e in Latin-1 but is not valid UTF-8 by itself, so the title
    // comes out right only if tag version 1000 selects Latin-1.
    f.add(ApeNew(73728, 10, 100, 44100, 2048)).add(ApeTag(1000, {{"Title", "Caf\xe9"}}));
    EXPECT_EQ(Utf8(ParseBytes(f.v).tagInfo.SongTitle), "Café");
    f.add(Id3v1Tag("From ID3", "", 255));
    auto m = ParseBytes(f.v);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "From ID3");
}

TEST(ApeReader, OversizedTagIsNotRead) {
    Bytes f;
    f.add(ApeNew(73728, 10, 100, 44100, 2048)).add(ApeTag(2000, {{"Title", "X"}}));
    // The size field takes bytes 12 to 15 of the 32-byte footer, so its highest byte lies 17 from
    // the end. Setting it turns 47 into 0x0100002F.
    f.v[f.size() - 17] = 0x01;  // 16 MB and more
    auto m = ParseBytes(f.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_APE);
    EXPECT_EQ(m.tagInfo.hasSongTitle, 0u);
}

TEST(FlvReader, FfmpegFiles) {
    struct Case {
        const char* name;
        uint32_t video, width, height, audio, duration;
    } cases[] = {
        {"sorenson.flv", FourCC('S', '2', '6', '3'), 320, 240, AUDIO_CODEC_MP3, 8},
        {"h264.flv", FourCC('H', '2', '6', '4'), 320, 240, AUDIO_CODEC_AAC, 8},
        {"audio.flv", 0xFFFFFFFFu, 0, 0, AUDIO_CODEC_MP3, 12},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.name);
        if (path.empty()) {
            ADD_FAILURE() << c.name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, MEDIA_FORMAT_FLV) << c.name;
        EXPECT_EQ(m.videoCodecInfo.videoCodec, c.video) << c.name;
        EXPECT_EQ(m.videoCodecInfo.width, c.width) << c.name;
        EXPECT_EQ(m.videoCodecInfo.height, c.height) << c.name;
        EXPECT_EQ(m.audioCodecInfo.audioCodec, c.audio) << c.name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u) << c.name;
        EXPECT_NEAR(m.duration, c.duration, 1) << c.name;
    }
}

namespace {

Bytes FlvHeader(uint8_t flags) {
    Bytes b;
    b.str("FLV").u8(1).u8(flags).be32(9);
    return b;
}
// Each tag is preceded by the full size of the one before it: 11 header bytes plus its data, or 0
// for the first. The caller passes that number and must also write the one after the last tag. The
// time is split, with its low 24 bits first and its top 8 bits in a byte of their own.
void Tag(Bytes& b, uint32_t prev, uint8_t type, const std::vector<uint8_t>& data, uint32_t ms) {
    b.be32(prev).u8(type).be24(static_cast<uint32_t>(data.size())).be24(ms & 0xFFFFFF);
    b.u8(uint8_t(ms >> 24)).be24(0).add(data);
}
std::vector<uint8_t> Meta(double framerate, double audiorate) {
    auto num = [](Bytes& b, const char* key, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        b.be16(static_cast<uint16_t>(std::strlen(key))).str(key).u8(0).be64(bits);
    };
    Bytes b;
    // An AMF string holding the name, then an array of three keyed numbers, closed by an empty key
    // and the end marker 9.
    b.u8(2).be16(10).str("onMetaData").u8(8).be32(3);
    num(b, "framerate", framerate);
    num(b, "audiodatarate", audiorate);
    num(b, "width", 640);
    b.be16(0).u8(9);
    return b.v;
}

}  // namespace

TEST(FlvReader, MetadataAndPictureHeader) {
    Bytes b = FlvHeader(5);
    Tag(b, 0, 18, Meta(25, 128.7), 0);
    // Sorenson H.263 picture header with picture-size code 3 (176 x 144).
    std::vector<uint8_t> video = {0x22, 0x00, 0x00, 0x84, 0x01, 0x80, 0, 0, 0, 0, 0, 0};
    // The metadata says width 640, but the size expected below is that of the picture header. Its
    // three size bits, 011, straddle the bytes 0x01 and 0x80.
    Tag(b, 11 + uint32_t(Meta(25, 128.7).size()), 9, video, 0);
    Tag(b, 11 + 12, 8, {0x2E, 0, 0, 0}, 40);
    Tag(b, 11 + 4, 9, video, 61500);
    b.be32(11 + 12).zeros(300);
    auto m = ParseBytes(b.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_FLV);
    EXPECT_EQ(m.videoCodecInfo.frameDuration, 40000u);
    // The kilobit rate loses its fraction before it is scaled: 128.7 becomes 128, then 128000.
    EXPECT_EQ(m.audioCodecInfo.bitrate, 128000u);
    EXPECT_EQ(m.videoCodecInfo.width, 176u);
    EXPECT_EQ(m.videoCodecInfo.height, 144u);
    // The duration comes from the last tag's time, 61500 ms, cut to whole seconds.
    EXPECT_EQ(m.duration, 61u);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_MP3);
}

TEST(FlvReader, DeepAmfNestingStops) {
    Bytes b = FlvHeader(4);
    Bytes meta;
    meta.u8(2).be16(1).str("x");
    // Each round opens an object inside the previous one and closes none, so a parser that
    // recursed without a limit could run out of stack.
    for (int i = 0; i < 100000; ++i) meta.u8(3).be16(1).str("k");
    Tag(b, 0, 18, meta.v, 0);
    Tag(b, 11 + uint32_t(meta.size()), 8, {0x2E}, 0);
    b.zeros(16);
    auto m = ParseBytes(b.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_FLV);
}

TEST(FlvReader, VideoAnnouncedButMissingFillsOnlyTheSize) {
    Bytes b = FlvHeader(1);
    Tag(b, 0, 18, Meta(25, 1), 0);
    b.be32(11).zeros(10);
    auto m = ParseBytes(b.v);
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, b.size());
}
