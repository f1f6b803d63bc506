#include "TCPhotoManager.h"

#include <mutex>

#include "YUVRenderer.h"
#include "ce/debug.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace {

constexpr const char* kTag = "Leafshow";

std::mutex g_renderer_lock;
CYUVRenderer* g_renderer = nullptr;

}  // namespace

CYUVRenderer* shared_renderer(int screenWidth, int screenHeight) {
    std::lock_guard lock(g_renderer_lock);
    if (!g_renderer) g_renderer = new CYUVRenderer(screenWidth, screenHeight);
    return g_renderer;
}

void destroy_shared_renderer() {
    std::lock_guard lock(g_renderer_lock);
    delete g_renderer;
    g_renderer = nullptr;
}

CTCPhotoManager::CTCPhotoManager() {
    m_nScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_nScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (m_nScreenWidth <= 0) m_nScreenWidth = 800;
    if (m_nScreenHeight <= 0) m_nScreenHeight = 480;
    CYUVRenderer* r = shared_renderer(m_nScreenWidth, m_nScreenHeight);
    m_pDecoders[kJpegSlot] = std::make_unique<CTCCJpgSwDecode>(r);
    m_pDecoders[kBmpSlot] = std::make_unique<CTCCBmpSwDecode>(r);
    m_pDecoders[kPngSlot] = std::make_unique<CTCCPngSwDecode>(r);
    m_pDecoders[kGifSlot] = std::make_unique<CTCCGifSwDecode>(r);
    m_pDecoders[kImagingSlot] = std::make_unique<CWinCESwDecode>(r);
}

CTCPhotoManager::~CTCPhotoManager() {
    // In slot order, as they were made (members would go in reverse).
    for (auto& d : m_pDecoders) d.reset();
}

BYTE CTCPhotoManager::GetFormatIndex(const GUID& format) {
    if (format == ImageFormatJPEG) return kJpegSlot;
    if (format == ImageFormatPNG) return kPngSlot;
    if (format == ImageFormatBMP) return kBmpSlot;
    if (format == ImageFormatGIF) return kGifSlot;
    return kImagingSlot;
}

const char* CTCPhotoManager::GetSlotName(BYTE slot) {
    static constexpr const char* kNames[kSlots] = {"TCC H/W JPEG Decoder", "TCC S/W JPEG Decoder",
                                                   "TCC S/W BMP Decoder",  "TCC S/W PNG Decoder",
                                                   "TCC S/W GIF Decoder",  "WinCE S/W Decoder"};
    return slot < kSlots ? kNames[slot] : "";
}

const char* CTCPhotoManager::GetPixelFormatName(PixelFormatID format) {
    struct Name {
        PixelFormatID value;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {0, "Undefined"},
        {PixelFormatIndexed, "Indexed"},
        {PixelFormatGDI, "GDI"},
        {PixelFormatAlpha, "Alpha"},
        {PixelFormatExtended, "Extended"},
        {PixelFormatCanonical, "Canonical"},
        {PixelFormat1bppIndexed, "1bpp Indexed"},
        {PixelFormat4bppIndexed, "4bpp Indexed"},
        {PixelFormat8bppIndexed, "8bpp Indexed"},
        {PixelFormat16bppRGB555, "16bpp RGB555"},
        {PixelFormat16bppRGB565, "16bpp RGB565"},
        {PixelFormat16bppARGB1555, "16bpp ARGB1555"},
        {PixelFormat24bppRGB, "24bpp RGB"},
        {PixelFormat32bppRGB, "32bpp RGB"},
        {PixelFormat32bppARGB, "32bpp ARGB"},
        {PixelFormat32bppPARGB, "32bpp PARGB"},
        {PixelFormat48bppRGB, "48bpp RGB"},
        {PixelFormat64bppARGB, "64bpp ARGB"},
        {PixelFormat64bppPARGB, "64bpp PARGB"},
    };
    for (const Name& n : kNames)
        if (n.value == format) return n.name;
    return "Unknown";
}

int CTCPhotoManager::OpenImage(const WCHAR* name, int, int, BYTE hardware, int* frames, int) {
    m_FileName = name ? name : u"";
    CPhotoDecoder* imaging = m_pDecoders[kImagingSlot].get();
    if (!imaging) return 0;
    // What the previous picture left must not choose this one's decoder.
    imaging->m_nWidth = imaging->m_nHeight = 0;
    imaging->m_PixelFormat = PixelFormatUndefined;
    imaging->m_RawFormat = GUID{};
    m_nCurrent = kImagingSlot;
    int result = imaging->GetImageInfo(name, 0, 0, hardware, frames);
    if (!result) return 0;  // unreadable: nothing to decode
    const UINT w = imaging->m_nWidth, h = imaging->m_nHeight;
    m_nCurrent = GetFormatIndex(imaging->m_RawFormat);
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    if (d) {
        d->RotateImage(0, hardware);
        if (m_nCurrent != kImagingSlot) {
            d->m_PixelFormat = imaging->m_PixelFormat;
            d->m_RawFormat = imaging->m_RawFormat;
            result = d->PrepareImage(name, int(w), int(h), hardware);
            // The codec decoder holds the picture now; the imaging decoder lets it go.
            imaging->Close();
        }
    } else {
        result = 0;
    }
    ce::log_line(kTag, "==============================================");
    ce::log_line(kTag, "[TCPhotoManager]File Name     : %s", ce::to_utf8(m_FileName).c_str());
    ce::log_line(kTag, "[TCPhotoManager]Cdeoc Type    : %s", GetSlotName(m_nCurrent));
    ce::log_line(kTag, "[TCPhotoManager]Image Size    : %d x %d", int(w), int(h));
    ce::log_line(kTag, "[TCPhotoManager]Pixel Format  : %s",
                 GetPixelFormatName(imaging->m_PixelFormat));
    ce::log_line(kTag, "[TCPhotoManager]Frame Num     : %d", frames ? *frames : 0);
    ce::log_line(kTag, "----------------------------------------------");
    return result;
}

int CTCPhotoManager::Decode(int frameIndex, BYTE) {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    if (!d) return 0;
    if (m_nCurrent == kImagingSlot) return d->Decode(nullptr, frameIndex);
    int select = 1;
    const DWORD start = GetTickCount();
    const int rc = d->Decode(&select, frameIndex);
    m_dwDecodeMs = GetTickCount() - start;
    if (rc == 1 && select) d->SelectBitmap();
    return rc;
}

int CTCPhotoManager::IsDecoded() {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    return d ? d->IsDecoded() : 0;
}

int CTCPhotoManager::GetDecoderType() {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    return d ? d->GetDecoderType() : 0;
}

int CTCPhotoManager::Draw(HDC hdc, const RECT* rect, int, BYTE) {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    if (!d) return 0;
    if (g_renderer) {
        g_renderer->SetOutputSize(m_nScreenWidth, m_nScreenHeight);
        g_renderer->SetSkipScaler(0);
    }
    return d->Draw(hdc, rect);
}

int CTCPhotoManager::Rotate(float angle, BYTE hardware) {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    return d ? d->RotateImage(angle, hardware) : 0;
}

void CTCPhotoManager::CloseAll() {
    for (auto& d : m_pDecoders)
        if (d) d->Close();
}

void CTCPhotoManager::GetImageSize(int* width, int* height) {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    if (width) *width = d ? int(d->m_nWidth) : 0;
    if (height) *height = d ? int(d->m_nHeight) : 0;
}

DWORD CTCPhotoManager::GetFrameDelay() {
    CPhotoDecoder* d = m_pDecoders[m_nCurrent].get();
    return d ? d->GetFrameDelay() : 0;
}
