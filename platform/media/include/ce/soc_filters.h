#pragma once
// The SoC's multimedia filters as the player meets them: their class ids, friendly names,
// records and interfaces. Methods keep their places in each interface's table; places the
// player never calls are reserved (they answer E_NOTIMPL).
#include "ce/strmif.h"
#include "ce/gdi.h"
#include "ce/winuser.h"

// Friendly names in the graph.
inline constexpr const char16_t* kDemuxFilterName = u"TCC CDK Demux Filter";
inline constexpr const char16_t* kVideoRendererName = u"TCC Video Renderer";
inline constexpr const char16_t* kVideoRendererAltName = u"TCVideoRenderer";
inline constexpr const char16_t* kNullVideoDecoderName = u"TCC NullVideoDec Filter";
inline constexpr const char16_t* kAudioRendererName = u"Audio Renderer";
inline constexpr const char16_t* kVideoDuplicatorName = u"TCVideoDuplicator";
inline constexpr const char16_t* kCaptionParserName = u"TCC Caption Parser";
inline constexpr const char16_t* kCaptionRendererName = u"TCC Caption Renderer";

inline constexpr CLSID CLSID_TCVideoDuplicator{
    0x055233CD, 0xC362, 0x41B1, {0xBF, 0xCB, 0xB7, 0xC7, 0x37, 0xA4, 0x38, 0x04}};
inline constexpr CLSID CLSID_TCCCAPTIONPARSER{
    0xF52BDB25, 0xE177, 0x4F29, {0x9D, 0x7A, 0x3D, 0x9F, 0x54, 0xBC, 0x91, 0x66}};
inline constexpr CLSID CLSID_TCCCAPTIONRENDERER{
    0x61C4E71C, 0x8BC4, 0x40D1, {0xB2, 0xB1, 0x18, 0xFF, 0xA7, 0xF8, 0xBF, 0x94}};

inline constexpr IID IID_ITCVideoRendererMode{
    0xADF85A65, 0x358F, 0x4FCD, {0x86, 0xB1, 0xB8, 0xF3, 0xD6, 0x54, 0x03, 0x24}};
inline constexpr IID IID_ITCFrameResize{
    0x29B2010A, 0x42F1, 0x4A40, {0x84, 0xD5, 0x5F, 0x99, 0x5A, 0xC3, 0x24, 0xFE}};
inline constexpr IID IID_ITCChromaKey{
    0x19A24A28, 0x53FD, 0x4BBA, {0xA2, 0x99, 0xBD, 0x43, 0x4A, 0x9C, 0x33, 0x0A}};
inline constexpr IID IID_ITCOutputPath{
    0x9D0E796B, 0x1159, 0x4D1D, {0x83, 0xC6, 0x9D, 0x32, 0x8D, 0xAB, 0xAC, 0x74}};
inline constexpr IID IID_ITCVideoDuplicator{
    0x2779560B, 0xCCEA, 0x4520, {0x8E, 0x60, 0xD8, 0x86, 0x5E, 0x4A, 0x00, 0x29}};
inline constexpr IID IID_ITCDemuxSubtitle{
    0x6A95946E, 0x2B74, 0x40DB, {0x99, 0xA8, 0xBB, 0xB6, 0x0D, 0x03, 0xB8, 0x67}};
inline constexpr IID IID_ITCCaptionParser{
    0x6A95946D, 0x2B73, 0x40DA, {0x99, 0xA8, 0xBB, 0xB6, 0x0D, 0x03, 0xB8, 0x67}};
inline constexpr IID IID_ITCCaptionRenderer{
    0xCFE5E520, 0x6D4C, 0x433B, {0xB5, 0xCA, 0xEC, 0x0C, 0x77, 0xF1, 0xC1, 0x68}};
inline constexpr IID IID_ITCAudioStreamInfo{
    0xFF980A97, 0x909A, 0x41A9, {0x8D, 0xAB, 0x69, 0xC8, 0xEF, 0xC9, 0xEB, 0x5A}};
inline constexpr IID IID_ITCSeekInfo{
    0x2AD3855F, 0x0D2B, 0x4E05, {0x92, 0xB4, 0x8C, 0x6C, 0xFD, 0xC4, 0x65, 0xAE}};
inline constexpr IID IID_ITCVideoStreamInfo{
    0x671B6844, 0x0AD3, 0x4999, {0xBD, 0x33, 0xEC, 0xB0, 0xFE, 0x9B, 0x2A, 0x75}};
inline constexpr IID IID_ITCVideoStreamInfoAlt{
    0x80DCB7FD, 0xAB38, 0x4B9C, {0x8B, 0x51, 0x01, 0x1F, 0x6F, 0x34, 0xDB, 0x29}};
inline constexpr IID IID_ITCVideoStreamExtra{
    0x671B6844, 0x0AD3, 0x4999, {0xBD, 0x33, 0xEC, 0xB0, 0xFE, 0x9B, 0x2A, 0x76}};
inline constexpr IID IID_ITCAudioCodecInfo{
    0xC547A746, 0x2673, 0x4F1E, {0xBF, 0xFC, 0x1A, 0x3D, 0xED, 0xD9, 0xED, 0xAA}};

// Where and how the video renderer shows the picture (passed by value).
struct T_RENDERER_MODE {
    DWORD flags;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    DWORD reserved[6];
};
static_assert(sizeof(T_RENDERER_MODE) == 44);

// Renderer mode flags: 0x80 moves the picture and keeps its visibility; otherwise bit 1
// (with bit 0) shows it and bit 0 alone hides it.
#define TC_MODE_MOVE_ONLY 0x80u
#define TC_MODE_SHOW 0x3u
#define TC_MODE_HIDE 0x1u

// Container kinds of T_VIDEO_STREAM_INFO.
enum : DWORD {
    TC_CONTAINER_MKV = 1,
    TC_CONTAINER_MP4 = 2,
    TC_CONTAINER_AVI = 3,
    TC_CONTAINER_MPG = 4,
    TC_CONTAINER_TS = 5,
    TC_CONTAINER_ASF = 6,
    TC_CONTAINER_RMFF = 7,
    TC_CONTAINER_AUDIO = 8,
    TC_CONTAINER_OGG = 9,
    TC_CONTAINER_FLV = 11,
};

struct T_VIDEO_STREAM_INFO {
    DWORD container;
    DWORD video;  // 0 when the video stream is not supported
};
static_assert(sizeof(T_VIDEO_STREAM_INFO) == 8);

struct T_AUDIO_STREAM_INFO {
    DWORD codec;  // the WAVE format tag of the current audio stream
    DWORD samplerate;
    DWORD channels;
    DWORD bitrate;
};
static_assert(sizeof(T_AUDIO_STREAM_INFO) == 16);

#define HU_TC_RESERVED(n)           \
    virtual HRESULT Reserved##n() { \
        return E_NOTIMPL;           \
    }

struct ITCVideoRendererMode : IUnknown {
    virtual HRESULT GetMode(T_RENDERER_MODE* mode) = 0;  // 1
    virtual HRESULT SetMode(T_RENDERER_MODE mode) = 0;   // 2

protected:
    ~ITCVideoRendererMode() = default;
};

struct ITCFrameResize : IUnknown {
    HU_TC_RESERVED(1)
    HU_TC_RESERVED(2)
    HU_TC_RESERVED(3)
    HU_TC_RESERVED(4)
    HU_TC_RESERVED(5)
    HU_TC_RESERVED(6)
    HU_TC_RESERVED(7)
    HU_TC_RESERVED(8)
    HU_TC_RESERVED(9)
    // Moves and scales the frame on screen while paused.
    virtual HRESULT ResizeFrame(T_RENDERER_MODE mode) = 0;  // 10

protected:
    ~ITCFrameResize() = default;
};

struct ITCChromaKey : IUnknown {
    virtual HRESULT SetKeyColor(DWORD red, DWORD green, DWORD blue) = 0;  // 1
    virtual HRESULT EnableKey(BOOL enable) = 0;                           // 2

protected:
    ~ITCChromaKey() = default;
};

struct ITCOutputPath : IUnknown {
    HU_TC_RESERVED(1)
    HU_TC_RESERVED(2)
    virtual HRESULT SetPath(DWORD lcdc, DWORD image) = 0;  // 3
    HU_TC_RESERVED(4)
    virtual HRESULT SetWindowUse(BOOL use) = 0;  // 5

protected:
    ~ITCOutputPath() = default;
};

struct ITCVideoDuplicator : IUnknown {
    virtual HRESULT SetOutputCount(DWORD count) = 0;  // 1
    HU_TC_RESERVED(2)
    virtual HRESULT GetOutput(DWORD index, IUnknown** output) = 0;  // 3

protected:
    ~ITCVideoDuplicator() = default;
};

struct ITCDemuxSubtitle : IUnknown {
    virtual HRESULT GetSubtitleCount(DWORD* count) = 0;  // 1
    virtual HRESULT GetSubtitleStreamId(DWORD* id) = 0;  // 2

protected:
    ~ITCDemuxSubtitle() = default;
};

struct ITCCaptionParser : IUnknown {
    HU_TC_RESERVED(1)
    virtual HRESULT SetCaptionType(DWORD type) = 0;        // 2: 0 smi, 1 srt, 2 sub, 3 ssa
    virtual HRESULT SetDuration(double seconds) = 0;       // 3
    virtual HRESULT SetPosition(LONGLONG media_time) = 0;  // 4
    HU_TC_RESERVED(5)
    virtual HRESULT SetCodePage(DWORD code_page) = 0;  // 6

protected:
    ~ITCCaptionParser() = default;
};

struct ITCCaptionRenderer : IUnknown {
    HU_TC_RESERVED(1)
    virtual HRESULT SetOwnerWindow(HWND owner) = 0;  // 2
    HU_TC_RESERVED(3)
    virtual HRESULT SetRect(RECT* rect) = 0;  // 4
    HU_TC_RESERVED(5)
    virtual HRESULT SetKeyColor(COLORREF key) = 0;  // 6
    HU_TC_RESERVED(7)
    HU_TC_RESERVED(8)
    HU_TC_RESERVED(9)
    virtual HRESULT SetFont(LOGFONTW* font) = 0;  // 10
    HU_TC_RESERVED(11)
    HU_TC_RESERVED(12)
    HU_TC_RESERVED(13)
    HU_TC_RESERVED(14)
    HU_TC_RESERVED(15)
    HU_TC_RESERVED(16)
    HU_TC_RESERVED(17)
    HU_TC_RESERVED(18)
    HU_TC_RESERVED(19)
    // The player calls it with 15 after the layout; ours only records it.
    virtual HRESULT SetOption(DWORD value) = 0;  // 20

protected:
    ~ITCCaptionRenderer() = default;
};

struct ITCAudioStreamInfo : IUnknown {
    virtual HRESULT GetStreamCount(DWORD* count) = 0;  // 1
    // VFW_E_NOT_CONNECTED when the chosen stream is not connected.
    virtual HRESULT GetCurrentStream(DWORD* index) = 0;  // 2

protected:
    ~ITCAudioStreamInfo() = default;
};

struct ITCSeekInfo : IUnknown {
    virtual HRESULT GetSeekable(DWORD* seekable) = 0;  // 1

protected:
    ~ITCSeekInfo() = default;
};

struct ITCVideoStreamInfo : IUnknown {
    virtual HRESULT GetInfo(T_VIDEO_STREAM_INFO* info) = 0;  // 1

protected:
    ~ITCVideoStreamInfo() = default;
};

struct ITCVideoStreamInfoAlt : IUnknown {
    virtual HRESULT GetInfo(T_VIDEO_STREAM_INFO* info) = 0;  // 1

protected:
    ~ITCVideoStreamInfoAlt() = default;
};

struct ITCVideoStreamExtra : IUnknown {
    virtual HRESULT GetValue(DWORD* value) = 0;  // 1

protected:
    ~ITCVideoStreamExtra() = default;
};

struct ITCAudioCodecInfo : IUnknown {
    virtual HRESULT GetInfo(T_AUDIO_STREAM_INFO* info) = 0;  // 1

protected:
    ~ITCAudioCodecInfo() = default;
};

#undef HU_TC_RESERVED

HU_COM_INTERFACE(ITCVideoRendererMode, IUnknown, IID_ITCVideoRendererMode);
HU_COM_INTERFACE(ITCFrameResize, IUnknown, IID_ITCFrameResize);
HU_COM_INTERFACE(ITCChromaKey, IUnknown, IID_ITCChromaKey);
HU_COM_INTERFACE(ITCOutputPath, IUnknown, IID_ITCOutputPath);
HU_COM_INTERFACE(ITCVideoDuplicator, IUnknown, IID_ITCVideoDuplicator);
HU_COM_INTERFACE(ITCDemuxSubtitle, IUnknown, IID_ITCDemuxSubtitle);
HU_COM_INTERFACE(ITCCaptionParser, IUnknown, IID_ITCCaptionParser);
HU_COM_INTERFACE(ITCCaptionRenderer, IUnknown, IID_ITCCaptionRenderer);
HU_COM_INTERFACE(ITCAudioStreamInfo, IUnknown, IID_ITCAudioStreamInfo);
HU_COM_INTERFACE(ITCSeekInfo, IUnknown, IID_ITCSeekInfo);
HU_COM_INTERFACE(ITCVideoStreamInfo, IUnknown, IID_ITCVideoStreamInfo);
HU_COM_INTERFACE(ITCVideoStreamInfoAlt, IUnknown, IID_ITCVideoStreamInfoAlt);
HU_COM_INTERFACE(ITCVideoStreamExtra, IUnknown, IID_ITCVideoStreamExtra);
HU_COM_INTERFACE(ITCAudioCodecInfo, IUnknown, IID_ITCAudioCodecInfo);
