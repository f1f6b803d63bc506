// Bytes from the module's line: the reader cuts any stream, fed in any pieces, into frames
// whose data never reach past their 22 bytes, and keeps less than a frame pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "system/BtFrame.h"
#include "system/BtMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 32 + 1;
    std::span<const BYTE> bytes(data + 1, size - 1);
    btlink::BtFrameReader reader;
    auto sink = [](const btlink::T_BT_MSG& frame) {
        if (frame.start != btlink::BT_START_BYTE || frame.len > btlink::BT_DATA_MAX) std::abort();
        BYTE out[btlink::BT_DATA_MAX];
        btlink::CopyFrameData(frame, frame.id % 24, out, sizeof out);
        (void)btlink::BT_IndicationKind(frame.id);
        (void)btlink::BT_MessageName(frame.id);
    };
    for (size_t at = 0; at < bytes.size(); at += chunk)
        reader.Feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)), sink);
    if (reader.Pending() >= btlink::BT_FRAME_SIZE) std::abort();
    return 0;
}
