#include "PhotoDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Rotation.h"
#include "YUVRenderer.h"
#include "ce/debug.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/memory.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

constexpr const char* kTag = "Leafshow";

// Checked like printf at every call, which a forwarding template would not be.
__attribute__((format(printf, 1, 2))) void log(const char* fmt, ...) {
    char line[2048];  // as long as the platform's own line
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    ce::log_line(kTag, "%s", line);
}

// A zeroed buffer of `n` bytes; false, with `line` when given, when the memory is not there.
bool allocate(std::vector<unsigned char>& buffer, size_t n, const char* line) {
    try {
        buffer.assign(n, 0);
        return true;
    } catch (const std::bad_alloc&) {
        buffer = {};
        if (line) log("%s", line);
        return false;
    }
}

}  // namespace

OutputSize codec_output_size(UINT w, UINT h, uint64_t limit, UINT box_w, UINT box_h) {
    uint64_t width = w, height = h;
    if (w == 0 || h == 0) return {};
    if (uint64_t(w) * h * 2 > limit) {
        const uint64_t budget = uint64_t(box_w) * box_h;
        if (box_w / w > box_h / h) {
            width = uint64_t(w) * box_h / h;
            height = box_h;
            if (width > box_w) {
                height = budget / width;
                width = box_w;
            }
        } else {
            width = box_w;
            height = uint64_t(h) * box_w / w;
            if (height > box_h) {
                width = budget / height;
                height = box_h;
            }
        }
    }
    if (width == 0 || height == 0) return {};
    if (width % 2) ++width;
    if (height % 2) ++height;
    return {UINT(width), UINT(height)};
}

// ---- The codec decoders' shared parts ---------------------------------------------------

CTCCSwDecode::CTCCSwDecode(CYUVRenderer* renderer) : CPhotoDecoder(renderer) {
    m_hMemDC = CreateCompatibleDC(nullptr);
}

CTCCSwDecode::~CTCCSwDecode() {
    // The derived destructor closed the codec; what is left is the DC.
    if (m_hMemDC) DeleteDC(m_hMemDC);
}

bool CTCCSwDecode::Begin(const WCHAR* name, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    Close();
    m_pFile = _wfopen(name, u"rb");
    if (!m_pFile) {
        log("fopen Fail");
        return false;
    }
    m_nWidth = UINT(width);
    m_nHeight = UINT(height);
    return true;
}

bool CTCCSwDecode::CreateDib(UINT width, UINT height, bool rgb32) {
    DeleteDib();
    if (width == 0 || height == 0) return false;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = LONG(width);
    info.header.biHeight = -LONG(height);
    info.header.biPlanes = 1;
    info.header.biBitCount = rgb32 ? 32 : 16;
    info.header.biCompression = rgb32 ? BI_RGB : BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    m_hDib = CreateDIBSection(m_hMemDC, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                              &bits, nullptr, 0);
    if (!m_hDib || !bits) {
        m_hDib = nullptr;
        return false;
    }
    m_pBits = bits;
    m_bRgb32 = rgb32;
    m_nOutWidth = width;
    m_nOutHeight = height;
    std::memset(m_pBits, 0, DibBytes());
    m_Target = {m_pBits, width, height};
    return true;
}

void CTCCSwDecode::DeleteDib() {
    if (m_bSelected && m_hMemDC) SelectObject(m_hMemDC, m_hOldBitmap);
    m_bSelected = false;
    m_hOldBitmap = nullptr;
    if (m_hDib) DeleteObject(m_hDib);
    m_hDib = nullptr;
    m_pBits = nullptr;
    m_Target = {};
}

int CTCCSwDecode::Decoded(int* select) {
    CloseCodec();
    if (select) *select = int(DibBytes());
    m_bDecoded = 1;
    return 1;
}

int CTCCSwDecode::SelectBitmap() {
    if (!m_hDib || !m_hMemDC) return 0;
    HGDIOBJ old = SelectObject(m_hMemDC, m_hDib);
    if (!m_bSelected) m_hOldBitmap = old;
    m_bSelected = true;
    return 1;
}

int CTCCSwDecode::Draw(HDC hdc, const RECT* rect) {
    if (!hdc || !rect || !m_hMemDC || !m_hDib) return 0;
    if (!m_bSelected) SelectBitmap();
    if (m_bNullBrush) SelectObject(hdc, GetStockObject(NULL_BRUSH));
    return StretchBlt(hdc, rect->left, rect->top, rect->right - rect->left,
                      rect->bottom - rect->top, m_hMemDC, 0, 0, int(m_nOutWidth), int(m_nOutHeight),
                      SRCCOPY);
}

int CTCCSwDecode::RotateImage(float angle, BYTE hardware) {
    const int a = int(angle);
    if (hardware) {
        if (m_pRenderer) {
            if (a == 90)
                m_pRenderer->SetRotation(1, 3);
            else if (a == 180)
                m_pRenderer->SetRotation(1, 2);
            else if (a == 270)
                m_pRenderer->SetRotation(1, 1);
            else
                m_pRenderer->SetRotation(0, 0);
        }
        return 1;
    }
    if (angle == m_fAngle || !m_hDib) return 1;
    const leafshow::Turn turn = leafshow::turn_between(int(m_fAngle), a);
    const unsigned bpp = m_bRgb32 ? 4 : 2;
    leafshow::Turned t = leafshow::turn_pixels(static_cast<const uint8_t*>(m_pBits), DibBytes(),
                                               m_nOutWidth, m_nOutHeight, bpp, turn);
    if (t.pixels.empty()) {
        log("Rotate buffer memory Allocation fail : %d", 0);
        return 0;
    }
    if (!CreateDib(t.width, t.height, m_bRgb32)) {
        Close();
        return 0;
    }
    std::memcpy(m_pBits, t.pixels.data(), t.pixels.size());
    SelectBitmap();
    m_fAngle = angle;
    return 1;
}

void CTCCSwDecode::Close() {
    CloseCodec();
    DeleteDib();
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
    m_fAngle = 0;
    m_bDecoded = 0;
}

// ---- JPEG ---------------------------------------------------------------------------------

int CTCCJpgSwDecode::PrepareImage(const WCHAR* name, int width, int height, BYTE) {
    log("CTCCJpgSwDecode::PrepareImage ");
    if (!Begin(name, width, height)) return 0;
    const OutputSize out = codec_output_size(m_nWidth, m_nHeight, 12288000, 3200, 1920);
    if (!out.width) {
        log("[JPG Size has a strange - width(%d), height(%d)]", width, height);
        Close();
        return 0;
    }
    if (!allocate(m_Resize, std::max<size_t>(4096, size_t(8) * std::max(out.width, out.height)),
                  "[lcd_resize_buf]Not Support!")) {
        Close();
        return 0;
    }
    m_Output = {};
    if (TCCXXX_JPEGDEC_Init2(&m_pContext, m_pFile, int(out.width), int(out.height), m_Resize.data(),
                             &m_Output, std::fread, std::malloc, std::free) != 0) {
        log("[TCCXXX_JPEGDEC_Init2]Not Support!");
        m_pContext = nullptr;
        Close();
        return 0;
    }
    m_Output.out_format = TCC_JPEG_OUT_RGB;
    if (!CreateDib(out.width, out.height, false)) {
        Close();
        return 0;
    }
    return 1;
}

int CTCCJpgSwDecode::Decode(int* select, int) {
    if (!m_pContext || !m_hDib) {
        if (select) *select = 0;
        return 0;
    }
    if (!allocate(m_Work, size_t(m_Output.Calc_Buf) + 4, "[out_callback.Calc_Buf]Not Support!")) {
        if (select) *select = 0;
        Close();
        return 0;
    }
    int rc;
    do
        rc = TCCXXX_JPEGDEC_Decode(m_pContext, &m_Target, m_Work.data(), 0,
                                   leafshow::PutJpegRowsRgb565);
    while (rc > 0);
    if (rc < 0) {
        log("[TCPhotoManager]CTCCJpgSwDecode Fail!");
        if (select) *select = 0;
        Close();
        return 0;
    }
    return Decoded(select);
}

void CTCCJpgSwDecode::CloseCodec() {
    if (m_pContext) TCCXXX_JPEGDEC_Release(m_pContext);
    m_pContext = nullptr;
    m_Resize = {};
    m_Work = {};
}

// ---- BMP ----------------------------------------------------------------------------------

int CTCCBmpSwDecode::PrepareImage(const WCHAR* name, int width, int height, BYTE) {
    if (!Begin(name, width, height)) return 0;
    const OutputSize out = codec_output_size(m_nWidth, m_nHeight, 6912000, 2400, 1440);
    if (!out.width) {
        Close();
        return 0;
    }
    m_pContext = TCCXXX_BMP_Init(m_pFile, std::fread, int(out.height), int(out.width));
    if (!m_pContext || !CreateDib(out.width, out.height, false)) {
        Close();
        return 0;
    }
    m_Work.assign(size_t(m_pContext->line_width) * 8, 0);
    m_pContext->user = &m_Target;
    return 1;
}

int CTCCBmpSwDecode::Decode(int* select, int) {
    if (!m_pContext || !m_hDib) return 0;
    int rc;
    do rc = TCCXXX_BMP_Decode(m_pContext, std::fseek, leafshow::PutPixelRgb565, m_Work.data());
    while (rc > 0);
    if (rc < 0) {
        log("[CTCCBmpSwDecode]Fail to TCCXXX_BMP_Decode - Error_code: %d", rc);
        Close();
        return 0;
    }
    return Decoded(select);
}

void CTCCBmpSwDecode::CloseCodec() {
    if (m_pContext) TCCXXX_BMP_Release(m_pContext);
    m_pContext = nullptr;
    m_Work = {};
}

// ---- PNG ----------------------------------------------------------------------------------

int CTCCPngSwDecode::PrepareImage(const WCHAR* name, int width, int height, BYTE) {
    if (!Begin(name, width, height)) return 0;
    const OutputSize out = codec_output_size(m_nWidth, m_nHeight, 12288000, 3200, 1920);
    if (!out.width) {
        log("[PNG Size is invalid - width(%d), height(%d)]", width, height);
        Close();
        return 0;
    }
    std::fseek(m_pFile, 0, SEEK_END);
    const long size = std::ftell(m_pFile);
    std::fseek(m_pFile, 0, SEEK_SET);
    if (!allocate(m_Instance, TCC_PNG_INSTANCE_SIZE, "[pInstanceMem]Fail to new")) {
        Close();
        return 0;
    }
    m_Init = {int(out.width),
              int(out.height),
              m_Instance.data(),
              m_pFile,
              size > 0 ? unsigned(size) : 0u,
              0,
              0};
    if (size <= 0 || TCCXXX_PNG_Decode(PD_DEC_INIT, &m_Init, std::fread) == -1) {
        log("[TCCXXX_PNG_Decode]Fail to PD_DEC_INIT");
        Close();
        return 0;
    }
    m_bInitDone = true;
    if (!allocate(m_Heap, size_t(m_Init.heap_size) * 4, "[pHeapBuf]Fail to new") ||
        !CreateDib(out.width, out.height, m_Init.alpha == 1)) {
        Close();
        return 0;
    }
    return 1;
}

int CTCCPngSwDecode::Decode(int* select, int) {
    if (!m_bInitDone || !m_hDib) return 0;
    TCC_PNG_DECODE decode{m_Instance.data(), m_Heap.data(), 0,
                          m_bRgb32 ? leafshow::PutPixelArgb32 : leafshow::PutPixelRgb565,
                          &m_Target};
    int rc;
    do rc = TCCXXX_PNG_Decode(PD_DEC_DECODE, &decode, nullptr);
    while (rc > 0);
    m_bInitDone = false;  // the codec holds nothing more after its last step
    if (rc != 0) {
        log("[TCCXXX_PNG_Decode]Fail to PD_DEC_DECODE - Error_code: %d", rc);
        Close();
        return 0;
    }
    return Decoded(select);
}

void CTCCPngSwDecode::CloseCodec() {
    if (m_bInitDone) {
        // Runs the codec to its end so that it lets its state go.
        TCC_PNG_DECODE decode{m_Instance.data(), m_Heap.data(), 0, nullptr, nullptr};
        while (TCCXXX_PNG_Decode(PD_DEC_DECODE, &decode, nullptr) > 0) {
        }
    }
    m_bInitDone = false;
    m_Instance = {};
    m_Heap = {};
    m_Init = {};
}

// ---- GIF ----------------------------------------------------------------------------------

int CTCCGifSwDecode::PrepareImage(const WCHAR* name, int width, int height, BYTE) {
    if (!Begin(name, width, height)) return 0;
    const UINT w = m_nWidth + (m_nWidth % 2), h = m_nHeight + (m_nHeight % 2);
    unsigned size = TCCXXX_GIF_GetMemSize(int(w), int(h), TCC_GIF_OUT_RGB565);
    if (size && !allocate(m_Memory, size, nullptr)) size = 0;  // told below as a failed start
    TCC_GIF_INIT init{m_pFile, std::fread,         std::fseek,      int(w),
                      int(h),  TCC_GIF_OUT_RGB565, m_Memory.data(), size};
    TCC_GIF_INFO info{};
    if (size) m_pContext = TCCXXX_GIF_Init(&init, &info);
    if (!m_pContext || !CreateDib(w, h, false)) {
        Close();
        log("[TCCXXX_GIF_Decode]Fail to TCCXXX_GIF_Init");
        return 0;
    }
    return 1;
}

int CTCCGifSwDecode::Decode(int* select, int) {
    if (!m_pContext || !m_hDib) return 0;
    int info[9]{};
    void* bits = m_pBits;
    const int rc = TCCXXX_GIF_Decode(m_pContext, &bits, info);
    if (rc < 0) {
        log("[GIF_TEST] Decoding Failed (code: %d)", rc);
        m_dwDelay = 0;
        return -1;
    }
    m_dwDelay = info[5] > 0 ? DWORD(info[5]) * 10 : 0;
    if (select) *select = int(DibBytes());
    m_bDecoded = 1;
    return 1;
}

void CTCCGifSwDecode::CloseCodec() {
    if (m_pContext) TCCXXX_GIF_Release(m_pContext);
    m_pContext = nullptr;
    m_Memory = {};
    m_dwDelay = 0;
}

// ---- The imaging decoder ------------------------------------------------------------------

CWinCESwDecode::CWinCESwDecode(CYUVRenderer* renderer) : CPhotoDecoder(renderer) {
    HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IImagingFactory, reinterpret_cast<void**>(&m_pFactory));
    if (FAILED(hr)) {
        log("CoCreateInstance failed, hr: 0x%08x", unsigned(hr));
        m_pFactory = nullptr;
    }
}

CWinCESwDecode::~CWinCESwDecode() {
    Close();
    if (m_pFactory) m_pFactory->Release();
}

int CWinCESwDecode::GetImageInfo(const WCHAR* name, int, int, BYTE, int* frames) {
    Close();
    m_Info = {};
    if (!m_pFactory || !name) return 0;
    HANDLE file =
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        log("CreateFile failed with GLE = %d", int(GetLastError()));
        return 0;
    }
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) {
        log("GetFileSize failed with GLE = %d", int(GetLastError()));
        CloseHandle(file);
        return 0;
    }
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size ? size : 1);
    if (!block) {
        log("GlobalAlloc failed with GLE = %d", int(GetLastError()));
        CloseHandle(file);
        return 0;
    }
    DWORD read = 0;
    const BOOL ok = ReadFile(file, GlobalLock(block), size, &read, nullptr);
    CloseHandle(file);
    if (!ok || read != size) {
        log("ReadFile failed with GLE = %d", int(GetLastError()));
        GlobalFree(block);
        return 0;
    }
    HRESULT hr = CreateStreamOnHGlobal(block, TRUE, &m_pStream);
    if (FAILED(hr)) {
        log("CreateStreamOnFile failed, hr: 0x%08x", unsigned(hr));
        GlobalFree(block);
        m_pStream = nullptr;
        return 0;
    }
    hr = m_pFactory->CreateImageDecoder(m_pStream, DecoderInitFlagBuiltIn1st, &m_pDecoder);
    if (SUCCEEDED(hr)) hr = m_pDecoder->GetImageInfo(&m_Info);
    if (FAILED(hr)) {
        log("GetImageInfo failed, hr: 0x%08x", unsigned(hr));
        Close();
        m_Info = {};
        return 0;
    }
    m_nWidth = m_Info.Width;
    m_nHeight = m_Info.Height;
    m_PixelFormat = m_Info.PixelFormat;
    m_RawFormat = m_Info.RawDataFormat;
    int count = 1;
    m_nDimensions = 0;
    if (m_RawFormat == ImageFormatGIF) {
        UINT n = 0;
        if (SUCCEEDED(m_pDecoder->GetFrameDimensionsCount(&n)) && n > 0) {
            m_nDimensions = std::min(n, 10u);
            UINT frames_of_first = 0;
            if (SUCCEEDED(m_pDecoder->GetFrameDimensionsList(m_Dimensions, m_nDimensions)) &&
                SUCCEEDED(m_pDecoder->GetFrameCount(&m_Dimensions[0], &frames_of_first)))
                count = int(frames_of_first);
        }
    }
    if (frames) *frames = count;
    return 1;
}

void CWinCESwDecode::ReleaseFrame() {
    if (m_pImage) m_pImage->Release();
    if (m_pSink) m_pSink->Release();
    if (m_pBitmap) m_pBitmap->Release();
    m_pImage = nullptr;
    m_pSink = nullptr;
    m_pBitmap = nullptr;
}

int CWinCESwDecode::Decode(int*, int frameIndex) {
    ReleaseFrame();
    if (!m_pFactory || !m_pDecoder) return 0;
    if (m_nDimensions > 0) m_pDecoder->SelectActiveFrame(&m_Dimensions[0], UINT(frameIndex));
    HRESULT hr =
        m_pFactory->CreateNewBitmap(m_Info.Width, m_Info.Height, m_Info.PixelFormat, &m_pBitmap);
    if (FAILED(hr)) {
        log("CreateNewBitmap failed, hr = 0x%08x", unsigned(hr));
        m_pBitmap = nullptr;
        return 0;
    }
    hr = m_pBitmap->QueryInterface(IID_IImageSink, reinterpret_cast<void**>(&m_pSink));
    if (FAILED(hr)) {
        log("QueryInterface for ImageSink from BitmapImage failed, hr: 0x%08x", unsigned(hr));
        m_pSink = nullptr;
        ReleaseFrame();
        return 0;
    }
    hr = m_pBitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(&m_pImage));
    if (FAILED(hr)) {
        log("QueryInterface for Image from BitmapImage failed, hr: 0x%08x", unsigned(hr));
        m_pImage = nullptr;
        ReleaseFrame();
        return 0;
    }
    hr = m_pDecoder->BeginDecode(m_pSink, nullptr);
    if (FAILED(hr)) {
        log("BeginDecode into Bitmap Image failed, hr = 0x%08x", unsigned(hr));
        ReleaseFrame();
        return 0;
    }
    while ((hr = m_pDecoder->Decode()) == E_PENDING) Sleep(0);
    hr = m_pDecoder->EndDecode(hr);
    if (FAILED(hr)) {
        log("Decoding failed, hr = 0x%08x", unsigned(hr));
        ReleaseFrame();
        return 0;
    }
    return 1;
}

void CWinCESwDecode::ReleaseImage() {
    ReleaseFrame();
}

int CWinCESwDecode::GetDecoderType() {
    if (m_RawFormat == ImageFormatJPEG) return DECODER_WINCE_JPEG;
    if (m_RawFormat == ImageFormatBMP) return DECODER_WINCE_BMP;
    if (m_RawFormat == ImageFormatPNG) return DECODER_WINCE_PNG;
    if (m_RawFormat == ImageFormatGIF) return DECODER_WINCE_GIF;
    return DECODER_WINCE_OTHER;
}

int CWinCESwDecode::Draw(HDC hdc, const RECT* rect) {
    if (!m_pImage || !hdc || !rect) return 0;
    return SUCCEEDED(m_pImage->Draw(hdc, rect, nullptr)) ? 1 : 0;
}

int CWinCESwDecode::RotateImage(float angle, BYTE) {
    if (!m_pBitmap || !m_pImage) {
        log("RoateImage InitValue failed");
        return 0;
    }
    IBasicBitmapOps* ops = nullptr;
    HRESULT hr = m_pBitmap->QueryInterface(IID_IBasicBitmapOps, reinterpret_cast<void**>(&ops));
    if (FAILED(hr)) {
        log("QueryInterface for m_pBasicBitmapOps from m_pBitmapImage failed, hr: 0x%08x",
            unsigned(hr));
        return 0;
    }
    IBitmapImage* turned = nullptr;
    hr = ops->Rotate(angle, InterpolationHintNearestNeighbor, &turned);
    ops->Release();
    m_pImage->Release();
    m_pImage = nullptr;
    if (FAILED(hr) || !turned) {
        log("Rotate failed from m_pBasicBitmapOps , hr: 0x%08x", unsigned(hr));
        return 0;
    }
    hr = turned->QueryInterface(IID_IImage, reinterpret_cast<void**>(&m_pImage));
    turned->Release();
    if (FAILED(hr)) {
        log("newBitmap failed from m_pBasicBitmapOps , hr: 0x%08x", unsigned(hr));
        m_pImage = nullptr;
        return 0;
    }
    return 1;
}

void CWinCESwDecode::Close() {
    ReleaseFrame();
    if (m_pDecoder) {
        m_pDecoder->TerminateDecoder();
        m_pDecoder->Release();
    }
    m_pDecoder = nullptr;
    if (m_pStream) m_pStream->Release();
    m_pStream = nullptr;
    m_nDimensions = 0;
}
