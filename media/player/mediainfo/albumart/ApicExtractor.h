#pragma once
// The picture of a music file's ID3 version 2 tag ("APIC"), as bytes: the readers' part of
// the album art, which needs no imaging.
#include <cstdint>
#include <optional>
#include <vector>

namespace mediainfo {
class MediaFile;
}

// Finds the picture inside an ID3 version 2 tag.
class CApicExtractor {
public:
    CApicExtractor(mediainfo::MediaFile& file, uint64_t size) : m_file(file), m_fileSize(size) {}
    // 1 when the tag was walked (with or without a picture), 0 on a failure.
    int FindPicture(uint32_t tagSize);
    const std::optional<std::vector<uint8_t>>& picture() const { return m_picture; }

private:
    std::optional<std::vector<uint8_t>> m_picture;
    mediainfo::MediaFile& m_file;
    uint64_t m_fileSize;
};

namespace mediainfo {
// The picture bytes of a media file's tag, or nothing (no tag, no picture, unreadable).
std::optional<std::vector<uint8_t>> ExtractAlbumArt(MediaFile& file);
}  // namespace mediainfo
