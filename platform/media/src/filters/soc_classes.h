#pragma once
// Class ids and merits of the SoC's filters that the player does not name itself.
#include <atomic>

#include "ce/guid.h"
#include "ce/soc_filters.h"
#include "ce/types.h"

namespace ce::media {

// {3E5A1F10-6C2B-4D7E-9B41-7A20C5D1E801} ...
inline constexpr CLSID CLSID_TCCDemux{
    0x3E5A1F10, 0x6C2B, 0x4D7E, {0x9B, 0x41, 0x7A, 0x20, 0xC5, 0xD1, 0xE8, 0x01}};
inline constexpr CLSID CLSID_TCCAudioDecoder{
    0x3E5A1F10, 0x6C2B, 0x4D7E, {0x9B, 0x41, 0x7A, 0x20, 0xC5, 0xD1, 0xE8, 0x02}};
inline constexpr CLSID CLSID_TCCVideoDecoder{
    0x3E5A1F10, 0x6C2B, 0x4D7E, {0x9B, 0x41, 0x7A, 0x20, 0xC5, 0xD1, 0xE8, 0x03}};
inline constexpr CLSID CLSID_TCCNullVideoDec{
    0x3E5A1F10, 0x6C2B, 0x4D7E, {0x9B, 0x41, 0x7A, 0x20, 0xC5, 0xD1, 0xE8, 0x04}};
inline constexpr CLSID CLSID_TCCVideoRenderer{
    0x3E5A1F10, 0x6C2B, 0x4D7E, {0x9B, 0x41, 0x7A, 0x20, 0xC5, 0xD1, 0xE8, 0x05}};
// The file reader the player adds for caption files ("ASYNC Reader").
inline constexpr CLSID CLSID_AsyncReader{
    0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Our merits: decoders and renderers above every registered plug-in but the output
// filters (0x00810000), the null decoder as the last resort for video.
inline constexpr DWORD kMeritDemux = 0x00600000;
inline constexpr DWORD kMeritDecoder = 0x00800000;
inline constexpr DWORD kMeritVideoRenderer = 0x00800000;
inline constexpr DWORD kMeritAudioRenderer = 0x00800000;
inline constexpr DWORD kMeritNullVideoDecoder = 0x00200001;
inline constexpr DWORD kMeritCaption = 0x00600000;

// An output's display path and window use, as ITCOutputPath sets them (kept, not acted on:
// the simulated unit has one display path).
struct OutputPathRecord {
    std::atomic<DWORD> lcdc{0}, image{0};
    std::atomic<bool> window_use{true};
    HRESULT set_path(DWORD l, DWORD i) {
        lcdc = l;
        image = i;
        return S_OK;
    }
    HRESULT set_window_use(BOOL use) {
        window_use = use != FALSE;
        return S_OK;
    }
};

// A renderer's record after SetMode: 0x80 moves the picture and keeps whether it shows.
inline T_RENDERER_MODE next_mode(const T_RENDERER_MODE& now, const T_RENDERER_MODE& asked) {
    T_RENDERER_MODE m = asked;
    if (asked.flags & TC_MODE_MOVE_ONLY) m.flags = (asked.flags & ~0x2u) | (now.flags & 0x2u);
    return m;
}

}  // namespace ce::media
