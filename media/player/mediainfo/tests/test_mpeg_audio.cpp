// MPEG audio, ADTS and ID3: fixtures built from the published layouts, and files made by
// lame, eyeD3, mutagen and ffmpeg.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;

namespace {

// The first byte of an ID3v2 text frame says how the rest is coded: 0 Latin-1, 1 UTF-16 with a
// byte order mark, 2 UTF-16 big-endian without one, 3 UTF-8. The helper puts that byte in front
// and does not check that the bytes fit it, so a case can pair them as it likes.
std::vector<uint8_t> Text(uint8_t enc, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), enc);
    return bytes;
}
// Works unit by unit, so a surrogate pair stays two units in order. No terminator is added.
// Without a mark the byte order must be known from elsewhere, as it is with encoding 2.
std::vector<uint8_t> Utf16(std::u16string s, bool be, bool bom = true) {
    std::vector<uint8_t> out;
    if (bom) out = be ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char16_t c : s) {
        uint8_t lo = uint8_t(c), hi = uint8_t(c >> 8);
        if (be)
            out.insert(out.end(), {hi, lo});
        else
            out.insert(out.end(), {lo, hi});
    }
    return out;
}
std::vector<uint8_t> Ascii(const std::string& s) {
    return {s.begin(), s.end()};
}

// ADTS frames of profile LC at 44100 Hz (index 4), two channels, one raw data block each.
void AdtsFrames(Bytes& f, uint32_t len, size_t count) {
    // The length len counts the 7-byte header too, so it must be at least 7, or len - 7 wraps. It
    // must stay below 8192, because the field has 13 bits.
    for (size_t i = 0; i < count; ++i) {
        // 0xF1 means no checksum, hence a 7-byte header. The channel count straddles two bytes:
        // its top bit ends 0x50, and its low two bits are the 10 that opens 0x80. The length
        // follows in pieces of 2, 8 and 3 bits: 372 gives 0, 46 and 4, so the bytes are 0x80, 0x2E
        // and 0x9F.
        f.u8(0xFF).u8(0xF1).u8(0x50).u8(0x80 | uint8_t(len >> 11));
        f.u8(uint8_t(len >> 3)).u8(uint8_t((len & 7) << 5) | 0x1F).u8(0xFC).zeros(len - 7);
    }
}

}  // namespace

TEST(Mp3Reader, CbrDurationCountsTheAudioBehindTheTag) {
    // A tag of T = 4086 bytes (4096 with its header) and 5,000,000 audio bytes at 128 kbit/s.
    Bytes f;
    f.add(Id3v2Tag(3, {}, 4086)).add(Mp3Frames(1));
    // Only one real frame stands behind the tag and the rest is zeros, so the rate has to come
    // from that frame's header and the length from the byte count.
    f.zeros(5004096 - f.size());
    auto m = ParseBytes(f.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_MPEGAUDIO);
    // 5,000,000 * 8 / 128,000 is 312.5 seconds, and the fraction is cut.
    EXPECT_EQ(m.duration, 312u);
    EXPECT_EQ(m.audioCodecInfo.bitrate, 128000u);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_MP3);
}

TEST(Mp3Reader, XingFrameCountGivesVbrDuration) {
    Bytes f;
    // The header is MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo. Its side information takes 32
    // bytes, so the Xing mark belongs at offset 36. The flag word 1 says that only the frame count
    // follows.
    f.u8(0xFF).u8(0xFB).u8(0x90).u8(0x00).zeros(32).str("Xing").be32(1).be32(10000);
    // An unpadded frame of this kind is 144 * 128000 / 44100 = 417 bytes, so the next frame starts
    // where the first header says it does.
    f.zeros(417 - f.size()).add(Mp3Frames(10));
    auto m = ParseBytes(f.v);
    // 10000 frames * 1152 samples / 44100 Hz is 261.2 seconds. The few frames really present last
    // well under a second, so this number can only come from the Xing count.
    EXPECT_EQ(m.duration, 261u);
    EXPECT_EQ(m.audioCodecInfo.isVBR, 1u);
}

TEST(Mp3Reader, Id3TextEncodingsAreConverted) {
    struct Case {
        const char* name;
        int major;
        std::vector<uint8_t> data;
        std::string want;
    } cases[] = {
        {"latin1", 3, Text(0, Ascii("Caf\xe9")), "Café"},
        {"utf16 le mark", 3, Text(1, Utf16(u"Ωmega", false)), "Ωmega"},
        {"utf16 be mark", 3, Text(1, Utf16(u"Ωmega", true)), "Ωmega"},
        {"utf16be no mark", 4, Text(2, Utf16(u"Zeta", true, false)), "Zeta"},
        {"utf8", 4,
         Text(3, Ascii("\xc3\x9c"
                       "ber")),
         "Über"},
        // A UTF-16 frame too short for its mark holds no text (and is not read before it).
        {"utf16 short", 3, Text(1, {0xFF}), ""},
    };
    for (const auto& c : cases) {
        Bytes f;
        f.add(Id3v2Tag(c.major, {{"TIT2", c.data}, {"TPE1", Text(0, Ascii("A"))}}))
            .add(Mp3Frames(4));
        auto m = ParseBytes(f.v);
        EXPECT_EQ(Utf8(m.tagInfo.SongTitle), c.want) << c.name;
        EXPECT_EQ(m.tagInfo.hasSongTitle, c.want.empty() ? 0u : 1u) << c.name;
        // The artist frame stands behind the title, so reading it shows that the walk went on
        // correctly after each title, even the one too short to hold text.
        EXPECT_EQ(Utf8(m.tagInfo.Artist), "A") << c.name;
    }
}

TEST(Mp3Reader, Version4FrameSizesAreSynchsafe) {
    // A 200-byte title: its synchsafe size (0x00 0x00 0x01 0x48) read as a plain number
    // would be 328 and swallow the artist frame.
    std::string title(199, 't');
    Bytes f;
    f.add(Id3v2Tag(4, {{"TIT2", Text(0, Ascii(title))}, {"TPE1", Text(0, Ascii("Artist"))}}))
        .add(Mp3Frames(4));
    auto m = ParseBytes(f.v);
    // The title has 199 characters and comes back cut to its first 127.
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), title.substr(0, 127));
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "Artist");
}

TEST(Mp3Reader, FrameSizeThatWouldOverflowIsRefused) {
    Bytes f;
    auto tag = Id3v2Tag(3, {{"TIT2", Text(0, Ascii("Title"))}, {"TPE1", Text(0, Ascii("X"))}});
    // TPE1's size becomes 0xFFFFFFF6: pos + 10 + size wraps in 32 bits.
    size_t tpe1 = 10 + 10 + 6;
    // The size follows the 4-byte frame ID, and version 3 stores it as a plain big-endian number.
    // Since 0xFFFFFFF6 + 10 is exactly 2^32, a wrapped sum would lead back to this same frame.
    tag[tpe1 + 4] = 0xFF, tag[tpe1 + 5] = 0xFF, tag[tpe1 + 6] = 0xFF, tag[tpe1 + 7] = 0xF6;
    f.add(tag).add(Mp3Frames(4));
    auto m = ParseBytes(f.v);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "Title");
    // Only the bad frame is lost; the title read before it stays.
    EXPECT_EQ(m.tagInfo.hasArtist, 0u);
}

TEST(Mp3Reader, Id3v1FillsOnlyWhatVersion2Left) {
    Bytes f;
    f.add(Id3v2Tag(3, {{"TIT2", Text(0, Ascii("V2"))}})).add(Mp3Frames(4));
    // An ID3v1 tag is the last 128 bytes of a file, so it has to be added after the frames.
    f.add(Id3v1Tag("V1", "V1 Artist", 17));
    auto m = ParseBytes(f.v);
    EXPECT_EQ(Utf8(m.tagInfo.SongTitle), "V2");
    EXPECT_EQ(Utf8(m.tagInfo.Artist), "V1 Artist");
    EXPECT_EQ(m.tagInfo.GenreIndex, 17);
    EXPECT_EQ(m.tagInfo.hasGenre, 1u);
    // ID3v1 holds the genre as a number, so hasGenre is set while the text stays empty.
    EXPECT_EQ(Utf8(m.tagInfo.Genre), "");
}

TEST(Mp3Reader, FirstFrameIsSearchedBehindPaddingAfterTheTag) {
    Bytes f;
    // The zeros lie outside the size the tag declares, so the first frame is not where the tag
    // ends.
    f.add(Id3v2Tag(3, {{"TIT2", Text(0, Ascii("Pad"))}})).zeros(300).add(Mp3Frames(8));
    auto m = ParseBytes(f.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_MPEGAUDIO);
    EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u);
}

TEST(Mp3Reader, AdtsFramesGiveRateChannelsAndAverageBitrate) {
    Bytes f;
    AdtsFrames(f, 200, 40);
    auto m = ParseBytes(f.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_MPEGAUDIO);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_AAC);
    EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u);
    EXPECT_EQ(m.audioCodecInfo.channel, 2u);
    // A frame holds 1024 samples: 200 * 44100 * 8 / 1024 is 68906.25, cut to 68906 by integer
    // division.
    EXPECT_EQ(m.audioCodecInfo.bitrate, 200u * 44100 * 8 / 1024);
    EXPECT_EQ(m.durationEstimated, 0u);  // a short stream is counted frame by frame
}

// A long stream is sampled: a few reads spread over it, more where its frame size changes,
// give its length within a percent of the frames it holds, marked as worked out.
TEST(Mp3Reader, LongAdtsStreamsAreSampledWithinAPercent) {
    struct Stretch {
        uint32_t len;
        size_t frames;
    };
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        bool id3v1;
    } cases[] = {
        {"constant", {{372, 12000}}, false},
        // Quiet then loud: an average over the ends or the start is 7% and more off.
        {"steps up at a third", {{200, 3000}, {700, 2000}}, false},
        {"steps down", {{700, 2000}, {200, 3000}}, false},
        {"short quiet start", {{200, 1000}, {800, 9000}}, false},
        {"a loud middle", {{250, 4000}, {900, 1500}, {250, 4000}}, false},
        {"ID3v1 tag after the frames", {{372, 6000}}, true},
    };
    for (const auto& c : cases) {
        Bytes f;
        size_t frames = 0;
        for (const auto& s : c.stretches) {
            AdtsFrames(f, s.len, s.frames);
            frames += s.frames;
        }
        if (c.id3v1) f.add(Id3v1Tag("Title", "Artist", 0));
        uint64_t read = 0;
        auto m = ParseBytes(f.v, &read);
        // For 12000 frames this is 278.6 seconds, so the check below takes about 274.9 to 281.4.
        double seconds = double(frames) * 1024 / 44100;
        EXPECT_EQ(m.format, MEDIA_FORMAT_MPEGAUDIO) << c.name;
        // Whole seconds, cut: up to one more below.
        EXPECT_NEAR(m.duration, seconds - 0.5, seconds * 0.01 + 0.5) << c.name;
        EXPECT_EQ(m.durationEstimated, 1u) << c.name;
        // The size includes the ID3v1 tag where there is one, but 128 bytes in 2.2 million are far
        // inside the one percent allowed.
        double bitrate = double(f.size()) * 8 / seconds;
        EXPECT_NEAR(m.audioCodecInfo.bitrate, bitrate, bitrate / 100) << c.name;
        // Guards the sampling itself: walking all frames would give the right length too, but
        // would read far more than an eighth of the file.
        EXPECT_LT(read, f.size() / 8) << c.name;
    }
}

TEST(Mp3Reader, ShortFilesAndOtherRevisionsAreNotTaken) {
    auto small = Mp3Frames(2);
    EXPECT_EQ(ParseBytes(small).format, 0u);
    Bytes f;
    auto tag = Id3v2Tag(3, {{"TIT2", Text(0, Ascii("T"))}});
    // Byte 4 follows "ID3" and the major version. Tag and frames are otherwise as in the cases
    // that are accepted, so the revision alone causes the refusal.
    tag[4] = 1;  // revision
    f.add(tag).add(Mp3Frames(8));
    EXPECT_EQ(ParseBytes(f.v).format, 0u);
}

TEST(Mp3Reader, LameAndTaggerFiles) {
    struct Case {
        const char* file;
        uint32_t rate, channels, isVbr;
        const char *title, *artist, *album;
    } cases[] = {
        {"cbr.mp3", 44100, 2, 0, "", "", ""},
        {"vbr.mp3", 44100, 2, 1, "", "", ""},
        {"mono22.mp3", 22050, 1, 0, "", "", ""},
        {"id3_v1.mp3", 44100, 2, 0, "V1 Title", "V1 Artist", "V1 Album"},
        {"id3_v23_utf16.mp3", 44100, 2, 0, "Tïtle ünicode", "Ärtist", "Album Ω"},
        {"id3_v24_utf8.mp3", 44100, 2, 0, "Título UTF-8 ✓", "Artista", "Álbum"},
        {"id3_v23_latin1.mp3", 44100, 2, 0, "Latin Title", "Latin Artist", ""},
        {"id3_both.mp3", 44100, 2, 0, "V2 Title", "", ""},
        {"mutagen_v24.mp3", 44100, 2, 1, "Mutagen Title", "Mutagen Artist", "Mutagen Album"},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.file);
        if (path.empty()) {
            // A missing file is a failure, not a skip, and the loop goes on so the other files are
            // still checked.
            ADD_FAILURE() << c.file << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, MEDIA_FORMAT_MPEGAUDIO) << c.file;
        EXPECT_EQ(m.hrErrorCode, S_OK) << c.file;
        EXPECT_EQ(m.audioCodecInfo.samplerate, c.rate) << c.file;
        EXPECT_EQ(m.audioCodecInfo.channel, c.channels) << c.file;
        EXPECT_EQ(m.audioCodecInfo.isVBR, c.isVbr) << c.file;
        EXPECT_EQ(m.duration, 12u) << c.file;
        EXPECT_EQ(Utf8(m.tagInfo.SongTitle), c.title) << c.file;
        EXPECT_EQ(Utf8(m.tagInfo.Artist), c.artist) << c.file;
        EXPECT_EQ(Utf8(m.tagInfo.Album), c.album) << c.file;
    }
}

TEST(Mp3Reader, FfmpegAdtsFile) {
    MEDIAINFO_CORPUS_FILE(aac, "adts.aac");
    auto m = ParseHostFile(aac);
    EXPECT_EQ(m.format, MEDIA_FORMAT_MPEGAUDIO);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_AAC);
    EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u);
    EXPECT_EQ(m.audioCodecInfo.channel, 2u);
    // ADTS has no field for the total length, so a second either way is allowed.
    EXPECT_NEAR(m.duration, 12, 1);
}
