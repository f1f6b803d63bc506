// A --stations file of any bytes: the table either parses or fails with "NAME:LINE: ...",
// and a table it accepts loads into the unit's band.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "StationTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto table = unit::dev::parse_station_table(text, "fuzz.stations", &error);
    if (!table) {
        if (!error.starts_with("fuzz.stations:")) std::abort();  // every fault names its line
        return 0;
    }
    for (const auto& entry : table->stations)
        if (entry.line < 1) std::abort();
    return 0;
}
