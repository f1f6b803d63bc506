// RIFF (WAVE and AVI) and still images, from ffmpeg, GStreamer, ImageMagick and the
// alsa-utils sounds.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;

TEST(RiffReader, WavePcmDurationCoversTheWholeFile) {
    Bytes b;
    // The RIFF size leaves out its own 8-byte header. The headers take 44 bytes and the data
    // 10,584,000.
    b.str("RIFF").le32(10584044 - 8).str("WAVE").str("fmt ").le32(16);
    b.le16(1).le16(2).le32(44100).le32(176400).le16(4).le16(16).str("data").le32(10584000);
    b.zeros(10584044 - b.size());
    auto m = ParseBytes(b.v);
    EXPECT_EQ(m.format, MEDIA_FORMAT_WAVE);
    // The byte rate in the header times eight: 176400 * 8.
    EXPECT_EQ(m.audioCodecInfo.bitrate, 1411200u);
    // 10,584,000 / 176,400 is exactly 60 seconds.
    EXPECT_EQ(m.duration, 60u);
}

TEST(RiffReader, SmallWaveKeepsOnlyItsSize) {
    Bytes b;
    b.str("RIFF").le32(1492).str("WAVE").str("fmt ").le32(16).le16(1).le16(2).le32(44100);
    b.zeros(1500 - b.size());
    auto m = ParseBytes(b.v);
    // The headers name a PCM WAVE, yet the format stays 0 while the file size is still filled in.
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, 1500u);
}

TEST(RiffReader, EncoderWaveFiles) {
    struct Case {
        const char* name;
        uint32_t tag, rate, channels;
    } cases[] = {
        {"wave_pcm.wav", 1, 44100, 2},
        {"wave_ext.wav", 0xFFFE, 48000, 6},
        {"gst.wav", 1, 22050, 2},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.name);
        if (path.empty()) {
            ADD_FAILURE() << c.name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, MEDIA_FORMAT_WAVE) << c.name;
        // The codec is the format tag as stored: for the six-channel file it stays 0xFFFE, the
        // extensible tag, and is not replaced by the format named inside the extension.
        EXPECT_EQ(m.audioCodecInfo.audioCodec, c.tag) << c.name;
        EXPECT_EQ(m.audioCodecInfo.samplerate, c.rate) << c.name;
        EXPECT_EQ(m.audioCodecInfo.channel, c.channels) << c.name;
    }
}

TEST(RiffReader, AlsaUtilsSounds) {
    std::filesystem::path dir = "/usr/share/sounds/alsa";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "alsa-utils sounds not installed";
    // Each entry directly in the directory is taken for a mono 48000 Hz WAVE, so another kind of
    // file put there would fail the test.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto m = ParseHostFile(e.path());
        EXPECT_EQ(m.format, MEDIA_FORMAT_WAVE) << e.path();
        EXPECT_EQ(m.audioCodecInfo.samplerate, 48000u) << e.path();
        EXPECT_EQ(m.audioCodecInfo.channel, 1u) << e.path();
    }
}

TEST(RiffReader, AviStreamsFromFfmpeg) {
    MEDIAINFO_CORPUS_FILE(xvid, "xvid.avi");
    auto m = ParseHostFile(xvid);
    EXPECT_EQ(m.format, MEDIA_FORMAT_AVI);
    EXPECT_EQ(m.videoCodecInfo.videoCodec, FourCC('X', 'V', 'I', 'D'));
    EXPECT_EQ(m.videoCodecInfo.width, 320u);
    EXPECT_EQ(m.videoCodecInfo.height, 240u);
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_MP3);
    EXPECT_EQ(m.audioCodecInfo.samplerate, 44100u);
    MEDIAINFO_CORPUS_FILE(h264, "h264.avi");
    // The result is replaced as a whole, so the checks below see nothing of the first file.
    m = ParseHostFile(h264);
    EXPECT_EQ(m.videoCodecInfo.videoCodec, FourCC('H', '2', '6', '4'));
    EXPECT_EQ(m.audioCodecInfo.audioCodec, AUDIO_CODEC_PCM);
}

TEST(RiffReader, EmptyHeadersEndTheWalk) {
    Bytes b;
    // Zeros read as chunk headers with an empty ID and size 0, which move a walk on by only 8
    // bytes each. There are 5625 of them here.
    b.str("RIFF").le32(0).str("AVI ").zeros(9 * 5000);
    auto m = ParseBytes(b.v);
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.filesize, b.size());
}

TEST(ImageReader, HeadersOfEncoderImages) {
    struct Case {
        const char* name;
        uint32_t format, width, height, bits;
    } cases[] = {
        {"image.jpg", MEDIA_FORMAT_JPEG, 640, 480, 24},
        {"progressive.jpg", MEDIA_FORMAT_JPEG, 160, 120, 24},
        {"image.gif", MEDIA_FORMAT_GIF, 200, 100, 8},
        {"image.bmp", MEDIA_FORMAT_BMP, 120, 80, 24},
        {"image.png", MEDIA_FORMAT_PNG, 300, 200, 8},
    };
    for (const auto& c : cases) {
        auto path = CorpusFile(c.name);
        if (path.empty()) {
            // As with the WAVE files, a missing image fails and the rest still run.
            ADD_FAILURE() << c.name << " missing from the corpus";
            continue;
        }
        auto m = ParseHostFile(path);
        EXPECT_EQ(m.format, c.format) << c.name;
        EXPECT_EQ(m.hrErrorCode, S_OK) << c.name;
        EXPECT_EQ(m.photoInfo.width, c.width) << c.name;
        EXPECT_EQ(m.photoInfo.height, c.height) << c.name;
        EXPECT_EQ(m.photoInfo.colorBits, c.bits) << c.name;
    }
}

TEST(ImageReader, HandMadeHeaders) {
    // GIF packed byte 0xF7: colour resolution 7 -> 8 bits; a top-down BMP keeps its height.
    Bytes gif;
    // 0xF7 is 1 111 0 111 in bits, and the three bits behind the first hold the depth less one.
    gif.str("GIF89a").le16(10).le16(20).u8(0xF7).zeros(64);
    auto m = ParseBytes(gif.v);
    EXPECT_EQ(m.photoInfo.colorBits, 8u);
    Bytes bmp;
    // "BM" and 16 bytes reach offset 18, where the width stands behind the 14-byte file header and
    // the 4-byte size of the info header. Then come height, planes and bits per pixel.
    bmp.str("BM").zeros(16).le32(4).le32(static_cast<uint32_t>(-3)).le16(1).le16(32).zeros(64);
    m = ParseBytes(bmp.v);
    // The height is kept as the unsigned 0xFFFFFFFD, so a caller must cast it to see the sign that
    // marks a top-down image.
    EXPECT_EQ(static_cast<int32_t>(m.photoInfo.height), -3);
    // Arithmetic-coded JPEG (SOF9 only): E_FAIL and passed on.
    Bytes jpg;
    // Start of image, then the SOF9 segment: 8-bit samples, height 4, width 4, three components.
    jpg.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xC9).be16(11).u8(8).be16(4).be16(4).u8(3).zeros(80);
    m = ParseBytes(jpg.v);
    EXPECT_EQ(m.format, 0u);
    EXPECT_EQ(m.hrErrorCode, E_FAIL);
    // 40 bytes starting with GIF: not taken.
    Bytes tiny;
    tiny.str("GIF89a").zeros(34);
    m = ParseBytes(tiny.v);
    // Even the file size stays 0 here, unlike the small WAVE above.
    EXPECT_EQ(m.filesize, 0u);
}
