#pragma once
// The steering-wheel-key data the interface manager stand-in answers with, from a text
// file: one line per channel,
//   channel <0|1> port <hex byte> <ad>:<key> x 12     (hex bytes)
// and knobs that change the answer to one command (0..3), one line each:
//   knob <command> silent | late <ms> | kind <n> | command <n> | bytes <n> | unasked
// (no answer; the answer that much later; another indication kind or command byte; the
// record cut or padded with 0xEE to n bytes; also sent once, unasked, when the manager
// starts). '#' starts a comment. A channel without a line stays silent.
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

struct SwcKnobs {
    bool silent = false;
    unsigned late_ms = 0;
    std::optional<uint16_t> kind;
    std::optional<uint8_t> command;
    std::optional<size_t> bytes;
    bool unasked = false;
};

struct SwcTable {
    std::optional<SwcChannel> channel[2];
    SwcKnobs knobs[4];
    // The T_SWC_TEST_DATA record answering group-1 command `command` (0..3); none when
    // the table has nothing for it (a record of 0 bytes is an answer).
    std::optional<std::vector<uint8_t>> answer(unsigned command) const;
};

// The table, or nullopt with the number of the first bad line (1-based) in *bad_line.
std::optional<SwcTable> parse_swc_table(const std::string& text, int* bad_line);

}  // namespace intmgr
