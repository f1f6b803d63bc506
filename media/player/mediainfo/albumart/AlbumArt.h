#pragma once
// Album art: the picture of a music file's ID3 version 2 tag ("APIC"), written to a picture
// file and decoded for the playback screen's album-art window. The play thread loads it,
// the window's thread draws it: the decoded picture is handed over under a lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ce/types.h"

namespace mediainfo {
class MediaFile;
}

// Decodes a picture file and draws it; the platform's imaging API stands behind it.
class IPictureDecoder {
public:
    virtual ~IPictureDecoder() = default;
    // Loads the file and reads its image information.
    virtual HRESULT Prepare(LPCWSTR path, uint32_t& width, uint32_t& height) = 0;
    virtual HRESULT Decode() = 0;
    virtual bool Draw(HDC hdc, const RECT& dst) = 0;
    virtual void Release() = 0;
};
using PictureDecoderFactory = std::unique_ptr<IPictureDecoder> (*)();
// The imaging layer registers its decoder here; without one no picture can be decoded.
void SetPictureDecoderFactory(PictureDecoderFactory factory);

class CImagingPicture {
public:
    CImagingPicture();
    virtual ~CImagingPicture();
    int PrepareImage(LPCWSTR path);
    int DecodeImage();
    bool Draw(HDC hdc, const RECT& dst);
    void ReleaseImage();
    bool HasImage() const { return m_decoded; }

    uint32_t width = 0;
    uint32_t height = 0;

private:
    std::unique_ptr<IPictureDecoder> m_pFactory;
    bool m_prepared = false;
    bool m_decoded = false;
};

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

class CAlbumArt {
public:
    CAlbumArt();
    ~CAlbumArt();
    // Play thread: 1 when a picture was found, written to pictureFile and decoded.
    int LoadFromId3(LPCWSTR mediaPath, LPCWSTR pictureFile);
    void Reset();
    int DecoderAlbumArtJPG(LPCWSTR pictureFile);
    // Window thread: draws the decoded picture stretched into dst; false when there is none.
    bool DrawPicture(HDC hdc, const RECT& dst);
    bool HasPicture();

    uint32_t width() { return Locked().first; }
    uint32_t height() { return Locked().second; }

private:
    std::pair<uint32_t, uint32_t> Locked();

    std::mutex m_lock;  // guards everything below
    std::unique_ptr<CImagingPicture> m_pPicture;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::u16string m_path;
};
