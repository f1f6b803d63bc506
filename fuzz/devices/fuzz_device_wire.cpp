// The unit-devices record decoder over arbitrary bytes: it must never read past what it was
// given, and whatever it accepts must encode back to a record that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ce/device_wire.h"

namespace wire = ce::devices::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks how the stream is cut into reads, as a socket would.
    const size_t step = 1 + data[0] % 64;
    wire::Decoder decoder;
    for (size_t at = 1; at < size; at += step) {
        const size_t n = std::min(step, size - at);
        decoder.push({data + at, n});
        while (auto record = decoder.next()) {
            auto bytes = wire::encode(*record);
            if (!bytes) std::abort();  // a decoded record is always encodable
            auto again = wire::decode_body({bytes->data() + 4, bytes->size() - 4});
            if (!again || again->type != record->type || again->data != record->data ||
                again->name != record->name || again->size != record->size)
                std::abort();
        }
        if (decoder.failed()) break;
    }
    return 0;
}
