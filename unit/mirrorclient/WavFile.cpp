#include "WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace mirrorclient {
namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

std::optional<WavData> read_wav(const std::filesystem::path& file, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot open the file");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    WavData wav;
    bool have_format = false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        const size_t size = le32(chunk + 4);
        const size_t body = at + 8;
        if (size > bytes.size() - body) return fail("a chunk runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return fail("the format chunk is too short");
            const uint16_t tag = le16(chunk + 8);
            if (tag != kFormatPcm && tag != kFormatExtensible) return fail("not PCM");
            wav.channels = le16(chunk + 10);
            wav.rate = static_cast<int>(le32(chunk + 12));
            wav.bits = le16(chunk + 22);
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return fail("the data comes before the format");
            wav.samples.assign(bytes.begin() + static_cast<long>(body),
                               bytes.begin() + static_cast<long>(body + size));
            return wav;
        }
        at = body + size + (size & 1);
    }
    return fail("no data chunk");
}

}  // namespace mirrorclient
