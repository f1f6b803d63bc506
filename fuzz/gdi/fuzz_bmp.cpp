// The BMP decoder behind SHLoadDIBitmap, on any bytes: it refuses or decodes, and never
// reads outside the input.
#include <cstddef>
#include <cstdint>

#include "ce/gdi_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = ce::gdi::decode_bmp(std::span<const uint8_t>(data, size));
    if (image) {
        // Touch every pixel so that a short buffer shows.
        uint32_t sum = 0;
        for (uint32_t p : image->pixels) sum += p;
        if (image->pixels.size() != static_cast<size_t>(image->width) * image->height)
            __builtin_trap();
        (void)sum;
    }
    return 0;
}
