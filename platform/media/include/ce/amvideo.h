#pragma once
// The video format block of media types (FORMAT_VideoInfo) and the video subtypes the
// SoC's filters use.
#include "ce/gdi.h"
#include "ce/strmif.h"

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// A subtype named by its four-character code, as video and audio subtypes are.
constexpr GUID media_subtype_of(DWORD fourcc_or_tag) {
    return GUID{fourcc_or_tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The four-character code of "ABCD" as it sits in memory (first character lowest).
constexpr DWORD make_fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<uint8_t>(a)) |
           static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
           static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 |
           static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}

// Decoded frames, 32 bits per pixel (blue, green, red, unused in memory order).
inline constexpr GUID MEDIASUBTYPE_RGB32{
    0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
