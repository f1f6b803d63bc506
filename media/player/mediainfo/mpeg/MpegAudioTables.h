#pragma once
// The published MPEG audio tables (ISO/IEC 11172-3 and 13818-3), by version id (0 MPEG-2.5,
// 1 reserved, 2 MPEG-2, 3 MPEG-1), layer code (1 III, 2 II, 3 I) and index.
#include <cstdint>

namespace mediainfo {

// [version id][layer][index], kbit/s; reserved version and layer give 0.
inline constexpr uint16_t kBitrateV1[4][16] = {
    {},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // II
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // I
};
inline constexpr uint16_t kBitrateV2[4][16] = {
    {},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // III
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // II
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // I
};
inline constexpr uint32_t kSampleRate[4][4] = {
    {11025, 12000, 8000, 0},  // MPEG-2.5
    {0, 0, 0, 0},             // reserved
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};
inline uint32_t BitrateKbps(uint8_t version, uint8_t layer, uint8_t index) {
    if (version == 1 || layer == 0 || index > 15) return 0;
    return version == 3 ? kBitrateV1[layer][index] : kBitrateV2[layer][index];
}

}  // namespace mediainfo
