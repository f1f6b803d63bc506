// unit-devices' control lines of any bytes, cut as its control connection cuts them (one a
// line, a trailing CR dropped), against the unit's hardware as it is before it is installed:
// every line is answered with JSON lines or refused, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "UnitDevices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unitdev::UnitDevices unit;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool quit = false;
        for (const auto& answer : unit.command(line, &quit))
            if (answer.empty() || answer.front() != '{' || answer.back() != '}') std::abort();
        start = end + 1;
    }
    return 0;
}
