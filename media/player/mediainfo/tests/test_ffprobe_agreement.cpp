// The readers beside ffprobe on the same files: sample rate, channels, picture size and tag
// texts equal, duration within a second, except where the reader's own method differs:
//   - MP4/3GP: no tags are read; channel counts above 2 are stored as 2;
//   - ID3: the year comes only from "TYER", a genre number is not resolved;
//   - FLV: the duration is the last tag's start time, truncated: up to a frame more than 1 s;
//   - 3GP: the audio entry's channel count is a reserved 2, not the stream's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;

namespace {

struct Probe {
    std::map<std::string, std::string> flat;
    std::string get(const std::string& k) const {
        auto it = flat.find(k);
        return it == flat.end() ? "" : it->second;
    }
    // First stream of a type that is not an attached picture; its index or -1.
    int stream(const std::string& type) const {
        for (int i = 0; i < 16; ++i) {
            std::string p = "streams.stream." + std::to_string(i) + ".";
            if (get(p + "codec_type") == type && get(p + "disposition.attached_pic") != "1")
                return i;
        }
        return -1;
    }
    std::string field(int s, const std::string& f) const {
        return get("streams.stream." + std::to_string(s) + "." + f);
    }
    std::string tag(std::string name) const {
        for (const auto& [k, v] : flat) {
            std::string lower = k;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            if (lower == "format.tags." + name || lower == "streams.stream.0.tags." + name)
                return v;
        }
        return "";
    }
};

struct Case {
    const char* file;
    bool duration;  // the reader's method allows the 1 s comparison
    bool tags;
    double tolerance = 1.0;
    bool channels = true;
};

}  // namespace

class FfprobeAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(FfprobeAgreement, ReaderAgreesWithFfprobe) {
    const Case& c = GetParam();
    MEDIAINFO_CORPUS_FILE(path, c.file);
    auto flat = FfProbe(path);
    if (!flat) GTEST_SKIP() << "ffprobe not available";
    Probe p{*flat};
    auto m = ParseHostFile(path);
    ASSERT_NE(m.format, 0u) << c.file;
    if (c.duration) {
        double d = std::stod(p.get("format.duration").empty() ? "0" : p.get("format.duration"));
        EXPECT_NEAR(m.duration, d, c.tolerance) << c.file;
    }
    if (int a = p.stream("audio"); a >= 0) {
        EXPECT_EQ(std::to_string(m.audioCodecInfo.samplerate), p.field(a, "sample_rate"));
        if (c.channels) {
            EXPECT_EQ(std::to_string(m.audioCodecInfo.channel), p.field(a, "channels"));
        }
    }
    if (int v = p.stream("video"); v >= 0) {
        EXPECT_EQ(std::to_string(m.videoCodecInfo.width + m.photoInfo.width), p.field(v, "width"));
        EXPECT_EQ(std::to_string(m.videoCodecInfo.height + m.photoInfo.height),
                  p.field(v, "height"));
    }
    if (c.tags) {
        EXPECT_EQ(Utf8(m.tagInfo.SongTitle), p.tag("title"));
        EXPECT_EQ(Utf8(m.tagInfo.Artist), p.tag("artist"));
        EXPECT_EQ(Utf8(m.tagInfo.Album), p.tag("album"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, FfprobeAgreement,
    ::testing::Values(Case{"cbr.mp3", true, true}, Case{"vbr.mp3", true, true},
                      Case{"mono22.mp3", true, true}, Case{"id3_v1.mp3", true, true},
                      Case{"id3_v23_utf16.mp3", true, true}, Case{"id3_v24_utf8.mp3", true, true},
                      Case{"mutagen_v24.mp3", true, true}, Case{"adts.aac", true, false},
                      Case{"plain.flac", true, true}, Case{"tagged.flac", true, true},
                      Case{"vorbis.ogg", true, true}, Case{"gst.ogg", true, true},
                      Case{"wave_pcm.wav", true, false}, Case{"wave_ext.wav", true, false},
                      Case{"xvid.avi", true, false}, Case{"h264.avi", true, false},
                      Case{"video.mp4", true, false}, Case{"audio.m4a", true, false},
                      Case{"clip.3gp", true, false, 1.0, false}, Case{"audio.wma", true, true},
                      Case{"video.wmv", true, false}, Case{"fragmented.mp4", true, false},
                      Case{"moov_fragments.mp4", true, false},
                      Case{"sorenson.flv", true, false, 1.1}, Case{"h264.flv", true, false, 1.1},
                      Case{"audio.flv", true, false, 1.1}, Case{"mpeg1.mpg", true, false},
                      Case{"mpeg2.vob", true, false}, Case{"image.jpg", false, false},
                      Case{"image.gif", false, false}, Case{"image.bmp", false, false},
                      Case{"image.png", false, false}),
    [](const auto& info) {
        std::string n = info.param.file;
        std::replace_if(
            n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return n;
    });
