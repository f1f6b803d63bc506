/*
 * Makes media files with ffmpeg and asks ffprobe about them, both through the shell. Each command
 * goes through Run, which gives the output only when the command exits with 0. MakeFixture keeps
 * finished files by name in FixtureDir, so a later call or run reuses them. ProbePackets and
 * ProbeStream parse ffprobe's text and return an empty result when it fails.
 */
#include "encoded_fixtures.h"

#include <algorithm>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mediainfo::testing {
namespace {

// Reads to the end of the output before pclose, so a long answer cannot stall the child on a full
// pipe.
std::optional<std::string> Run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::filesystem::path FixtureDir() {
#ifdef MEDIAINFO_FIXTURE_DIR
    return MEDIAINFO_FIXTURE_DIR;
#else
    return std::filesystem::temp_directory_path() / "mediainfo-table-fixtures";
#endif
}

}  // namespace

bool HaveFfmpeg() {
    // Both outputs are discarded, so success is an empty string and only has_value() tells it from
    // failure. The answer is kept for the life of the process.
    static const bool have = Run("ffmpeg -version >/dev/null 2>&1 && ffprobe -version "
                                 ">/dev/null 2>&1")
                                 .has_value();
    return have;
}

// An existing file is returned whatever args says, so changed arguments need a new name or an
// emptied directory. args reaches the shell as it stands, because it holds several arguments; the
// caller quotes within it.
std::optional<std::filesystem::path> MakeFixture(const std::string& name, const std::string& args) {
    std::filesystem::path dir = FixtureDir();
    std::filesystem::path file = dir / name;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return file;
    std::filesystem::create_directories(dir, ec);
    // Tests run in parallel: each makes its own copy and renames it into place.
    std::filesystem::path stem = std::filesystem::path(name).stem();
    // The extension stays last because ffmpeg picks the container from it: clip.mp4 in process 42
    // is written as clip.tmp42.mp4.
    std::filesystem::path tmp = dir / (stem.string() + ".tmp" + std::to_string(::getpid()) +
                                       std::filesystem::path(name).extension().string());
    std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " " +
                      Quote(tmp.string()) + " >/dev/null 2>&1";
    if (!Run(cmd)) {
        std::filesystem::remove(tmp, ec);
        return std::nullopt;
    }
    // Both names are in one directory, so the rename swaps in a finished file in one step and
    // other tests never see a half-written one.
    std::filesystem::rename(tmp, file, ec);
    if (ec) return std::nullopt;
    return file;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& file, const std::string& sel) {
    auto out =
        Run("ffprobe -v error -select_streams " + sel +
            " -show_entries packet=pos,size,duration,flags -of csv=p=0 " + Quote(file.string()));
    std::vector<ProbedPacket> packets;
    if (!out) return packets;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        // csv: duration,size,pos,flags in ffprobe's own field order
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string v;
        while (std::getline(fields, v, ',')) f.push_back(v);
        // Lines without all four fields, such as blank ones, are not packets.
        if (f.size() < 4) continue;
        ProbedPacket p;
        // A duration or position ffprobe does not know becomes 0, which a test cannot tell from a
        // real 0.
        p.duration = (f[0] == "N/A" || f[0].empty()) ? 0 : std::stoll(f[0]);
        p.size = static_cast<uint32_t>(std::stoul(f[1]));
        p.pos = (f[2] == "N/A" || f[2].empty()) ? 0 : std::stoull(f[2]);
        p.key = !f[3].empty() && f[3][0] == 'K';
        packets.push_back(p);
    }
    return packets;
}

std::string ProbeStream(const std::filesystem::path& file, const std::string& sel,
                        const std::string& key) {
    auto out = Run("ffprobe -v error -select_streams " + sel + " -show_entries stream=" + key +
                   " -of default=nw=1:nk=1 " + Quote(file.string()));
    // A failed probe and an empty answer look the same to the caller.
    if (!out) return {};
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    return *out;
}

}  // namespace mediainfo::testing
