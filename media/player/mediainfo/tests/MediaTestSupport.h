#pragma once
// Shared by the media-information tests: the corpus made by real encoders, byte builders for
// small fixtures, and ffprobe's view of a file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MediaInfo.h"

namespace mediainfo::testing {

// The generated corpus (made once per build folder, shared by parallel tests: by ctest's
// mediainfo_corpus fixture before any case, or here by a binary run on its own); empty
// when it could not be made.
std::filesystem::path CorpusDir();
// A corpus file, or empty when that file could not be made (its encoder is missing).
std::filesystem::path CorpusFile(const std::string& name);

#define MEDIAINFO_CORPUS_FILE(var, name)               \
    auto var = ::mediainfo::testing::CorpusFile(name); \
    if (var.empty()) GTEST_SKIP() << "corpus file " << name << " not made (encoder missing?)"

// The readers' record of bytes in memory; bytesRead, when given, gets what they read.
T_MEDIA_INFO ParseBytes(const std::vector<uint8_t>& bytes, uint64_t* bytesRead = nullptr);
T_MEDIA_INFO ParseHostFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadHostFile(const std::filesystem::path& path);
std::string Utf8(const WCHAR* text);
bool HaveTool(const std::string& name);

// Little builder of test bytes.
class Bytes {
public:
    Bytes& str(std::string_view s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& u8(uint8_t b) {
        v.push_back(b);
        return *this;
    }
    Bytes& be16(uint16_t x) { return u8(uint8_t(x >> 8)).u8(uint8_t(x)); }
    Bytes& be24(uint32_t x) { return u8(uint8_t(x >> 16)).be16(uint16_t(x)); }
    Bytes& be32(uint32_t x) { return be16(uint16_t(x >> 16)).be16(uint16_t(x)); }
    Bytes& be64(uint64_t x) { return be32(uint32_t(x >> 32)).be32(uint32_t(x)); }
    Bytes& le16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& le32(uint32_t x) { return le16(uint16_t(x)).le16(uint16_t(x >> 16)); }
    Bytes& le64(uint64_t x) { return le32(uint32_t(x)).le32(uint32_t(x >> 32)); }
    Bytes& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& fill(size_t n, uint8_t b) {
        v.insert(v.end(), n, b);
        return *this;
    }
    Bytes& add(const std::vector<uint8_t>& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    size_t size() const { return v.size(); }
    std::vector<uint8_t> v;
};

struct Id3Frame {
    std::string id;
    std::vector<uint8_t> data;
};
// An ID3v2 tag of the given major version; frame sizes synchsafe from version 4 on.
std::vector<uint8_t> Id3v2Tag(int major, const std::vector<Id3Frame>& frames, size_t padding = 0);
// An ID3v1 tag (128 bytes).
std::vector<uint8_t> Id3v1Tag(const std::string& title, const std::string& artist, uint8_t genre);
// MPEG-1 Layer III frames at 128 kbit/s, 44100 Hz, stereo (417 bytes each).
std::vector<uint8_t> Mp3Frames(size_t count);

// What ffprobe reads from a file (flat keys such as "format.duration",
// "streams.stream.0.sample_rate", "format.tags.title").
std::optional<std::map<std::string, std::string>> FfProbe(const std::filesystem::path& path);

}  // namespace mediainfo::testing
