/*
 * Supplies tests with media input and with reference answers to check it against. Real files come
 * from a corpus directory that is built on demand under a file lock, and CorpusFile looks them up
 * there; small synthetic inputs are put together in memory with Bytes. ParseBytes and
 * ParseHostFile put a MediaFile over either kind of source, let CMediaInfo read it and return its
 * record by value. FfProbe turns an outside tool's answers about a file into a key/value map.
 */
#include "MediaTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "MediaFile.h"
#include "ce/text.h"

namespace mediainfo::testing {

namespace fs = std::filesystem;

// The marker make_corpus.sh leaves in a finished corpus (its DONE).
constexpr const char* kCorpusDone = ".done-3";

fs::path CorpusDir() {
    // The static runs the lambda once per process, and concurrent first callers wait for it. A
    // failure is remembered too: the empty path is returned from then on without another attempt.
    static fs::path dir = [] {
        // $MEDIAINFO_CORPUS points at a corpus made elsewhere; the build folder's otherwise.
        const char* d = std::getenv("MEDIAINFO_CORPUS");
        fs::path out(d ? d : MEDIAINFO_CORPUS_DIR);
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
        // One process makes it; the others wait on the lock and find it done.
        fs::path lockPath = out.string() + ".lock";
        // The lock file sits beside the corpus directory, so it can exist before the directory
        // does. O_CLOEXEC keeps the script from inheriting the descriptor, since an inherited copy
        // would hold the flock past the close below. If the open fails, the work goes on unlocked.
        int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (fd >= 0) ::flock(fd, LOCK_EX);
        if (!fs::exists(out / kCorpusDone)) {
            std::string cmd = std::string("bash '") + MEDIAINFO_MAKE_CORPUS + "' '" + out.string() +
                              "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "[test] Warning: corpus failed\n");
        }
        if (fd >= 0) ::close(fd);
        // The marker decides, not the script's exit status.
        return fs::exists(out / kCorpusDone) ? out : fs::path();
    }();
    return dir;
}

fs::path CorpusFile(const std::string& name) {
    auto dir = CorpusDir();
    // Without the check for an empty directory, the join would give a bare relative name, looked
    // up in the current directory.
    if (dir.empty() || !fs::exists(dir / name)) return {};
    return dir / name;
}

T_MEDIA_INFO ParseBytes(const std::vector<uint8_t>& bytes, uint64_t* bytesRead) {
    CMediaInfo info;
    MemorySource src(std::span<const uint8_t>(bytes.data(), bytes.size()));
    MediaFile file(src);
    info.Parse(file);
    if (bytesRead) *bytesRead = file.bytes_read();
    return info.m_info;
}

// When the source cannot be opened nothing is parsed, and the caller gets the record as CMediaInfo
// constructed it.
T_MEDIA_INFO ParseHostFile(const fs::path& path) {
    CMediaInfo info;
    auto src = OpenHostFile(path.string());
    if (src) {
        MediaFile file(*src);
        info.Parse(file);
    }
    return info.m_info;
}

std::vector<uint8_t> ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators take raw bytes and skip no whitespace. A file that cannot be opened
    // gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Utf8(const WCHAR* text) {
    return ce::to_utf8(text);
}

bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> Id3v2Tag(int major, const std::vector<Id3Frame>& frames, size_t padding) {
    Bytes body;
    for (const auto& f : frames) {
        uint32_t n = static_cast<uint32_t>(f.data.size());
        body.str(f.id);
        if (major >= 4) {
            // Synchsafe: seven bits to a byte, top bit clear. A size of 200 becomes 00 00 01 48
            // here, but 00 00 00 C8 in the plain form below.
            body.u8((n >> 21) & 0x7F).u8((n >> 14) & 0x7F).u8((n >> 7) & 0x7F).u8(n & 0x7F);
        } else {
            body.be32(n);
        }
        body.be16(0).add(f.data);
    }
    body.zeros(padding);
    // Taken after the padding is added, so the tag size covers frames and padding but not the ten
    // header bytes. It is synchsafe for each major version, unlike the frame sizes.
    uint32_t n = static_cast<uint32_t>(body.size());
    Bytes tag;
    tag.str("ID3").u8(static_cast<uint8_t>(major)).u8(0).u8(0);
    tag.u8((n >> 21) & 0x7F).u8((n >> 14) & 0x7F).u8((n >> 7) & 0x7F).u8(n & 0x7F);
    return tag.add(body.v).v;
}

// Title and artist have 30 bytes each, at offsets 3 and 33. Longer text is cut, and shorter text
// keeps the zeros the vector started with.
std::vector<uint8_t> Id3v1Tag(const std::string& title, const std::string& artist, uint8_t genre) {
    std::vector<uint8_t> t(128, 0);
    std::copy_n("TAG", 3, t.begin());
    std::copy_n(title.begin(), std::min<size_t>(30, title.size()), t.begin() + 3);
    std::copy_n(artist.begin(), std::min<size_t>(30, artist.size()), t.begin() + 33);
    t[127] = genre;
    return t;
}

std::vector<uint8_t> Mp3Frames(size_t count) {
    Bytes b;
    // 144 * 128000 / 44100 is 417.96, cut to 417 because the header's padding bit is clear. Four
    // of those bytes are the header.
    for (size_t i = 0; i < count; ++i) b.u8(0xFF).u8(0xFB).u8(0x90).u8(0x00).zeros(417 - 4);
    return b.v;
}

std::optional<std::map<std::string, std::string>> FfProbe(const fs::path& path) {
    if (!HaveTool("ffprobe")) return std::nullopt;
    std::string cmd =
        "ffprobe -v error -show_format -show_streams -of flat '" + path.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::map<std::string, std::string> out;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), line.size(), p)) {
        std::string l(line.data());
        // Splitting at the first '=' leaves later ones in the value: title="a=b" gives a=b once
        // the quotes are stripped.
        auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        std::string k = l.substr(0, eq), v = l.substr(eq + 1);
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out[k] = v;
    }
    // The exit status is known only after the output has ended, so a failed run discards the pairs
    // already gathered.
    if (::pclose(p) != 0) return std::nullopt;
    return out;
}

}  // namespace mediainfo::testing
