#include "YUVRenderer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "ce/debug.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/devices.h"
#include "ce/memory.h"
#include "ce/registry.h"
#include "ce/storage.h"

namespace {

constexpr const char* kTag = "Leafshow";
constexpr const WCHAR* kConfigKey = u"Drivers\\Quintara\\CONFIG";
constexpr const WCHAR* kConfigKeyOld = u"Drivers\\PELMAR\\CONFIG";
constexpr const WCHAR* kDssKey = u"Drivers\\BuiltIn\\TCC_DSS";

DWORD new_lcdc_driver() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDssKey, 0, 0, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, type = 0, size = sizeof value;
    LONG rc = RegQueryValueExW(key, u"NewLCDCDriver", nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

}  // namespace

void* MapPhysical(uint32_t physical, uint32_t size) {
    if (physical & 0xFFF) {
        ce::log_line(kTag, "Need to Align Baseaddress.. (%x) ", physical & 0xFFF);
        return nullptr;
    }
    void* virt = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!virt) return nullptr;
    DWORD in[3] = {physical >> 8, DWORD(reinterpret_cast<uintptr_t>(virt)), size};
    if (!KernelIoControl(IOCTL_MAP_PHYSICAL, in, sizeof in, nullptr, 0, nullptr)) {
        VirtualFree(virt, 0, MEM_RELEASE);
        return nullptr;
    }
    return virt;
}

void UnmapPhysical(void* virt) {
    if (virt && !VirtualFree(virt, 0, MEM_RELEASE))
        ce::log_line(kTag, "(VirtualFree Fail.. (%d) ", int(GetLastError()));
}

// ---- The display-subsystem client ---------------------------------------------------------

namespace {

BOOL dss_call(DWORD code, T_DSS_REQUEST& request, bool output) {
    HANDLE h = CreateFileW(u"DSS1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ce::log_line(kTag, "Cannot Open DSS Driver");
        return FALSE;
    }
    DWORD returned = 0;
    // A read names its layer in the input and gets the state back in the output.
    BOOL ok = DeviceIoControl(h, code, &request, sizeof request, output ? &request : nullptr,
                              output ? sizeof request : 0, &returned, nullptr);
    CloseHandle(h);
    if (!ok) ce::log_line(kTag, "Request Driver Fail");
    return ok;
}

}  // namespace

BOOL CDssClient::Send(DWORD code, int layer, int sub, std::initializer_list<uint32_t> words) {
    T_DSS_REQUEST r{};
    r.layer = layer;
    r.sub = sub;
    for (uint32_t w : words)
        if (r.count < kDssLayerStateWords) r.words[r.count++] = w;
    return dss_call(code, r, false);
}

BOOL CDssClient::ReadState(int layer, T_DSS_LAYER_STATE& state) {
    T_DSS_REQUEST r{};
    r.layer = layer;
    r.count = kDssLayerStateWords;
    if (!dss_call(IOCTL_DSS_LAYER_STATE, r, true)) return FALSE;
    std::memcpy(state.words, r.words, sizeof state.words);
    return TRUE;
}

BOOL CDssClient::WriteState(int layer, const T_DSS_LAYER_STATE& state) {
    T_DSS_REQUEST r{};
    r.layer = layer;
    r.count = kDssLayerStateWords;
    std::memcpy(r.words, state.words, sizeof r.words);
    return dss_call(IOCTL_DSS_LAYER_STATE, r, false);
}

BOOL CDssClient::RequestDriver(int layer) {
    if (layer < 0 || layer > 1) return FALSE;
    if (!ReadState(layer, m_Saved[layer])) {
        ce::log_line(kTag, "RequestDriver() FAIL");
        return FALSE;
    }
    return TRUE;
}

// ---- The rotator ----------------------------------------------------------------------------

COverlayMixer::COverlayMixer() {
    m_hDriver =
        CreateFileW(u"IRD0:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hDriver != INVALID_HANDLE_VALUE) {
        ce::log_line(kTag, "[TCPhotoManager]Find Image Rotator Driver!!");
        return;
    }
    ce::log_line(kTag, "%s could not open IRD driver", "[TCPhotoManager]");
    m_pRegs = static_cast<volatile uint32_t*>(MapPhysical(kRotatorRegs, 4096));
}

COverlayMixer::~COverlayMixer() {
    if (m_hDriver != INVALID_HANDLE_VALUE) CloseHandle(m_hDriver);
    if (m_pRegs) UnmapPhysical(const_cast<uint32_t*>(m_pRegs));
}

BOOL COverlayMixer::RotateProcess(T_IRD_ROTATE_REQ& request) {
    if (m_hDriver != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        return DeviceIoControl(m_hDriver, IOCTL_IRD_ROTATE, &request, sizeof request, nullptr, 0,
                               &returned, nullptr);
    }
    if (!m_pRegs) {
        ce::log_line(kTag, "[TCPhotoManager][%s - %d]m_pOverlayMixerReg is NULL", __func__,
                     __LINE__);
        return FALSE;
    }
    if (request.srcFormat >= 26) {
        ce::log_line(kTag, "[TCPhotoManager][%s - %d]Not supported ImageFormat(%d)", __func__,
                     __LINE__, int(request.srcFormat));
        return FALSE;
    }
    static constexpr uint32_t kCode[] = {0, 7, 6, 5, 3, 2, 4};
    if (request.mode > 6) return FALSE;
    uint32_t dw = request.width, dh = request.height;
    if (request.mode == 1 || request.mode == 3) std::swap(dw, dh);
    volatile uint32_t* r = m_pRegs;
    r[0] = request.srcY;
    r[1] = request.srcU;
    r[2] = request.srcV;
    const uint32_t size = request.width | request.height << 16;
    r[5] = size;
    r[3] = size;
    r[6] = 0;
    r[4] = 0;
    r[7] = request.srcFormat;
    for (int i = 27; i >= 24; --i) r[i] = 0;
    r[30] = 0;
    r[30] = 1;
    r[32] = 0;
    r[34] = 0x00060006;
    r[36] = request.dstY;
    r[37] = request.dstU;
    r[38] = request.dstV;
    r[39] = dw | dh << 16;
    r[40] = 0;
    r[41] = request.dstFormat | kCode[request.mode] << 8 | 1;
    r[48] = 0;
    r[48] = 1;
    for (int i = 0; i < CYUVRenderer::kMaxPolls; ++i) {
        if (r[49] & kRotatorDone) {
            r[49] = 0x00010001;
            return TRUE;
        }
        Sleep(0);
    }
    ce::log_line(kTag, "[TCPhotoManager]Rotator did not finish");
    return FALSE;
}

// ---- The renderer -------------------------------------------------------------------------

CYUVRenderer::CYUVRenderer(int screenWidth, int screenHeight)
    : m_nScreenHeight(screenHeight), m_nScreenWidth(screenWidth) {
    ReadConfig();
    m_Base = m_CodecBase - m_VirtualOffset;
    if (InitMemory() < 0) ce::log_line(kTag, "CYUVRenderer ERROR: VirtualAlloc Init");
}

void CYUVRenderer::ReadConfig() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, 0, &key) != ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKeyOld, 0, 0, &key) != ERROR_SUCCESS) {
        ce::log_line(kTag, "[ERROR] ImageRender RegQuery Fail");
        return;
    }
    struct Value {
        const WCHAR* name;
        uint32_t* into;
    } values[] = {{u"CODEC_BASE", &m_CodecBase},
                  {u"CODEC_LEN", &m_CodecLen},
                  {u"VIRTUAL_OFFSET", &m_VirtualOffset}};
    for (const Value& v : values) {
        DWORD value = 0, type = 0, size = sizeof value;
        if (RegQueryValueExW(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS) {
            ce::log_line(kTag, "[ERROR] ImageRender RegQuery Fail");
            break;
        }
        if (type != REG_DWORD) break;
        *v.into = value;
    }
    RegCloseKey(key);
}

void* CYUVRenderer::MapArea(uint32_t offset, uint32_t size, const char* name) {
    void* v = MapPhysical(m_Base + offset, size);
    if (!v) ce::log_line(kTag, "[TCPhotoManager]SetVirtual Fail : %s", name);
    return v;
}

int CYUVRenderer::InitMemory() {
    m_pScaler = static_cast<volatile uint32_t*>(MapPhysical(kScalerRegs, 100));
    if (!m_pScaler) return -1;
    if (new_lcdc_driver()) {
        m_pDss = new CDssClient;
        m_pDss->RequestDriver(1);
    } else {
        ce::log_line(kTag, "[TCPhotoManager]TCC_DSS Load Fail  ");
    }
    m_pRegWindow1 = MapPhysical(0xF0401000u, 4);
    m_pRegWindow2 = MapPhysical(0xF0250000u, 128);
    if (!m_pRegWindow1 || !m_pRegWindow2) return -1;
    m_pMixer = new COverlayMixer;
    m_pRegBase = MapPhysical(kCodecRegs, kCodecRegsSize);
    if (!m_pRegBase) {
        ce::log_line(kTag, "[TCPhotoManager]SetVirtual Fail : m_pReg_baseVirtual ");
        return -1;
    }
    // The first area that cannot be mapped ends the mapping: the renderer goes on without it
    // and the areas after it.
    if (!(m_pBitWork = MapArea(kBitWork, kBitWorkSize, "m_pBitWorkBuffMemVirtual"))) return -1;
    if (!(m_pBitStream = MapArea(kBitStream, kBitStreamSize, "m_pBitStreamStartMemVirtual")))
        return -1;
    if (!(m_pVideo = MapArea(kVideo, kVideoSize, "m_pVideoStartMemVirtual"))) return -1;
    if (!(m_pConvert = MapArea(kConvert, kConvertSize, "m_pConvertStartMemVirtual"))) return -1;
    return 1;
}

CYUVRenderer::~CYUVRenderer() {
    for (void* v : {const_cast<void*>(static_cast<volatile void*>(m_pScaler)), m_pRegWindow1,
                    m_pRegWindow2, m_pRegBase, m_pBitWork, m_pBitStream, m_pVideo, m_pConvert})
        UnmapPhysical(v);
    if (m_pDss) {
        CDssClient& d = *m_pDss;
        d.WriteState(1, d.m_Saved[1]);
        d.Send(IOCTL_DSS_RESTORE, 1, 0, {d.m_Saved[1].words[dss_saved_word_index(0)]});
        d.Send(IOCTL_DSS_RESTORE, 1, 1, {d.m_Saved[1].words[dss_saved_word_index(1)]});
        d.Send(IOCTL_DSS_BLEND, 1, 0, {0});
        d.Send(IOCTL_DSS_BLEND_LEVEL, 1, 0, {255});
        d.Send(IOCTL_DSS_KEY, 1, 0, {0});
        d.Send(IOCTL_DSS_KEY_COLOUR, 1, 0, {16, 0, 16});
        d.Send(IOCTL_DSS_KEY_MASK, 1, 0, {255, 255, 255});
        d.Send(IOCTL_DSS_LAYER_SWITCH, 1, 0, {0});
        delete m_pDss;
    }
    delete m_pMixer;
}

bool CYUVRenderer::WaitScaler() {
    for (int i = 0; i < kMaxPolls; ++i) {
        if (m_pScaler[kScalerStatusOffset / 4] & kScalerIdle) return true;
        Sleep(0);
    }
    ce::log_line(kTag, "[TCPhotoManager]Scaler stays busy");
    return false;
}

BOOL CYUVRenderer::Render(const T_RENDER_PICTURE& picture, const RECT& source, const RECT& dest,
                          uint32_t extra) {
    if (!m_pVideo || !m_pConvert || !m_pScaler) {
        ce::log_line(kTag, "[TCPhotoManager]Render refused: no video or convert area");
        return FALSE;
    }
    if (picture.width <= 0 || picture.height <= 0) return FALSE;
    if (extra) m_nExtraLines = int(extra & 0xFF);
    RECT src{source.left & ~15, source.top & ~1, source.right & ~15, source.bottom & ~1};
    RECT dst{dest.left & ~7, dest.top & ~1, 0, dest.bottom & ~1};
    const int dw = int(dest.right - dst.left) & ~15;
    dst.right = dw >= 16 ? dst.left + dw : dest.right & ~7;
    const bool quarter = m_bRotation && (m_nRotationMode == 1 || m_nRotationMode == 3);
    m_nOutWidth = int(dst.right - dst.left) & ~7;
    m_nOutHeight = int(dst.bottom - dst.top) & (quarter ? ~15 : ~7);
    m_nLayerTop = int(dst.top);
    m_nLayerLeft = int(dst.left);
    if (!quarter) {
        if (m_nOutWidth > m_nScreenWidth || m_nOutWidth < 8) m_nOutWidth = m_nScreenWidth;
        if (m_nOutHeight > m_nScreenHeight || m_nOutHeight < 8) m_nOutHeight = m_nScreenHeight;
    }
    if (m_nLayerTop + m_nOutHeight > m_nScreenHeight) m_nLayerTop = 0;
    if (m_nLayerLeft + m_nOutWidth > m_nScreenWidth) m_nLayerLeft = 0;
    m_Dest = dst;

    // To YUV 4:2:0 in the convert area.
    int format = picture.format;
    uint32_t frame = picture.address;
    const uint32_t pixels = uint32_t(picture.width) * uint32_t(picture.height);
    if (format == 0 || format == 2) {
        T_IRD_ROTATE_REQ r{frame,
                           frame + pixels,
                           frame + (format == 0 ? 2 : 1) * pixels + (format == 0 ? 0 : pixels / 2),
                           uint32_t(picture.width),
                           uint32_t(picture.height),
                           GetConvertPhys(),
                           GetConvertPhys() + pixels,
                           GetConvertPhys() + pixels * 5 / 4,
                           0,
                           uint32_t(format),
                           3};
        if (!m_pMixer || !m_pMixer->RotateProcess(r)) return FALSE;
        frame = GetConvertPhys();
        format = 3;
    } else if (format == 26) {
        if (uint64_t(frame) < GetVideoPhys() ||
            uint64_t(frame) + pixels * 3 / 2 > uint64_t(GetVideoPhys()) + kVideoSize)
            return FALSE;
        auto* y = static_cast<uint8_t*>(m_pVideo) + (frame - GetVideoPhys());
        std::memset(y + pixels, 128, pixels / 2);
        format = 3;
    } else if (format != 3 && format != 4) {
        ce::log_line(kTag,
                     "[TCPhotoManager] TCC_YUV_CONVERT_TO_420 : input format YUV progressive");
        ce::log_line(kTag, "[TCPhotoManager] TCC_YUV_CONVERT_TO_420 FAIL");
        return FALSE;
    }

    uint32_t shown = frame;
    if (!m_bSkipScaler) {
        m_nScalerBuffer = m_nScalerBuffer == 1 ? 2 : 1;
        const uint32_t out = m_Base + (m_nScalerBuffer == 1 ? kScaler1 : kScaler2);
        if (!WaitScaler()) return FALSE;
        volatile uint32_t* s = m_pScaler;
        const uint32_t line = format == 4 ? uint32_t(picture.width) * 2 : uint32_t(picture.width);
        const uint32_t cw = uint32_t(src.right - src.left), ch = uint32_t(src.bottom - src.top);
        const uint32_t x = uint32_t(src.left), y = uint32_t(src.top);
        const uint32_t h = uint32_t(picture.height) + uint32_t(m_nExtraLines);
        const uint32_t su = frame + h * line + (y / 2) * (line / 2) + x / 2;
        s[0] = frame + y * line + x;
        s[1] = su;
        s[2] = su + h * line / 4;
        s[3] = cw | ch << 16;
        s[4] = format == 4 ? line | line << 16 : line | ((line / 2) & ~1u) << 16;
        s[5] = uint32_t(format);
        const uint32_t ow = uint32_t(m_nOutWidth), oh = uint32_t(m_nOutHeight);
        s[8] = out;
        s[9] = out + oh * ow;
        s[10] = out + oh * ow + oh * ow / 4;
        s[11] = ow | oh << 16;
        s[12] = ow | (ow / 2) << 16;
        s[13] = 3;
        s[16] = (ow ? cw * 256 / ow : 0) | (oh ? ch * 256 / oh : 0) << 16;
        s[18] = s[18] | 0x10;
        s[17] = 3;
        s[17] = 2;
        if (!WaitScaler()) return FALSE;
        ce::log_line(kTag, "[TCPhotoManager]Scaler Input  : %d x %d, %s", int(cw), int(ch),
                     format == 4 ? "RGB565" : "YUV420");
        ce::log_line(kTag, "[TCPhotoManager]Scaler Output : %d x %d, %s", m_nOutWidth, m_nOutHeight,
                     "YUV420");
        shown = out;
    }
    int showW = m_nOutWidth, showH = m_nOutHeight;
    if (m_bRotation && m_pMixer) {
        m_nRotatorBuffer = m_nRotatorBuffer == 1 ? 2 : 1;
        const uint32_t out = m_Base + (m_nRotatorBuffer == 1 ? kRotator1 : kRotator2);
        const uint32_t n = uint32_t(m_nOutWidth) * uint32_t(m_nOutHeight);
        T_IRD_ROTATE_REQ r{
            shown, shown + n, shown + n * 5 / 4, uint32_t(m_nOutWidth),     uint32_t(m_nOutHeight),
            out,   out + n,   out + n * 5 / 4,   uint32_t(m_nRotationMode), 3,
            3};
        if (!m_pMixer->RotateProcess(r)) return FALSE;
        shown = r.dstY ? r.dstY : out;
        if (quarter) {
            m_nLayerTop = std::max(0, (m_nScreenHeight - m_nOutWidth) / 2);
            m_nLayerLeft = std::max(0, (m_nScreenWidth - m_nOutHeight) / 2);
            showW = std::min(m_nOutHeight, m_nScreenWidth);
            showH = std::min(m_nOutWidth, m_nScreenHeight);
        }
    }
    {
        const int top = m_bHalfPosition ? m_nLayerTop / 2 : m_nLayerTop;
        m_Shown = RECT{m_nLayerLeft, top, m_nLayerLeft + showW, top + showH};
    }
    if (m_pDss) {
        CDssClient& d = *m_pDss;
        const uint32_t n = uint32_t(showW) * uint32_t(showH);
        d.Send(IOCTL_DSS_KEY, 1, 1, {1});
        d.Send(IOCTL_DSS_KEY_COLOUR, 1, 1, {16, 0, 16});
        d.Send(IOCTL_DSS_KEY_MASK, 1, 1, {255, 255, 255});
        d.Send(IOCTL_DSS_BLEND, 1, 1, {0});
        d.Send(IOCTL_DSS_BLEND_LEVEL, 1, 1, {255});
        d.Send(IOCTL_DSS_FORMAT, 1, 0, {13});
        d.Send(IOCTL_DSS_FRAME_ADDR, 1, 0, {shown, shown + n, shown + n + n / 4});
        const int top = m_bHalfPosition ? m_nLayerTop / 2 : m_nLayerTop;
        d.Send(IOCTL_DSS_POSITION, 1, 0,
               {uint32_t(m_nLayerLeft), uint32_t(top), uint32_t(showW), uint32_t(showH)});
        d.Send(IOCTL_DSS_LINE_WIDTH, 1, 0, {uint32_t(showW), uint32_t(showW) / 2});
        d.Send(IOCTL_DSS_CLEAR, 1, 0, {0, 0, 0});
        d.Send(IOCTL_DSS_PREPARE_A, 1, 0, {1});
        d.Send(IOCTL_DSS_PREPARE_B, 1, 0, {3});
        d.Send(IOCTL_DSS_CHROMA, 1, 0, {24});
        d.Send(IOCTL_DSS_LAYER_SWITCH, 1, 0, {1});
        T_DSS_LAYER_STATE state{};
        if (d.ReadState(1, state) && (state.words[0] & 0x80)) {
            if (state.words[0] & 0x100)
                state.words[0] &= ~0x80000000u;
            else
                state.words[0] |= 0x80000000u;
            d.WriteState(1, state);
        }
    }
    m_pScaler[kScalerStatusOffset / 4] = m_pScaler[kScalerStatusOffset / 4] | 0x10;
    ce::log_line(kTag, "[TCPhotoManager]Rotate Angle  : %d", m_nRotationMode);
    ce::log_line(kTag, "[TCPhotoManager]LCDC Input    : %d x %d, %s", showW, showH, "YUV420");
    ce::log_line(kTag, "==============================================");
    return TRUE;
}

namespace {

// One axis of the view: `length` picture pixels zoomed by num / den on a screen of `room`
// pixels. Centred while the zoomed picture fits, else clipped around `pan` (held inside).
struct Span {
    int crop_from, crop_length;    // picture pixels, from the picture's start
    int shown_from, shown_length;  // screen pixels
};

Span view_span(int length, int room, int pan, int64_t num, int64_t den) {
    const int64_t zoomed = int64_t(length) * num / den;
    if (zoomed <= room) {
        const int shown = int(zoomed);
        return {0, length, (room - shown) / 2, shown};
    }
    const int visible = int(std::min<int64_t>(length, int64_t(room) * den / num));
    const int from = std::clamp(pan - visible / 2, 0, length - visible);
    return {from, visible, 0, room};
}

}  // namespace

BOOL CYUVRenderer::CalcViewRect(RECT& picture, POINT pan, const T_ZOOM_DESC& zoom) {
    const int64_t num = zoom.num > 0 ? zoom.num : 1, den = zoom.den > 0 ? zoom.den : 1;
    // The scaler reads only inside the frame: a rectangle reaching past it is cut to it.
    picture.left = std::clamp<LONG>(picture.left, 0, std::max(0, zoom.frame.width));
    picture.top = std::clamp<LONG>(picture.top, 0, std::max(0, zoom.frame.height));
    picture.right = std::clamp<LONG>(picture.right, picture.left, std::max(0, zoom.frame.width));
    picture.bottom = std::clamp<LONG>(picture.bottom, picture.top, std::max(0, zoom.frame.height));
    const int width = std::max(0, int(picture.right - picture.left));
    const int height = std::max(0, int(picture.bottom - picture.top));
    // A quarter turn shows the picture's width down the screen and its height across.
    const bool quarter = m_bRotation && (m_nRotationMode == 1 || m_nRotationMode == 3);
    const int across = quarter ? m_nScreenHeight : m_nScreenWidth;
    const int down = quarter ? m_nScreenWidth : m_nScreenHeight;
    const Span x = view_span(width, across, int(pan.x), num, den);
    const Span y = view_span(height, down, int(pan.y), num, den);
    m_nExtraLines = int(zoom.extra & 0xFF);
    const RECT source{picture.left + x.crop_from, picture.top + y.crop_from,
                      picture.left + x.crop_from + x.crop_length,
                      picture.top + y.crop_from + y.crop_length};
    // Before the turn: the rectangle of the scaled picture, as Render takes it.
    const RECT dest{x.shown_from, y.shown_from, x.shown_from + x.shown_length,
                    y.shown_from + y.shown_length};
    BOOL drew = FALSE;
    if (x.crop_length > 15 && y.crop_length > 1)
        drew = Render(zoom.frame, source, dest, zoom.extra);
    if (drew) {
        picture = m_Shown;
    } else if (quarter) {
        picture = RECT{y.shown_from, x.shown_from, y.shown_from + y.shown_length,
                       x.shown_from + x.shown_length};
    } else {
        picture = dest;
    }
    return drew;
}

void CYUVRenderer::ClearFrames() {
    const uint32_t size = uint32_t(m_nScreenWidth) * uint32_t(m_nScreenHeight) * 3 / 2;
    const uint32_t pixels = uint32_t(m_nScreenWidth) * uint32_t(m_nScreenHeight);
    auto clear = [&](uint32_t offset) {
        auto* v = static_cast<uint8_t*>(MapPhysical(m_Base + offset, size));
        if (!v) return;
        std::memset(v, 0, pixels);
        std::memset(v + pixels, 128, size - pixels);
        UnmapPhysical(v);
    };
    clear(kRotator1);
    clear(kRotator2);
    if (m_pDss) {
        const uint32_t f = m_Base + kRotator1;
        m_pDss->Send(IOCTL_DSS_FRAME_ADDR, 1, 0, {f, f + pixels, f + pixels + pixels / 4});
    }
    clear(kScaler1);
    clear(kScaler2);
}

int CYUVRenderer::IsLayerOn() {
    if (!m_pDss) {
        ce::log_line(kTag, "error : DSS Driver does not loaded");
        return 0;
    }
    T_DSS_LAYER_STATE state{};
    if (!m_pDss->ReadState(1, state)) return 0;
    if (!(state.words[0] & 0x80)) return 0;
    const int on = (state.words[0] & 0x100) ? 0 : 1;
    m_bHalfPosition = on != 0;
    return on;
}
