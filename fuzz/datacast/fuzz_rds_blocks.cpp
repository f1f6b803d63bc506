// Any sequence of 32-bit block words through the decoder's examination and the parser's
// dispatch into the filters, the AF manager and the other-networks table.
#include <cstdint>
#include <cstring>

#include "RdsCallerPipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRdsCallerPipeline rds(true);
    rds.Af().LoadNetworkPool(3, 18, TRUE);
    for (size_t off = 0; off + 4 <= size; off += 4) {
        DWORD w;
        std::memcpy(&w, data + off, 4);
        // A few words steer the driver's write index instead, in range or not.
        if ((w & 0xFC000000u) == 0xFC000000u) {
            rds.PumpAt(w & 0x3FF);
            continue;
        }
        rds.Write(w);
        rds.Pump();
        rds.Dispatch();
        if ((off & 63) == 0) rds.Af().Pass();
    }
    char buf[64];
    rds.Af().PsAssembly().Get(buf);
    rds.Rt().Get(buf, true);
    return 0;
}
