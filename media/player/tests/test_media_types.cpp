// Which file names the player takes for music and which for video.
#include <gtest/gtest.h>

#include "MediaTypes.h"
#include "ce/text.h"

namespace {

// Every name goes through both functions, so a row also states which of the two must answer
// MEDIA_NONE.
struct NameCase {
    const char16_t* name;
    MEDIA_TYPE audio;
    MEDIA_TYPE video;
};

// The rows cover letter case, extensions that share one code, and names that only look like media.
// In "movie.tar.AVI" the last dot leaves ".AVI", which matches without regard to case. In "a.mp33"
// the extension starts like a known one but is longer, so it is refused. A name that is nothing
// but an extension, such as ".mp3", still counts.
TEST(MediaTypes, NamesMapToTheirAudioAndVideoCodes) {
    const NameCase cases[] = {
        {u"song.mp3", MEDIA_MP3, MEDIA_NONE},
        {u"a.OGG", MEDIA_OGG, MEDIA_NONE},
        {u"a.wav", MEDIA_WAV, MEDIA_NONE},
        {u"a.Flac", MEDIA_FLAC, MEDIA_NONE},
        {u"a.ape", MEDIA_APE, MEDIA_NONE},
        {u"a.wma", MEDIA_AUDIO_OTHER, MEDIA_NONE},
        {u"a.ra", MEDIA_AUDIO_OTHER, MEDIA_NONE},
        {u"a.m4a", MEDIA_AUDIO_OTHER, MEDIA_NONE},
        {u"a.MA4", MEDIA_AUDIO_OTHER, MEDIA_NONE},
        {u"a.aac", MEDIA_AUDIO_OTHER, MEDIA_NONE},
        {u"CLIP.Mp4", MEDIA_NONE, MEDIA_MP4},
        {u"movie.tar.AVI", MEDIA_NONE, MEDIA_AVI},
        {u"a.wmv", MEDIA_NONE, MEDIA_WMV},
        {u"a.mpg", MEDIA_NONE, MEDIA_MPG},
        {u"a.mov", MEDIA_NONE, MEDIA_MOV},
        {u"a.mkv", MEDIA_NONE, MEDIA_MKV},
        {u"a.ts", MEDIA_NONE, MEDIA_TS},
        {u"a.TP", MEDIA_NONE, MEDIA_TS},
        {u"a.3gp", MEDIA_NONE, MEDIA_3GP},
        {u"a.3ga", MEDIA_NONE, MEDIA_3GA},
        {u"a.asf", MEDIA_NONE, MEDIA_ASF},
        {u"a.flv", MEDIA_NONE, MEDIA_FLV},
        {u"a.rmvb", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.m2ts", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.mpeg", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.vob", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.trp", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.dat", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.m4v", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.m2v", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        {u"a.rm", MEDIA_NONE, MEDIA_VIDEO_OTHER},
        // Only the text from the last dot counts, and all of it.
        {u"a.mp3.txt", MEDIA_NONE, MEDIA_NONE},
        {u"a.mp", MEDIA_NONE, MEDIA_NONE},
        {u"a.mp33", MEDIA_NONE, MEDIA_NONE},
        {u"a.t", MEDIA_NONE, MEDIA_NONE},
        {u"a.", MEDIA_NONE, MEDIA_NONE},
        {u"mp3", MEDIA_NONE, MEDIA_NONE},
        {u"avi", MEDIA_NONE, MEDIA_NONE},
        {u"", MEDIA_NONE, MEDIA_NONE},
        {u".mp3", MEDIA_MP3, MEDIA_NONE},
        {u".avi", MEDIA_NONE, MEDIA_AVI},
        // Resource-fork companions are skipped for video only.
        {u"._x.mp3", MEDIA_MP3, MEDIA_NONE},
        {u"._clip.avi", MEDIA_NONE, MEDIA_NONE},
        {u"._.ts", MEDIA_NONE, MEDIA_NONE},
        {u"_.avi", MEDIA_NONE, MEDIA_AVI},
        {u"x._clip.avi", MEDIA_NONE, MEDIA_AVI},
    };
    for (const NameCase& c : cases) {
        // A failed check then reports the name of its row. The name is turned into UTF-8 first
        // because the trace takes narrow text.
        SCOPED_TRACE(ce::to_utf8(c.name));
        EXPECT_EQ(GetAudioFileType(c.name), c.audio);
        EXPECT_EQ(GetVideoFileType(c.name), c.video);
    }
}

// Null is a valid argument for both functions and gives the same answer as an empty name, so
// callers need no check of their own.
TEST(MediaTypes, NullNameIsNotMedia) {
    EXPECT_EQ(GetAudioFileType(nullptr), MEDIA_NONE);
    EXPECT_EQ(GetVideoFileType(nullptr), MEDIA_NONE);
}

}  // namespace
