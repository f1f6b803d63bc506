#pragma once
// The viewer's picture decoders: four on the SoC's codec library (JPEG, BMP, PNG, GIF), each
// filling a DIB kept selected in its own memory DC, and one on the imaging API that
// identifies every file and decodes the formats the codec library does not take. Every
// codec decode writes through the picture it hands the codec, never through a pointer
// shared by the process.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PixelOutput.h"
#include "ce/gdi.h"
#include "ce/imaging.h"
#include "ce/soc_codec.h"

class CYUVRenderer;

enum PhotoDecoderType : int {
    DECODER_WINCE_OTHER = 0,
    DECODER_TCC_JPEG = 1,
    DECODER_TCC_BMP = 2,
    DECODER_TCC_PNG = 3,
    DECODER_TCC_GIF = 4,
    DECODER_WINCE_JPEG = 5,
    DECODER_WINCE_BMP = 6,
    DECODER_WINCE_PNG = 7,
    DECODER_WINCE_GIF = 8,
};

class CPhotoDecoder {
public:
    explicit CPhotoDecoder(CYUVRenderer* renderer) : m_pRenderer(renderer) {}
    CPhotoDecoder(const CPhotoDecoder&) = delete;
    CPhotoDecoder& operator=(const CPhotoDecoder&) = delete;
    virtual ~CPhotoDecoder() = default;

    virtual int PrepareImage(const WCHAR* name, int width, int height, BYTE hardware) = 0;
    // 1 when the information was read (frames written), 0 otherwise.
    virtual int GetImageInfo(const WCHAR* name, int, int, BYTE hardware, int* frames) = 0;
    // 1 success; 0 failure; -1 a GIF frame error.
    virtual int Decode(int* select, int frameIndex) = 0;
    virtual int SelectBitmap() = 0;
    virtual int IsDecoded() = 0;
    virtual void ReleaseImage() {}
    virtual int GetOutputSize(int*, int*) { return 0; }
    virtual int GetDecoderType() = 0;
    virtual int Draw(HDC hdc, const RECT* rect) = 0;
    virtual int RotateImage(float angle, BYTE hardware) = 0;
    virtual void Close() = 0;
    // The delay the last decoded frame asks for before the next one, in ms (animations).
    virtual DWORD GetFrameDelay() const { return 0; }

    UINT m_nWidth = 0, m_nHeight = 0;
    PixelFormatID m_PixelFormat = PixelFormatUndefined;
    GUID m_RawFormat{};

protected:
    CYUVRenderer* m_pRenderer;
};

// The output size of a codec decode: the picture's own size unless its RGB565 image exceeds
// `limit` bytes, then reduced into box_w x box_h (keeping the aspect, within box_w x box_h
// pixels); odd sides made even. 0 x 0 when a side comes out 0.
struct OutputSize {
    UINT width = 0, height = 0;
};
OutputSize codec_output_size(UINT w, UINT h, uint64_t limit, UINT box_w, UINT box_h);

// The parts the four codec decoders share: the open file, the DIB and its memory DC, the
// angle and the decoded flag.
class CTCCSwDecode : public CPhotoDecoder {
public:
    explicit CTCCSwDecode(CYUVRenderer* renderer);
    ~CTCCSwDecode() override;

    int GetImageInfo(const WCHAR*, int, int, BYTE, int*) override { return 0; }
    int SelectBitmap() override;
    int IsDecoded() override { return m_bDecoded; }
    int Draw(HDC hdc, const RECT* rect) override;
    int RotateImage(float angle, BYTE hardware) override;
    void Close() override;

    UINT OutputWidth() const { return m_nOutWidth; }
    UINT OutputHeight() const { return m_nOutHeight; }
    // The DIB's pixels, top-down: RGB565, or 32 bits (0x00RRGGBB) when IsRgb32.
    const void* Bits() const { return m_pBits; }
    bool IsRgb32() const { return m_bRgb32; }

protected:
    virtual void CloseCodec() {}
    // Closes what is open, opens the file and records the picture's size; false for a zero
    // side or a file that cannot be opened.
    bool Begin(const WCHAR* name, int width, int height);
    // A zeroed top-down DIB of the output size: RGB565, or 32 bits a pixel.
    bool CreateDib(UINT width, UINT height, bool rgb32);
    void DeleteDib();
    // A picture decoded whole: the codec's state let go, the DIB's size to `select`; 1.
    int Decoded(int* select);
    size_t DibBytes() const { return size_t(m_nOutWidth) * m_nOutHeight * (m_bRgb32 ? 4 : 2); }

    FILE* m_pFile = nullptr;
    UINT m_nOutWidth = 0, m_nOutHeight = 0;
    HBITMAP m_hDib = nullptr;
    void* m_pBits = nullptr;
    bool m_bRgb32 = false;
    leafshow::PixelTarget m_Target;
    HDC m_hMemDC = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    bool m_bSelected = false;
    float m_fAngle = 0;
    int m_bDecoded = 0;
    bool m_bNullBrush = true;  // Draw selects the null brush into the target first
};

class CTCCJpgSwDecode : public CTCCSwDecode {
public:
    using CTCCSwDecode::CTCCSwDecode;
    ~CTCCJpgSwDecode() override { Close(); }
    int PrepareImage(const WCHAR* name, int width, int height, BYTE hardware) override;
    int Decode(int* select, int frameIndex) override;
    int GetDecoderType() override { return DECODER_TCC_JPEG; }

protected:
    void CloseCodec() override;

private:
    TCC_JPEG_CONTEXT* m_pContext = nullptr;
    TCC_JPEG_OUTPUT m_Output{};
    std::vector<unsigned char> m_Resize, m_Work;
};

class CTCCBmpSwDecode : public CTCCSwDecode {
public:
    using CTCCSwDecode::CTCCSwDecode;
    ~CTCCBmpSwDecode() override { Close(); }
    int PrepareImage(const WCHAR* name, int width, int height, BYTE hardware) override;
    int Decode(int* select, int frameIndex) override;
    int GetDecoderType() override { return DECODER_TCC_BMP; }

protected:
    void CloseCodec() override;

private:
    TCC_BMP_CONTEXT* m_pContext = nullptr;
    std::vector<unsigned char> m_Work;
};

class CTCCPngSwDecode : public CTCCSwDecode {
public:
    explicit CTCCPngSwDecode(CYUVRenderer* renderer) : CTCCSwDecode(renderer) {
        m_bNullBrush = false;
    }
    ~CTCCPngSwDecode() override { Close(); }
    int PrepareImage(const WCHAR* name, int width, int height, BYTE hardware) override;
    int Decode(int* select, int frameIndex) override;
    void ReleaseImage() override { m_bDecoded = 0; }
    int GetDecoderType() override { return DECODER_TCC_PNG; }

protected:
    void CloseCodec() override;

private:
    std::vector<unsigned char> m_Instance, m_Heap;
    TCC_PNG_INIT m_Init{};
    bool m_bInitDone = false;
};

class CTCCGifSwDecode : public CTCCSwDecode {
public:
    using CTCCSwDecode::CTCCSwDecode;
    ~CTCCGifSwDecode() override { Close(); }
    int PrepareImage(const WCHAR* name, int width, int height, BYTE hardware) override;
    // The next frame; its delay is left in GetFrameDelay for the caller to wait out.
    int Decode(int* select, int frameIndex) override;
    int RotateImage(float, BYTE) override { return 1; }
    int GetDecoderType() override { return DECODER_TCC_GIF; }
    DWORD GetFrameDelay() const override { return m_dwDelay; }

protected:
    void CloseCodec() override;

private:
    TCC_GIF_CONTEXT* m_pContext = nullptr;
    std::vector<unsigned char> m_Memory;
    DWORD m_dwDelay = 0;
};

class CWinCESwDecode : public CPhotoDecoder {
public:
    explicit CWinCESwDecode(CYUVRenderer* renderer);
    ~CWinCESwDecode() override;

    int PrepareImage(const WCHAR*, int, int, BYTE) override { return 0; }
    int GetImageInfo(const WCHAR* name, int, int, BYTE hardware, int* frames) override;
    int Decode(int* select, int frameIndex) override;
    int SelectBitmap() override { return 1; }
    int IsDecoded() override { return m_pImage != nullptr; }
    void ReleaseImage() override;
    int GetDecoderType() override;
    int Draw(HDC hdc, const RECT* rect) override;
    int RotateImage(float angle, BYTE hardware) override;
    void Close() override;

private:
    void ReleaseFrame();

    IImagingFactory* m_pFactory = nullptr;
    IStream* m_pStream = nullptr;
    IImageDecoder* m_pDecoder = nullptr;
    ImageInfo m_Info{};
    GUID m_Dimensions[10]{};
    UINT m_nDimensions = 0;
    IBitmapImage* m_pBitmap = nullptr;
    IImageSink* m_pSink = nullptr;
    IImage* m_pImage = nullptr;
};
