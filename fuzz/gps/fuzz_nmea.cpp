// Bytes from a GPS receiver through the NMEA decoder: no sentence, however long, broken or
// unknown, may read or write outside the decoder's buffers.
#include <cstddef>
#include <cstdint>

#include "NmeaDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CNmeaDecoder decoder;
    for (size_t i = 0; i < size; ++i) decoder.PushByte(data[i]);
    return 0;
}
