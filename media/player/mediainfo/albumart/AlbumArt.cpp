// The album art of the playback screen: the picture file decoded through the imaging API.
#include "albumart/AlbumArt.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "MediaFile.h"
#include "ReaderUtil.h"
#include "ce/clock.h"
#include "ce/error.h"
#include "ce/memory.h"
#include "ce/objbase.h"
#include "ce/storage.h"
#include "ce/stream.h"
#include "ce/text.h"

using namespace mediainfo;

// ---- The picture file through the imaging API ------------------------------------------

HRESULT CreateStreamOnFile(LPCWSTR path, IStream** ppStream) {
    // The caller's pointer is cleared before anything else can fail, so the early returns below
    // leave it null.
    if (!ppStream) return E_POINTER;
    *ppStream = nullptr;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DebugPrint("CreateFile failed with GLE = %d\r\n", int(error));
        // The sum sets the top bit, which makes any ordinary error code a failure: error 2 becomes
        // 0x80000002. This is not the usual Win32 mapping, which would give 0x80070002.
        return static_cast<HRESULT>(error + 0x80000000u);
    }
    HGLOBAL block = nullptr;
    // The last error is read first, because printing, freeing and closing may change it. Callers
    // that find a failure themselves must therefore call SetLastError before this.
    auto fail = [&](const char* format) {
        DWORD error = GetLastError();
        DebugPrint(format, int(error));
        if (block) GlobalFree(block);
        CloseHandle(file);
        return static_cast<HRESULT>(error + 0x80000000u);
    };
    DWORD high = 0;
    // GetFileSize returns 0xFFFFFFFF both for a failure and as the low half of a real size. Only
    // the last error tells them apart, so a stale one must be cleared first.
    SetLastError(NO_ERROR);
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return fail("GetFileSize failed with GLE = %d\r\n");
    // A non-zero high half means 4 GiB or more. Exactly 16777216 bytes still pass.
    if (high != 0 || size > kMaxPictureFileBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return fail("GlobalAlloc failed with GLE = %d\r\n");
    }
    // CreateStreamOnHGlobal works on movable memory, so the block has to be locked to get an
    // address for ReadFile.
    block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return fail("GlobalAlloc failed with GLE = %d\r\n");
    void* bytes = GlobalLock(block);
    if (!bytes) return fail("GlobalAlloc failed with GLE = %d\r\n");
    DWORD got = 0;
    BOOL read = ReadFile(file, bytes, size, &got, nullptr);
    // Unlocked before the result is looked at, so that fail never frees a locked block.
    GlobalUnlock(block);
    if (!read) return fail("ReadFile failed with GLE = %d\r\n");
    if (got != size) {
        // The file shrank under us: not the picture whose size was asked.
        SetLastError(ERROR_HANDLE_EOF);
        return fail("ReadFile failed with GLE = %d\r\n");
    }
    // TRUE hands the block to the stream, which frees it on its last release; after success it
    // must not be freed here.
    HRESULT hr = CreateStreamOnHGlobal(block, TRUE, ppStream);
    if (FAILED(hr)) GlobalFree(block);  // no stream took it over
    // The stream works on the copy in memory, so the picture file need not stay open while
    // decoding.
    CloseHandle(file);
    return hr;
}

// A constructor cannot return the failure, so it leaves the factory empty and PrepareImage then
// returns 0 for every picture.
CImagingPicture::CImagingPicture() {
    HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IImagingFactory, m_pImagingFactory.put_void());
    if (FAILED(hr)) {
        DebugPrint("CoCreateInstance failed, hr: 0x%08x\r\n", unsigned(hr));
        m_pImagingFactory.reset();
    }
}

CImagingPicture::~CImagingPicture() {
    ReleaseImage();
    m_pImagingFactory.reset();
}

// First of two steps: opens the file as a stream, puts a decoder over it and reads the picture's
// size and format. No pixels are decoded yet; DecodeImage needs the decoder and m_imageInfo left
// here, and m_prepared is set only when all of it worked.
int CImagingPicture::PrepareImage(LPCWSTR path) {
    m_prepared = false;
    // Without a factory (its creation was logged) nothing can be decoded.
    if (!m_pImagingFactory) return 0;
    auto fail = [&](const char* format, HRESULT hr) {
        DebugPrint(format, unsigned(hr));
        m_pDecoder.reset();
        m_pStream.reset();
        return 0;
    };
    HRESULT hr = CreateStreamOnFile(path, m_pStream.put());
    if (FAILED(hr)) return fail("CreateStreamOnFile failed, hr: 0x%08x\r\n", hr);
    hr = m_pImagingFactory->CreateImageDecoder(m_pStream.get(), DecoderInitFlagBuiltIn1st,
                                               m_pDecoder.put());
    if (FAILED(hr)) return fail("CreateImageDecoder failed, hr: 0x%08x\r\n", hr);
    hr = m_pDecoder->GetImageInfo(&m_imageInfo);
    if (FAILED(hr)) return fail("GetImageInfo failed, hr: 0x%08x\r\n", hr);
    width = m_imageInfo.Width;
    height = m_imageInfo.Height;
    m_prepared = true;
    return 1;
}

// Second step: fills a new bitmap of the prepared size and format. HasImage and Draw go by
// m_pImage alone, so every failure drops it and a half-decoded picture is never drawn.
int CImagingPicture::DecodeImage() {
    m_pImage.reset();
    m_pImageSink.reset();
    m_pBitmap.reset();
    if (!m_prepared || !m_pDecoder) return 0;
    auto fail = [&] {
        m_pImage.reset();
        m_pImageSink.reset();
        m_pBitmap.reset();
        return 0;
    };
    m_pDecoder->SelectActiveFrame(&FrameDimensionPage, 0);
    HRESULT hr = m_pImagingFactory->CreateNewBitmap(m_imageInfo.Width, m_imageInfo.Height,
                                                    m_imageInfo.PixelFormat, m_pBitmap.put());
    if (FAILED(hr)) {
        DebugPrint("CreateNewBitmap failed, hr = 0x%08x\r\n", unsigned(hr));
        return fail();
    }
    // One bitmap is used through two interfaces: the decoder writes into it as an image sink, and
    // Draw shows it as an image.
    hr = m_pBitmap->QueryInterface(IID_IImageSink, m_pImageSink.put_void());
    if (FAILED(hr)) {
        DebugPrint("QueryInterface for ImageSink from BitmapImage failed, hr: 0x%08x\r\n",
                   unsigned(hr));
        return fail();
    }
    hr = m_pBitmap->QueryInterface(IID_IImage, m_pImage.put_void());
    if (FAILED(hr)) {
        DebugPrint("QueryInterface for Image from BitmapImage failed, hr: 0x%08x\r\n",
                   unsigned(hr));
        return fail();
    }
    hr = m_pDecoder->BeginDecode(m_pImageSink.get(), nullptr);
    if (FAILED(hr)) {
        // This line gives the code in decimal behind its "0x", as the unit's log always has.
        DebugPrint("BeginDecode into Bitmap Image failed, hr = 0x%08d\r\n", int(hr));
        return fail();
    }
    hr = m_pDecoder->Decode();
    // E_PENDING means that decoding is not finished and Decode must be called again; Sleep(0)
    // gives other threads a turn in between.
    while (hr == E_PENDING) {
        Sleep(0);
        hr = m_pDecoder->Decode();
    }
    // Called after a failed Decode too, since it closes what BeginDecode opened. It is given the
    // loop's last result, and its own result decides.
    hr = m_pDecoder->EndDecode(hr);
    if (FAILED(hr)) {
        DebugPrint("Decoding failed, hr = 0x%08x\r\n", unsigned(hr));
        return fail();
    }
    return 1;
}

bool CImagingPicture::Draw(HDC hdc, const RECT& dst) {
    // The null source rectangle selects the whole picture.
    return m_pImage && SUCCEEDED(m_pImage->Draw(hdc, &dst, nullptr));
}

// Drops everything that belongs to one picture but keeps the factory, so the object can go
// straight to another PrepareImage.
void CImagingPicture::ReleaseImage() {
    m_pImage.reset();
    m_pImageSink.reset();
    m_pBitmap.reset();
    m_pStream.reset();
    m_pDecoder.reset();
    m_prepared = false;
    m_imageInfo = ImageInfo{};
    width = height = 0;
}

// ---- CAlbumArt ---------------------------------------------------------------------------

CAlbumArt::CAlbumArt()
    : m_pPicture(new (std::nothrow) CImagingPicture), m_pNext(new (std::nothrow) CImagingPicture) {}

CAlbumArt::~CAlbumArt() {
    Reset();
}

std::pair<uint32_t, uint32_t> CAlbumArt::Locked() {
    std::lock_guard lock(m_lock);
    return {m_width, m_height};
}

// Leaves m_pNext alone: it belongs to the play thread and is not guarded by the lock.
void CAlbumArt::Reset() {
    std::lock_guard lock(m_lock);
    if (m_pPicture) m_pPicture->ReleaseImage();
    m_path.clear();
    m_width = m_height = 0;
}

// On failure the shown picture and its size stay as they were; only m_pNext is emptied.
int CAlbumArt::DecoderAlbumArtJPG(LPCWSTR pictureFile) {
    if (!m_pNext) return 0;
    // Decoded off the lock: the window thread keeps drawing the previous picture until the
    // new one is handed over whole.
    DebugPrint("[WINCE] DecoderAlbumArtJPG[%s]\n", ce::to_utf8(pictureFile).c_str());
    if (!m_pNext->PrepareImage(pictureFile)) {
        DebugPrint("[PrepareImage Fail\n");
        m_pNext->ReleaseImage();
        return 0;
    }
    if (!m_pNext->DecodeImage()) {
        DebugPrint("[DecodeImage Fail\n");
        m_pNext->ReleaseImage();
        return 0;
    }
    {
        // The lock covers just the size copy and a pointer swap, so drawing hardly waits. The size
        // must be taken first, as m_pNext is the old picture after the swap.
        std::lock_guard lock(m_lock);
        m_width = m_pNext->width;
        m_height = m_pNext->height;
        std::swap(m_pPicture, m_pNext);
    }
    // The previous picture is no longer seen by the window thread.
    if (m_pNext) m_pNext->ReleaseImage();
    return 1;
}

int CAlbumArt::LoadFromId3(LPCWSTR mediaPath, LPCWSTR pictureFile) {
    auto source = OpenCeFile(mediaPath);
    if (!source) return 0;
    MediaFile file(*source);
    // The result owns its bytes, so it stays valid once the media file is closed.
    auto picture = ExtractAlbumArt(file);
    source.reset();  // the media file is closed on every path
    if (!picture || picture->empty()) return 0;
    // The picture goes through a file because the decoder step takes a path; its folder must exist
    // before the file can be created.
    if (!CreateFolderOf(pictureFile) || !WriteCeFile(pictureFile, *picture)) return 0;
    if (!DecoderAlbumArtJPG(pictureFile)) return 0;
    // DecoderAlbumArtJPG takes the same non-recursive mutex, so the lock may only be taken after
    // it returns.
    std::lock_guard lock(m_lock);
    m_path = pictureFile;
    return 1;
}

bool CAlbumArt::DrawPicture(HDC hdc, const RECT& dst) {
    // Held for the whole draw, so the play thread can neither swap nor release the picture in the
    // middle of it.
    std::lock_guard lock(m_lock);
    return m_pPicture && m_pPicture->Draw(hdc, dst);
}

bool CAlbumArt::HasPicture() {
    std::lock_guard lock(m_lock);
    return m_pPicture && m_pPicture->HasImage();
}

ImageInfo CAlbumArt::PictureInfo() {
    std::lock_guard lock(m_lock);
    if (!m_pPicture || !m_pPicture->HasImage()) return ImageInfo{};
    // Returned by value, so the caller's copy does not depend on the picture after the lock is
    // gone.
    return m_pPicture->imageInfo();
}
