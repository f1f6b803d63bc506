// Answers of the micro-controller's boot loader: the frame check and the signature decoder
// take any bytes, at any offset, for every chip type.
#include <cstddef>
#include <cstdint>
#include <span>

#include "MicomFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const BYTE> bytes(data + 1, size - 1);
    const size_t at = data[0] % (bytes.size() + 1);
    if (auto frame = mcuflash::CheckStatusFrame(bytes, at)) {
        for (BYTE chip = 0; chip < 4; ++chip) mcuflash::DecodeSignature(chip, *frame);
    }
    return 0;
}
