#pragma once
// The viewer's link to the SoC's video hardware: the scaler's registers, the image rotator
// ("IRD0:", or its registers when the driver is missing), the display-subsystem driver
// ("DSS1:", only when "NewLCDCDriver" is set) and the physical memory kept for the codecs.
// Created with the first decoder, it maps what it needs and saves display layer 1's state;
// at the end it writes that state back and switches the layer off. The codec memory is
// mapped by the fixed plan from CODEC_BASE - VIRTUAL_OFFSET on (CODEC_LEN is read, not used);
// Render refuses without its video and convert areas.
#include <cstdint>
#include <initializer_list>

#include "ce/types.h"
#include "system/DisplayDrivers.h"

// Physical memory windows through KernelIoControl; null for an address not on a page.
void* MapPhysical(uint32_t physical, uint32_t size);
void UnmapPhysical(void* virt);

class CDssClient {
public:
    // One request to layer `layer`: opens "DSS1:", one DeviceIoControl, closes it.
    BOOL Send(DWORD code, int layer, int sub, std::initializer_list<uint32_t> words);
    BOOL ReadState(int layer, T_DSS_LAYER_STATE& state);
    BOOL WriteState(int layer, const T_DSS_LAYER_STATE& state);
    // Reads the layer's state into the saved copy.
    BOOL RequestDriver(int layer);

    T_DSS_LAYER_STATE m_Saved[2]{};
};

class COverlayMixer {
public:
    COverlayMixer();
    ~COverlayMixer();
    BOOL RotateProcess(T_IRD_ROTATE_REQ& request);
    bool HasDriver() const { return m_hDriver != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_hDriver = INVALID_HANDLE_VALUE;
    volatile uint32_t* m_pRegs = nullptr;
};

struct T_RENDER_PICTURE {
    uint32_t address;  // physical address of the frame
    int width, height;
    int format;  // 0, 2, 3, 4 or 26
};

// How CYUVRenderer::CalcViewRect shows a picture: the frame it lies in, the zoom as a
// fraction (num / den screen pixels per picture pixel, 1 / 1 shows it pixel for pixel; a
// zero part counts as 1) and the value handed to Render as its extra value (low byte: lines
// of the frame below the picture). The pan point is the picture point, relative to the
// picture rectangle's top-left, shown at the middle of the screen where the picture is
// clipped; it is held inside the picture.
struct T_ZOOM_DESC {
    T_RENDER_PICTURE frame;
    int num, den;
    uint32_t extra;
};

class CYUVRenderer {
public:
    // The plan, relative to CODEC_BASE - VIRTUAL_OFFSET.
    static constexpr uint32_t kScaler1 = 0x0000000, kScaler2 = 0x0200000;
    static constexpr uint32_t kRotator1 = 0x0400000, kRotator2 = 0x0600000;
    static constexpr uint32_t kBitWork = 0x0800000, kBitWorkSize = 0x100000;
    static constexpr uint32_t kBitStream = 0x0900000, kBitStreamSize = 0xA00000;
    static constexpr uint32_t kVideo = 0x1300000, kVideoSize = 0x2EE2000;
    static constexpr uint32_t kConvert = 0x41E2000, kConvertSize = 0x1771000;
    static constexpr uint32_t kCodecRegs = 0xF0700000u, kCodecRegsSize = 0x2000;
    // Polls of a hardware status bit before a step gives up.
    static constexpr int kMaxPolls = 100000;

    CYUVRenderer(int screenWidth, int screenHeight);
    CYUVRenderer(const CYUVRenderer&) = delete;
    CYUVRenderer& operator=(const CYUVRenderer&) = delete;

    // The virtual operations keep their slot order (0 Render ... 15 IsLayerOn); the
    // destructor is declared after them so it takes no slot before them.

    // Converts, scales, rotates and shows a picture on layer 1; FALSE when a step cannot run.
    // The scaler takes the frame's chroma planes (height + E) lines down, E the lines the
    // frame holds below the picture: the low byte of a non-zero `extra`, else the E that
    // CalcViewRect set last (0 until it has run).
    virtual BOOL Render(const T_RENDER_PICTURE& picture, const RECT& source, const RECT& dest,
                        uint32_t extra);
    virtual void SetRotation(int on, int mode) {
        m_bRotation = on;
        m_nRotationMode = mode;
    }
    virtual void SetSkipScaler(int flag) { m_bSkipScaler = flag; }
    virtual void SetOutputSize(int width, int height) {
        m_nScreenWidth = width;
        m_nScreenHeight = height;
    }
    // From the picture's rectangle in its frame (`picture` in), the pan point and the zoom:
    // the crop of the frame and the rectangle it takes on the screen, centred on an axis
    // where the zoomed picture is smaller than the screen, clipped to the screen where it is
    // larger (width and height exchanged for a quarter turn). Renders when more than 15
    // columns and more than 1 row of the picture are visible, and writes the rectangle shown
    // on the screen back to `picture`. TRUE when it drew.
    virtual BOOL CalcViewRect(RECT& picture, POINT pan, const T_ZOOM_DESC& zoom);
    virtual uint32_t GetVideoPhys() const { return m_Base + kVideo; }
    virtual uint32_t GetBitWorkPhys() const { return m_Base + kBitWork; }
    virtual uint32_t GetBitStreamPhys() const { return m_Base + kBitStream; }
    virtual uint32_t GetConvertPhys() const { return m_Base + kConvert; }
    virtual void* GetVideoVirt() const { return m_pVideo; }
    virtual void* GetBitWorkVirt() const { return m_pBitWork; }
    virtual void* GetBitStreamVirt() const { return m_pBitStream; }
    virtual void* GetConvertVirt() const { return m_pConvert; }
    virtual void* GetRegBaseVirt() const { return m_pRegBase; }
    virtual void ClearFrames();
    virtual int IsLayerOn();
    virtual ~CYUVRenderer();

    uint32_t PhysicalBase() const { return m_Base; }
    uint32_t CodecLength() const { return m_CodecLen; }
    bool HasDisplayClient() const { return m_pDss != nullptr; }
    int RotationOn() const { return m_bRotation; }
    int RotationMode() const { return m_nRotationMode; }
    int ScreenWidth() const { return m_nScreenWidth; }
    int ScreenHeight() const { return m_nScreenHeight; }
    int ExtraLines() const { return m_nExtraLines; }

private:
    int InitMemory();
    void ReadConfig();
    // Maps an area of the plan; null (logged) when it cannot be mapped.
    void* MapArea(uint32_t offset, uint32_t size, const char* name);
    bool WaitScaler();

    int m_nOutWidth = 0, m_nOutHeight = 0;
    int m_nLayerTop = 0, m_nLayerLeft = 0;
    bool m_bHalfPosition = false;
    int m_nScreenHeight, m_nScreenWidth;
    volatile uint32_t* m_pScaler = nullptr;
    void* m_pRegWindow1 = nullptr;
    void* m_pRegWindow2 = nullptr;
    RECT m_Dest{};
    RECT m_Shown{};  // where layer 1 shows the last render on the screen
    int m_bRotation = 0, m_nRotationMode = 0, m_bSkipScaler = 0;
    uint32_t m_CodecBase = 0x86000000u, m_CodecLen = 0x2000000u, m_VirtualOffset = 0x40000000u;
    uint32_t m_Base = 0;
    int m_nScalerBuffer = 0, m_nRotatorBuffer = 0;
    int m_nExtraLines = 0;  // E of the scaler's chroma addresses
    void* m_pRegBase = nullptr;
    void* m_pBitWork = nullptr;
    void* m_pBitStream = nullptr;
    void* m_pVideo = nullptr;
    void* m_pConvert = nullptr;
    COverlayMixer* m_pMixer = nullptr;
    CDssClient* m_pDss = nullptr;
};
