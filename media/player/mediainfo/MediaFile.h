#pragma once
// What the format readers call the open file: a size query and reads at absolute offsets,
// over a source that is a file or bytes in memory (tests, fuzzing, the benchmark).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ce/types.h"

namespace mediainfo {

// The largest buffer one read may ask for; a bigger request from a file's own numbers is
// treated as an allocation failure by the readers.
constexpr size_t kMaxReadBytes = 64u << 20;

class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual std::optional<uint64_t> size() = 0;
    // Up to out.size() bytes at offset; how many arrived, or nothing when the read failed.
    virtual std::optional<size_t> read_at(uint64_t offset, std::span<uint8_t> out) = 0;
};

class MemorySource final : public MediaSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit MemorySource(std::vector<uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
    std::optional<uint64_t> size() override { return bytes_.size(); }
    std::optional<size_t> read_at(uint64_t offset, std::span<uint8_t> out) override;

private:
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> bytes_;
};

// A file of the host, by host path. Fails with errno in `error`.
std::unique_ptr<MediaSource> OpenHostFile(const std::string& path, int* error = nullptr);
// A file of the unit, by CE path ("\SDMMC Card\x.mp3"), read-only and existing only. On
// failure the platform's last error is set (2 file not found, 3 path not found, ...).
std::unique_ptr<MediaSource> OpenCeFile(LPCWSTR path);
// Creates or truncates a file of the unit and writes bytes to it; false on any failure.
bool WriteCeFile(LPCWSTR path, std::span<const uint8_t> bytes);
// Makes the folder a file of the unit goes into when it is missing (one level: its parent
// must exist). True when the folder is there afterwards.
bool CreateFolderOf(LPCWSTR path);

class MediaFile {
public:
    explicit MediaFile(MediaSource& source) : source_(source) {}

    // The size query (cached); nothing when it failed.
    std::optional<uint64_t> Size();
    // The low 32 bits of the size, as the readers store it in `filesize`.
    uint32_t Size32() { return static_cast<uint32_t>(Size().value_or(0)); }
    // Exactly n bytes at offset, or nothing (short read, failure, or n above kMaxReadBytes).
    std::optional<std::vector<uint8_t>> Read(uint64_t offset, size_t n);
    // Up to n bytes at offset (fewer at the end of the file), or nothing on failure.
    std::optional<std::vector<uint8_t>> ReadUpTo(uint64_t offset, size_t n);
    // Exactly out.size() bytes into a buffer the caller owns.
    bool ReadInto(uint64_t offset, std::span<uint8_t> out);

    uint64_t bytes_read() const { return bytes_read_; }
    uint32_t reads() const { return reads_; }

private:
    MediaSource& source_;
    std::optional<std::optional<uint64_t>> size_;
    uint64_t bytes_read_ = 0;
    uint32_t reads_ = 0;
};

}  // namespace mediainfo
