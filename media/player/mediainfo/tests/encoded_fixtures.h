#pragma once
// Media files made by real encoders (ffmpeg) at test time, kept in the build folder between
// runs, and ffprobe's answers about them to compare with.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mediainfo::testing {

bool HaveFfmpeg();
#define SKIP_WITHOUT_FFMPEG()                                                         \
    do {                                                                              \
        if (!::mediainfo::testing::HaveFfmpeg())                                      \
            GTEST_SKIP() << "ffmpeg/ffprobe not installed: encoded fixtures skipped"; \
    } while (0)

// The file `name` (its extension picks the container) made by `ffmpeg -y <args> <file>`;
// nothing when ffmpeg failed.
std::optional<std::filesystem::path> MakeFixture(const std::string& name, const std::string& args);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// One stream's packets as ffprobe demuxes them, in file order.
struct ProbedPacket {
    uint64_t pos = 0;
    uint32_t size = 0;
    int64_t duration = 0;
    bool key = false;
};
std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& file, const std::string& sel);
// `stream=<key>` of the selected stream ("v:0", "a:0"), as ffprobe prints it.
std::string ProbeStream(const std::filesystem::path& file, const std::string& sel,
                        const std::string& key);

}  // namespace mediainfo::testing
