// unit-devices' control connection over arbitrary bytes: the first byte picks how the stream
// is cut into reads, as a socket would; the lines go to the unit's hardware as it is before
// it is installed. Every line is answered with JSON lines or refused, and no held line ever
// runs past the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ControlLines.h"
#include "UnitDevices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static unit::dev::UnitDevices unit;
    const size_t step = 1 + data[0] % 64;
    unit::dev::ControlLines lines;
    for (size_t at = 1; at < size; at += step) {
        const size_t n = std::min(step, size - at);
        if (!lines.push({reinterpret_cast<const char*>(data) + at, n})) break;
        while (auto line = lines.next()) {
            if (line->find('\n') != std::string::npos) std::abort();
            bool quit = false;
            for (const auto& answer : unit.command(*line, &quit))
                if (answer.empty() || answer.front() != '{' || answer.back() != '}') std::abort();
        }
    }
    return 0;
}
