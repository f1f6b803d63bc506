#pragma once
// The steering-wheel-key data the interface manager stand-in answers with, from a text
// file: one line per channel,
//   channel <0|1> port <hex byte> <ad>:<key> x 12     (hex bytes)
// '#' starts a comment. A channel without a line stays silent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intmgr {

struct SwcChannel {
    uint8_t port = 0;
    std::array<std::pair<uint8_t, uint8_t>, 12> pairs{};  // {A/D value, key id}
};

struct SwcTable {
    std::optional<SwcChannel> channel[2];
    // The T_SWC_TEST_DATA record answering group-1 command `command` (0..3); empty when
    // the table has nothing for it.
    std::vector<uint8_t> answer(unsigned command) const;
};

// The table, or nullopt with the number of the first bad line (1-based) in *bad_line.
std::optional<SwcTable> parse_swc_table(const std::string& text, int* bad_line);

}  // namespace intmgr
