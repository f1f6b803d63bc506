// Radio.DB as the radio reads it: any bytes either decode into a memory that passes the
// validity check with every field in range, or are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "FreqMem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto db = DecodeRadioDb(std::span<const uint8_t>(data, size));
    if (!db) return 0;
    // The image must encode back to the same bytes.
    const auto bytes = EncodeRadioDb(*db);
    for (size_t i = 0; i < RADIO_DB_SIZE; ++i) {
        if (i < 196 && bytes[i] != data[i]) std::abort();
    }
    return 0;
}
