// The boot-code file of the TDA7705 as the tuner library splits it into records: every
// accepted record must lie inside the file and carry 1 to 32 words.
#include <cstdint>
#include <cstdlib>

#include "TdaImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = ParseTdaBootImage(std::span<const BYTE>(data, size));
    if (!image) return 0;
    for (const T_TDA_BOOT_RECORD& r : image->records) {
        if (r.count < 1 || r.count > 32) std::abort();
        if (r.offset + 3 + 4 * size_t(r.count) > image->bytes.size()) std::abort();
    }
    return 0;
}
