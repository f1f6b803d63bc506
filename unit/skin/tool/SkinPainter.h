#pragma once
// Draws one skin image of a table entry in the unit's look: dark backgrounds, light
// captions, rounded buttons with a clearly different pressed state, key colour outside.
#include <cstdint>
#include <vector>

#include "SkinTable.h"

namespace skin {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top-down
};

Picture paint(const Entry& entry);

// A 24-bit bottom-up BMP file of the picture.
std::vector<uint8_t> encode_bmp24(const Picture& picture);

}  // namespace skin
