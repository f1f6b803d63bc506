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

#include "ce/com_object.h"
#include "ce/imaging.h"
#include "albumart/ApicExtractor.h"
#include "ce/types.h"

namespace mediainfo {
class MediaFile;
}

// The largest picture file CreateStreamOnFile takes into memory. Covers are tens or hundreds
// of kilobytes; a bigger file is refused as an allocation would be.
constexpr DWORD kMaxPictureFileBytes = 16u << 20;

// Reads a whole file into movable global memory and makes a stream over it that frees the
// memory when the stream is released. On failure the last error + 0x80000000.
HRESULT CreateStreamOnFile(LPCWSTR path, IStream** ppStream);

// The imaging API's picture: the file's bytes in a stream, a decoder over them, and the
// bitmap the decoder fills, which draws itself into a DC.
class CImagingPicture {
public:
    CImagingPicture();
    virtual ~CImagingPicture();
    int PrepareImage(LPCWSTR path);
    int DecodeImage();
    bool Draw(HDC hdc, const RECT& dst);
    void ReleaseImage();
    bool HasImage() const { return static_cast<bool>(m_pImage); }
    // What the decoder said of the prepared picture (RawDataFormat tells JPEG from PNG).
    const ImageInfo& imageInfo() const { return m_imageInfo; }

    uint32_t width = 0;
    uint32_t height = 0;

private:
    ce::com::ComPtr<IImage> m_pImage;
    ce::com::ComPtr<IImagingFactory> m_pImagingFactory;
    ce::com::ComPtr<IImageSink> m_pImageSink;
    ce::com::ComPtr<IImageDecoder> m_pDecoder;
    ce::com::ComPtr<IBitmapImage> m_pBitmap;
    ce::com::ComPtr<IStream> m_pStream;
    bool m_prepared = false;
    ImageInfo m_imageInfo{};
};

// Created with the playback screen's album-art window (COM is initialised by then). The play
// thread calls LoadFromId3 and Reset; the window's thread calls DrawPicture.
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
    // The shown picture's image information; all zero when there is none.
    ImageInfo PictureInfo();

    uint32_t width() { return Locked().first; }
    uint32_t height() { return Locked().second; }

private:
    std::pair<uint32_t, uint32_t> Locked();

    std::mutex m_lock;                            // guards everything below but m_pNext
    std::unique_ptr<CImagingPicture> m_pPicture;  // the one shown
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::u16string m_path;
    // The next picture is decoded here by the play thread, off the lock, and then swapped
    // with the shown one; the two objects keep their imaging factories for later pictures.
    std::unique_ptr<CImagingPicture> m_pNext;
};
