#pragma once
// Small helpers the format readers share.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "MediaInfo.h"

namespace mediainfo {

inline bool StartsWith(std::span<const uint8_t> b, const char* sig, size_t at = 0) {
    size_t n = std::strlen(sig);
    return at <= b.size() && b.size() - at >= n && std::memcmp(b.data() + at, sig, n) == 0;
}

inline uint32_t Be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}
inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}
inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint16_t Be16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// ID3v2 "synchsafe" 28-bit number: 7 bits of each of four bytes, most significant first.
inline uint32_t Synchsafe32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t(b[at] & 0x7F) << 21) | (uint32_t(b[at + 1] & 0x7F) << 14) |
           (uint32_t(b[at + 2] & 0x7F) << 7) | uint32_t(b[at + 3] & 0x7F);
}

// One frame of an ID3 version 2 tag (the whole tag, its 10-byte header first): its id and
// body. Frames start at pos (10 for the first) and pos moves on to the next; nothing at the
// padding (an id of 0), when no header fits or when a frame runs past the tag.
struct Id3v2Frame {
    uint32_t id;
    std::span<const uint8_t> body;
};
inline std::optional<Id3v2Frame> NextId3v2Frame(std::span<const uint8_t> tag, uint64_t& pos) {
    if (tag.size() < 10 || pos + 10 >= tag.size()) return std::nullopt;
    uint32_t id = Be32(tag, pos);
    if (id == 0) return std::nullopt;
    // Version 4 frame sizes are synchsafe; earlier versions store plain numbers.
    uint32_t size = tag[3] >= 4 ? Synchsafe32(tag, pos + 4) : Be32(tag, pos + 4);
    uint64_t data = pos + 10;
    if (data + size > tag.size()) return std::nullopt;  // 64-bit: a huge size cannot wrap
    pos = data + size;
    return Id3v2Frame{id, tag.subspan(data, size)};
}

inline void StoreFileSize(T_MEDIA_INFO& info, uint32_t size32) {
    info.filesize = size32;
}

}  // namespace mediainfo

namespace mediainfo {
// The readers' own debug messages, as they stand, to the debug output (stderr). Quiet
// output is for the fuzz targets and the benchmark.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetDebugOutput(bool on);
}  // namespace mediainfo
