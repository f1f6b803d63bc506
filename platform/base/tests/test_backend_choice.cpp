// The backend rule the display and the audio share: which entries a list names, in which
// order, and what an empty list takes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "ce/backend_choice.h"

namespace {

struct Entry {
    std::string_view name;
    bool on_demand;  // taken only when named
};

constexpr std::array kTable{Entry{"alsa", false}, Entry{"null", false}, Entry{"file", true}};

// The candidates as text: "name" for a table entry (with "!" when asked), "?name" for none.
std::string shown(std::string_view list) {
    std::string out;
    for (const auto& c : ce::backend_candidates(std::span<const Entry>(kTable), list,
                                                [](const Entry& e) { return !e.on_demand; })) {
        if (!out.empty()) out += ' ';
        if (!c.backend) {
            out += "?" + c.name;
            continue;
        }
        EXPECT_EQ(c.backend->name, c.name);
        out += c.name + (c.asked ? "!" : "");
    }
    return out;
}

TEST(BackendChoice, AListNamesEntriesInItsOrderAndAnEmptyOneTakesTheDefaults) {
    struct Case {
        const char* list;
        const char* candidates;
    };
    const Case cases[] = {
        {"", "alsa null"},  // the table's order, less what is kept for when it is named
        {"file", "file!"},
        {"null,alsa", "null! alsa!"},
        {"bogus,null", "?bogus null!"},
        {"Null", "?Null"},  // names match exactly
        {"alsa,", "alsa! ?"},
        {",", "? ?"},
        {"file,file", "file! file!"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.list), c.candidates) << '"' << c.list << '"';
}

}  // namespace
