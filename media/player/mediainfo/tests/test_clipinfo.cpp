// The clipinfo program: one JSON line per file, album art on request, and its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MediaTestSupport.h"

using namespace mediainfo::testing;
namespace fs = std::filesystem;

namespace {

// Runs the built clipinfo program through the shell and checks its standard output and exit
// status. Paths pass through Q() before they join the argument string given to Clipinfo(), and the
// tests search the raw output for JSON fragments instead of parsing it, so key order and spacing
// are part of what they check. Inputs are corpus files or small files written to a temporary
// directory named after the process id, which keeps parallel runs apart.
struct Run {
    int status;
    std::string out;
};

Run Clipinfo(const std::string& args) {
    // args is pasted in as shell text: several files are one string with spaces between, and an
    // empty string runs the program without arguments. Standard error is dropped, so messages
    // there do not disturb the newline counts.
    std::string cmd = std::string("'") + CLIPINFO_PATH + "' " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    // -1 lies outside the 0 to 255 range of exit statuses, so a run that could not start matches
    // no expected status.
    Run r{-1, {}};
    if (!p) return r;
    // The output is drained to its end before pclose, which closes the read end and could cut the
    // program off in mid-write.
    std::array<char, 4096> buf{};
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    // pclose returns a wait status, not the exit code, so it has to be unpacked; a program ended
    // by a signal gives -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The single quotes keep spaces and shell characters in a path literal; the path must not hold a
// single quote itself.
std::string Q(const fs::path& p) {
    return "'" + p.string() + "'";
}

}  // namespace

TEST(Clipinfo, PrintsEveryFieldUnderTheRecordNames) {
    MEDIAINFO_CORPUS_FILE(mp3, "id3_v23_utf16.mp3");
    auto r = Clipinfo(Q(mp3));
    EXPECT_EQ(r.status, 0);
    for (const char* k :
         {"\"hrErrorCode\":\"0x00000000\"", "\"format\":5,\"formatName\":\"MP3\"",
          "\"filesize\":", "\"duration\":12,\"durationEstimated\":true",
          "\"audioCodecInfo\":{\"audioCodec\":85,\"audioCodecName\":\"MP3\"", "\"isVBR\":0",
          "\"videoCodecInfo\":{\"videoCodec\":0,\"videoCodecName\":\"none\"", "\"SARHeight\":0",
          "\"SongTitle\":\"Tïtle ünicode\"", "\"GenreIndex\":-1", "\"photoInfo\":{\"width\":0"}) {
        EXPECT_NE(r.out.find(k), std::string::npos) << k << " in " << r.out;
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(Clipinfo, ExitStatusTellsUnrecognisedAndUnreadableFiles) {
    MEDIAINFO_CORPUS_FILE(mp3, "cbr.mp3");
    auto log = CorpusDir() / "corpus.log";
    EXPECT_EQ(Clipinfo(Q(mp3)).status, 0);
    // An unrecognised file raises the status to 1 but still gets its line, hence two newlines for
    // two files.
    auto r = Clipinfo(Q(mp3) + " " + Q(log));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(Clipinfo(Q(mp3) + " /nonexistent/file.mp3").status, 2);
    EXPECT_EQ(Clipinfo("").status, 2);
    EXPECT_EQ(Clipinfo("--bogus " + Q(mp3)).status, 2);
}

TEST(Clipinfo, NamesTheCodesOfEachFormat) {
    struct Case {
        const char* file;
        const char* names;
    };
    const Case cases[] = {
        {"video.mp4", "\"formatName\":\"MP4\""},
        {"video.mp4", "\"audioCodecName\":\"AAC\""},
        {"video.mp4", "\"videoCodecName\":\"AVC1\""},
        {"audio.wma", "\"formatName\":\"ASF\""},
        {"vorbis.ogg", "\"audioCodecName\":\"Vorbis\""},
        {"mpeg2.vob", "\"formatName\":\"MPEG-2 PS\""},
        {"image.png", "\"formatName\":\"PNG\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MEDIAINFO_CORPUS_FILE(path, c.file);
        auto r = Clipinfo(Q(path));
        EXPECT_NE(r.out.find(c.names), std::string::npos) << r.out;
    }
}

TEST(Clipinfo, AFileNoReaderTookSaysWhichCameClosestAndWhy) {
    fs::path dir = fs::temp_directory_path() / ("clipinfo-why-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::string bytes;
        const char* closest;
        const char* reason;
    };
    // Inputs with zero bytes need an explicit length: the RIFF case is 4 + 4 + 4 = 12 bytes, and
    // without the count the string would stop after 5. The tripled backslashes match quotes that
    // are escaped inside the JSON text.
    const Case cases[] = {
        {"empty.mp3", "", "", "the file is empty"},
        {"text.mp3", "hello, world\n", "", "no reader's signature: it begins \\\"hello, w\\\""},
        {"form.avi", std::string("RIFF\x04\0\0\0ABCD", 12), "RIFF",
         "the RIFF form \\\"ABCD\\\" is neither AVI nor WAVE"},
        {"tag.mp3", std::string("ID3\x03\0\0\0\0\0\0", 10), "MPEG audio",
         "an ID3v2 tag, but no MPEG audio frame after it"},
        {"short.png", "\x89PNx", "image", "only 3 of the 8 bytes of a PNG signature match"},
        {"cut.ogg", "OggS", "Ogg", "an Ogg page, but the headers after it did not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / c.name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the program opens the file.
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto r = Clipinfo(Q(path));
        EXPECT_EQ(r.status, 1);
        // The fragment stops after "Ogg" without the closing bracket, so readers listed later do
        // not matter here.
        EXPECT_NE(r.out.find("\"readersLooked\":[\"image\",\"RIFF\",\"MP4\",\"ASF\",\"Ogg\""),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(std::string("\"closest\":\"") + c.closest + "\""), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    }
    fs::remove_all(dir);
}

TEST(Clipinfo, WritesAlbumArt) {
    MEDIAINFO_CORPUS_FILE(mp3, "id3_cover_jpg.mp3");
    MEDIAINFO_CORPUS_FILE(cover, "cover.jpg");
    fs::path dir = fs::temp_directory_path() / ("clipinfo-art-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EXPECT_EQ(Clipinfo("--art " + Q(dir) + " " + Q(mp3)).status, 0);
    // The art file is named after the whole input name plus its own extension, and its bytes must
    // equal the embedded picture.
    EXPECT_EQ(ReadHostFile(dir / "id3_cover_jpg.mp3.jpg"), ReadHostFile(cover));
    fs::remove_all(dir);
}
