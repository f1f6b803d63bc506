// Recorded RDS logs come from outside: any bytes read as a log give groups or skipped
// lines, never a crash; a parsed group prints back to a line that parses the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "RdsSpyLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    auto log = unit::rds::read_spy_log(in);
    for (const auto& g : log.groups) {
        char line[32];
        std::string s;
        for (int i = 0; i < 4; ++i) {
            if (g.received[i])
                std::snprintf(line, sizeof line, "%04X ", g.blocks[i]);
            else
                std::snprintf(line, sizeof line, "---- ");
            s += line;
        }
        auto again = unit::rds::parse_spy_line(s);
        if (!again || again->blocks != g.blocks || again->received != g.received) std::abort();
    }
    return 0;
}
