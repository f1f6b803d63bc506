// Log text through the player's NMEA reader in 256-byte chunks: no sentence, however short,
// long or out of range, may read past its line, overflow a conversion or stick the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GpsLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CNmeaReader reader;
    for (size_t at = 0; at < size; at += kNmeaChunk) {
        BYTE chunk[kNmeaChunk] = {};
        size_t n = size - at < kNmeaChunk ? size - at : kNmeaChunk;
        std::memcpy(chunk, data + at, n);
        reader.Feed(chunk);
    }
    // The same bytes as one sentence, from a buffer of exactly their size.
    char* line = new char[size + 1];
    std::memcpy(line, data, size);
    line[size] = '\0';
    reader.Parse(line);
    delete[] line;
    return 0;
}
