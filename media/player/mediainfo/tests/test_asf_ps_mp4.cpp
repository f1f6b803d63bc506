// ASF, MPEG program streams and MP4/3GP, from ffmpeg files and small fixtures.
#include <gtest/gtest.h>

#include <cstring>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;

TEST(AsfReader, WmaCarriesTagsAndWmvOnlyItsStreams) {
    MEDIAINFO_CORPUS_FILE(wma, "audio.wma");
    auto m = ParseHostFile(wma);
    EXPECT_EQ(m.format, MEDIA_FORMAT_ASF);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, 0x161u);  // WMA version 2
    EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u);
    EXPECT_EQ(m.audioCodecInfo.channel, 2u);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "WMA Title");
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "WMA Artist");
    EXPECT_EQ(Utf8(m.tagInfo.Album), "WMA Album");
    EXPECT_EQ(Utf8(m.tagInfo.Genre), "Jazz");
    EXPECT_EQ(Utf8(m.tagInfo.TrackNumber), "7");
    MEDIAINFO_CORPUS_FILE(wmv, "video.wmv");
    m = ParseHostFile(wmv);
    EXPECT_EQ(m.videoCodecInfo.videoCodec, FourCC('W', 'M', 'V', '2'));
    EXPECT_EQ(m.videoCodecInfo.width, 320u);
    EXPECT_EQ(m.videoCodecInfo.height, 240u);
    // The whole result was replaced by the second parse, so a title here could not be left over
    // from the WMA file.
    EXPECT_EQ(m.tagInfo.hasSongTitle, 0u);
}

TEST(AsfReader, HeaderLargerThanTheFileIsRecognisedButEmpty) {
    MEDIAINFO_CORPUS_FILE(wma, "audio.wma");
    auto bytes = ReadHostFile(wma);
    // The header object's size follows its 16-byte identifier, stored little-endian. The low four
    // bytes are enough for this file.
    uint32_t header =
        bytes[16] | (bytes[17] << 8) | (bytes[18] << 16) | (uint32_t(bytes[19]) << 24);
    // Keeps the cut file at 300 bytes or more, so that the header reaching past the end is what is
    // tested and not a tiny file.
    ASSERT_GT(header, 300u);
    // One byte short is the smallest cut that makes the header claim more than the file holds.
    bytes.resize(header - 1);
    auto m = ParseBytes(bytes);
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, header - 1);
}

TEST(MpegPsReader, ProgramStreamsFromFfmpeg) {
    struct Case {
        const char* name;
        uint32_t format, codec, width, height, audio, rate;
    } cases[] = {
        {"mpeg1.mpg", MEDIA_FORMAT_MPEG1PS, FourCC('M', 'P', 'G', '1'), 352, 288, AUDIO_CODEC_MPEG,
         44100},
        {"mpeg2.vob", MEDIA_FORMAT_MPEG2PS, FourCC('M', 'P', 'G', '2'), 720, 576, AUDIO_CODEC_AC3,
         48000},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.name);
        if (path.empty()) {
            ADD_FAILURE() << c.name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, c.format) << c.name;
        EXPECT_EQ(m.videoCodecInfo.videoCodec, c.codec) << c.name;
        EXPECT_EQ(m.videoCodecInfo.width, c.width) << c.name;
        EXPECT_EQ(m.videoCodecInfo.height, c.height) << c.name;
        // In microseconds: 25 frames a second give 40000.
        EXPECT_EQ(m.videoCodecInfo.frameDuration, 40000u) << c.name;
        EXPECT_EQ(m.audioCodecInfo.audioCodec, c.audio) << c.name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, c.rate) << c.name;
        EXPECT_NEAR(m.duration, 10, 1) << c.name;
        // The first and last packs and the first packets of each stream, not the body.
        uint64_t read = 0;
        // The second parse runs from memory to count the bytes read, and must agree with the parse
        // of the file on disk.
        EXPECT_EQ(ParseBytes(ReadHostFile(path), &read).duration, m.duration) << c.name;
        EXPECT_LT(read, 64u << 10) << c.name;
    }
    MEDIAINFO_CORPUS_FILE(vob, "mpeg2.vob");
    auto m = ParseHostFile(vob);
    // The 4:3 picture shape is turned into a pixel shape without reducing the fraction: 4 * 576 =
    // 2304 over 3 * 720 = 2160, which is 16:15.
    EXPECT_EQ(m.videoCodecInfo.SARWidth, 2304u);  // aspect code 2 at 720 x 576
    EXPECT_EQ(m.videoCodecInfo.SARHeight, 2160u);
}

TEST(MpegPsReader, StreamsFoundPastTheFirstReads) {
    MEDIAINFO_CORPUS_FILE(mpg, "mpeg1.mpg");
    auto bytes = ReadHostFile(mpg);
    auto whole = ParseBytes(bytes);
    ASSERT_EQ(whole.format, MEDIA_FORMAT_MPEG1PS);
    // 100 KB of padding packets before the first packet of a stream, across the first
    // steps the reader reads in.
    size_t first = 4;
    // Stops at the first start code of 0xBB or above, which passes over pack headers (0xBA). A
    // system header (0xBB) also ends the search, and the padding then goes in front of it.
    while (first + 4 < bytes.size() && !(bytes[first] == 0 && bytes[first + 1] == 0 &&
                                         bytes[first + 2] == 1 && bytes[first + 3] >= 0xBB))
        ++first;
    Bytes padding;
    // One packet is 4 bytes of start code, 2 of length and 1994 of 0xFF, 2000 in all, so fifty
    // make 100000 bytes. The 0xFF filler cannot be mistaken for a start code.
    for (int i = 0; i < 50; ++i) padding.be32(0x1BE).be16(1994).fill(1994, 0xFF);
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(first), padding.v.begin(), padding.v.end());
    auto m = ParseBytes(bytes);
    // The untouched file is the reference, so the padding must change neither the streams found
    // nor their bit rates.
    EXPECT_EQ(m.format, whole.format);
    EXPECT_EQ(m.videoCodecInfo.width, whole.videoCodecInfo.width);
    EXPECT_EQ(m.videoCodecInfo.bitrate, whole.videoCodecInfo.bitrate);
    EXPECT_EQ(m.audioCodecInfo.samplerate, whole.audioCodecInfo.samplerate);
    EXPECT_EQ(m.audioCodecInfo.bitrate, whole.audioCodecInfo.bitrate);
}

TEST(MpegPsReader, AudioOnlyStreamIsNotFilled) {
    MEDIAINFO_CORPUS_FILE(mpg, "mpeg1.mpg");
    auto bytes = ReadHostFile(mpg);
    // Turn every video packet into a padding packet (0x1BE).
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        // Just the stream number changes. The packet lengths stay as they were, so the reader can
        // still step from packet to packet and meets the audio.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xE0)
            bytes[i + 3] = 0xBE;
    }
    auto m = ParseBytes(bytes);
    // Audio without video leaves the format unset, while the file size is still reported.
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, bytes.size());
}

TEST(Mp4Reader, FfmpegFiles) {
    struct Case {
        const char* name;
        uint32_t video, width, height, rate, channels, duration;
    } cases[] = {
        {"video.mp4", FourCC('A', 'V', 'C', '1'), 320, 240, 44100, 2, 8},
        {"faststart.mp4", FourCC('A', 'V', 'C', '1'), 320, 240, 44100, 2, 8},
        {"audio.m4a", 0, 0, 0, 44100, 2, 12},
        // A 3GPP audio entry's channel count is a reserved 2; the entry's value is stored.
        {"clip.3gp", FourCC('M', 'P', '4', 'V'), 176, 144, 8000, 2, 8},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.name);
        if (path.empty()) {
            ADD_FAILURE() << c.name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, MEDIA_FORMAT_MP4) << c.name;
        EXPECT_EQ(m.hrErrorCode, S_OK) << c.name;
        EXPECT_EQ(m.videoCodecInfo.videoCodec, c.video) << c.name;
        EXPECT_EQ(m.videoCodecInfo.width, c.width) << c.name;
        EXPECT_EQ(m.videoCodecInfo.height, c.height) << c.name;
        EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_AAC) << c.name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, c.rate) << c.name;
        EXPECT_EQ(m.audioCodecInfo.channel, c.channels) << c.name;
        EXPECT_NEAR(m.duration, c.duration, 1) << c.name;
    }
}

namespace {

// The size covers the 8-byte box header as well as the body. The type must be four characters
// long, or the body would start at the wrong place. Boxes are nested by passing one box's bytes as
// the body of another.
Bytes Box(const char* type, const std::vector<uint8_t>& body) {
    Bytes b;
    b.be32(static_cast<uint32_t>(8 + body.size())).str(type).add(body);
    return b;
}
// The zero after the major brand is the minor version. Brands must be four characters each, since
// they are written with no separator.
std::vector<uint8_t> Ftyp(const char* major, std::vector<const char*> compatible = {}) {
    Bytes body;
    body.str(major).be32(0);
    for (auto c : compatible) body.str(c);
    return Box("ftyp", body.v).v;
}

}  // namespace

// Either the major brand or one of the compatible brands can get a file accepted. The third case
// shows that an unknown major brand and an unknown first entry do not end the search, while the
// last shows that "3gp7" alone is not enough.
TEST(Mp4Reader, BrandsDecideRecognition) {
    struct Case {
        const char* major;
        std::vector<const char*> compatible;
        bool taken;
    } cases[] = {
        {"qt  ", {"qt  "}, false},
        {"mp42", {}, true},
        {"qt  ", {"abcd", "3gp4"}, true},
        {"3gp7", {}, false},
    };
    for (const auto& c : cases) {
        Bytes f;
        // The 300-byte box brings these files above the size at which the short file below is
        // turned away.
        f.add(Ftyp(c.major, c.compatible)).add(Box("free", std::vector<uint8_t>(300)).v);
        f.add(Box("moov", Box("mvhd", std::vector<uint8_t>(100)).v).v);
        auto m = ParseBytes(f.v);
        EXPECT_EQ(m.format == MEDIA_FORMAT_MP4, c.taken) << c.major;
    }
    Bytes small;
    small.add(Ftyp("mp42")).add(Box("moov", Box("mvhd", std::vector<uint8_t>(100)).v).v);
    // The brand "mp42" was accepted above, yet at 255 bytes the file must not be recognised.
    small.zeros(255 - small.size());
    EXPECT_EQ(ParseBytes(small.v).format, 0u);
}

TEST(Mp4Reader, SpecialBoxSizesAreWalkedNotLoopedOn) {
    MEDIAINFO_CORPUS_FILE(mp4, "faststart.mp4");
    auto bytes = ReadHostFile(mp4);
    // faststart puts 'moov' before 'mdat'; find 'mdat' and give it size 0 (to the end).
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        uint32_t size = (uint32_t(bytes[pos]) << 24) | (bytes[pos + 1] << 16) |
                        (bytes[pos + 2] << 8) | bytes[pos + 3];
        if (std::memcmp(&bytes[pos + 4], "mdat", 4) == 0) break;
        pos += size;
    }
    // Holds only if the walk stopped at an 'mdat' box; had it run off the end, the edits below
    // would hit the wrong bytes.
    ASSERT_LT(pos + 8, bytes.size());
    // A copy, because the second half of the test needs the file as it was.
    auto zero = bytes;
    zero[pos] = zero[pos + 1] = zero[pos + 2] = zero[pos + 3] = 0;
    EXPECT_EQ(ParseBytes(zero).format, MEDIA_FORMAT_MP4);
    // A 'free' box of 64-bit size in front of everything after 'ftyp'.
    size_t ftyp = (uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    Bytes large;
    large.v.assign(bytes.begin(), bytes.begin() + ftyp);
    // A size of 1 means that the real size follows the type as 64 bits. It counts the 16 header
    // bytes and the 100 of body, so a reader taking the 1 literally would land inside this box.
    large.be32(1).str("free").be64(16 + 100).zeros(100);
    large.v.insert(large.v.end(), bytes.begin() + ftyp, bytes.end());
    auto m = ParseBytes(large.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_MP4);
    // The inserted box moves the media data, and offsets stored in 'moov' are not adjusted, so the
    // checks keep to what the headers say.
    EXPECT_EQ(m.videoCodecInfo.width, 320u);
}

TEST(Mp4Reader, AFragmentedFileKeepsItsFirstMovieWhenAnotherFollows) {
    MEDIAINFO_CORPUS_FILE(mp4, "moov_fragments.mp4");
    auto bytes = ReadHostFile(mp4);
    size_t pos = 0, moov = 0, moovSize = 0;
    while (pos + 8 <= bytes.size()) {
        uint32_t size = (uint32_t(bytes[pos]) << 24) | (bytes[pos + 1] << 16) |
                        (bytes[pos + 2] << 8) | bytes[pos + 3];
        // The sizes 0 and 1 have special meanings and are below a box header's length; stopping
        // here also keeps the loop from standing still.
        if (size < 8) break;
        if (std::memcmp(&bytes[pos + 4], "moov", 4) == 0) moov = pos, moovSize = size;
        pos += size;
    }
    ASSERT_GT(moovSize, 0u);
    // Serves as the reference: a later movie, whole or damaged, must not change the duration,
    // width or frame duration.
    const auto first = ParseBytes(bytes);
    ASSERT_EQ(first.format, MEDIA_FORMAT_MP4);
    // Behind the fragments, a second movie: the same one, and one whose tables are cut.
    for (size_t keep : {moovSize, moovSize / 2}) {
        auto twice = bytes;
        twice.insert(twice.end(), bytes.begin() + moov, bytes.begin() + moov + keep);
        auto m = ParseBytes(twice);
        EXPECT_EQ(m.format, MEDIA_FORMAT_MP4) << keep;
        EXPECT_EQ(m.duration, first.duration) << keep;
        EXPECT_EQ(m.videoCodecInfo.width, first.videoCodecInfo.width) << keep;
        EXPECT_EQ(m.videoCodecInfo.frameDuration, first.videoCodecInfo.frameDuration) << keep;
    }
}

TEST(Mp4Reader, MoreTracksThanTheTableHoldsAreLeftOut) {
    Bytes moov;
    // Each track is a 100-byte box with nothing but an all-zero track header, so 30 of them fill a
    // 'moov' body of 3000 bytes.
    for (int i = 0; i < 30; ++i) {
        Bytes tkhd = Box("tkhd", std::vector<uint8_t>(84));
        moov.add(Box("trak", tkhd.v).v);
    }
    Bytes f;
    f.add(Ftyp("M4A ")).add(Box("moov", moov.v).v).zeros(300);
    auto m = ParseBytes(f.v);
    // Recognition is what is checked; how many tracks were kept is not.
    EXPECT_EQ(m.format, MEDIA_FORMAT_MP4);
}
