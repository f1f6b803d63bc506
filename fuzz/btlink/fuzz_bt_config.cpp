// "\NAND Flash\Bluetooth.cfg" as the phone reads it: any bytes give a record or none, the
// slot within the paired table, and a record built back reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "BtCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto v = bluetooth::ParseConfig(std::span<const BYTE>(data, size));
    if (!v) return 0;
    if (v->slot > 7) std::abort();
    auto again = bluetooth::ParseConfig(bluetooth::BuildConfig(*v));
    if (!again || again->slot != v->slot || again->autoConnect != v->autoConnect) std::abort();
    return 0;
}
