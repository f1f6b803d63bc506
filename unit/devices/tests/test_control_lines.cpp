// The control connection's framing: lines across reads, CR LF, and the bound on bytes held
// without a line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlLines.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;  // every line out, in order
    bool kept = true;                // the connection stays open after the last read
};

TEST(ControlLines, CutsReadsIntoLines) {
    const std::string long_line(unit::dev::kMaxControlPending, 'x');
    const std::vector<Case> cases = {
        {"one line", {"list\n"}, {"list"}},
        {"CR LF", {"tuner\r\n"}, {"tuner"}},
        {"a line across reads", {"sta", "tions", "\nclo", "ck\n"}, {"stations", "clock"}},
        {"empty lines", {"\n\r\n"}, {"", ""}},
        {"only the last CR goes", {"a\r\r\n"}, {"a\r"}},
        {"no line end yet", {"gps"}, {}},
        {"the bound held", {long_line}, {}},
        {"one past the bound", {long_line, "y"}, {}, false},
        {"past the bound with a line end", {long_line + "\n", "quit\n"}, {long_line, "quit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit::dev::ControlLines lines;
        std::vector<std::string> out;
        bool kept = true;
        for (const auto& r : c.reads) {
            kept = lines.push(r);
            if (!kept) break;
            while (auto line = lines.next()) out.push_back(*line);
        }
        EXPECT_EQ(out, c.lines);
        EXPECT_EQ(kept, c.kept);
    }
}

}  // namespace
