// A --swc file of any bytes: it parses or names its first bad line, and a table it accepts
// answers each of the four commands with a record its knobs allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SwcTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int bad_line = 0;
    auto table = intmgr::parse_swc_table(text, &bad_line);
    if (!table) {
        if (bad_line < 1) std::abort();
        return 0;
    }
    for (unsigned command = 0; command < 4; ++command) {
        auto record = table->answer(command);
        const auto& knobs = table->knobs[command];
        if (record && knobs.bytes && record->size() != *knobs.bytes) std::abort();
    }
    return 0;
}
