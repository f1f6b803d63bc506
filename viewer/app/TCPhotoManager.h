#pragma once
// The decoder manager: one decoder per format and the imaging decoder, which identifies
// every file by its content; JPEG, BMP, PNG and GIF go to the codec decoders, anything
// else to the imaging decoder. Not locked by itself: the main window's picture lock keeps
// open, decode and draw apart.
#include <memory>
#include <string>

#include "PhotoDecoder.h"

class CYUVRenderer;

class CTCPhotoManager {
public:
    // The decoder slots, by the format each decodes; the hardware JPEG slot stays empty
    // (the unit has no such decoder to drive).
    enum DecoderSlot : BYTE {
        kHardwareJpegSlot = 0,
        kJpegSlot = 1,
        kBmpSlot = 2,
        kPngSlot = 3,
        kGifSlot = 4,
        kImagingSlot = 5,
        kSlots = 6,
    };

    CTCPhotoManager();
    ~CTCPhotoManager();
    CTCPhotoManager(const CTCPhotoManager&) = delete;
    CTCPhotoManager& operator=(const CTCPhotoManager&) = delete;

    // 1 when the picture is ready to decode; 0 when it cannot be read (frames untouched).
    int OpenImage(const WCHAR* name, int screenWidth, int screenHeight, BYTE hardware, int* frames,
                  int mode);
    // 1 success, 0 failure, -1 a GIF frame error.
    int Decode(int frameIndex, BYTE hardware);
    int IsDecoded();
    int GetDecoderType();
    int Draw(HDC hdc, const RECT* rect, int zoom, BYTE hardware);
    int Rotate(float angle, BYTE hardware);
    void CloseAll();
    void GetImageSize(int* width, int* height);
    // The wait the frame just decoded asks for before the next one (0 for a still).
    DWORD GetFrameDelay();
    static BYTE GetFormatIndex(const GUID& format);
    static const char* GetPixelFormatName(PixelFormatID format);
    static const char* GetSlotName(BYTE slot);

    BYTE CurrentSlot() const { return m_nCurrent; }
    DWORD LastDecodeMs() const { return m_dwDecodeMs; }
    CPhotoDecoder* Slot(BYTE slot) const {
        return slot < kSlots ? m_pDecoders[slot].get() : nullptr;
    }

private:
    std::unique_ptr<CPhotoDecoder> m_pDecoders[kSlots];
    BYTE m_nCurrent = kImagingSlot;
    std::u16string m_FileName;
    DWORD m_dwDecodeMs = 0;
    int m_nScreenWidth = 800, m_nScreenHeight = 480;
};

// The process's one renderer, made by the first decoder; the program ends it at exit
// (layer 1 restored), after its last decoder.
CYUVRenderer* shared_renderer(int screenWidth, int screenHeight);
void destroy_shared_renderer();
