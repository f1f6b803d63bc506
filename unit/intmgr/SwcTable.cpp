/*
 * Reads a text table of channels and knobs and builds the byte answers to commands 0 to 3 from it.
 * Each line is cut at "#", then read as a "channel" line, which sets a port and its pairs, or as a
 * "knob" line, which changes how one command is answered. The first bad line ends the reading and
 * no table is returned. The answer is made from the command's channel first and then bent by its
 * knobs.
 */
#include "SwcTable.h"

#include <sstream>

namespace intmgr {

namespace {

// One or two digits without a prefix: "a" gives 10 and "3F" gives 3 * 16 + 15 = 63. *out is
// written only on success.
bool hex_byte(const std::string& s, uint8_t* out) {
    if (s.empty() || s.size() > 2) return false;
    unsigned v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = static_cast<uint8_t>(v);
    return true;
}

bool number_word(const std::string& s, unsigned long max, unsigned long* out) {
    // At most seven digits and no sign, so stoul can neither throw nor overflow.
    if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::stoul(s);
    return *out <= max;
}

// One line sets one knob of one command, so several lines for the same command add up.
bool parse_knob(std::istringstream& in, SwcTable& table) {
    std::string command, what, value, extra;
    unsigned long c = 0, n = 0;
    if (!(in >> command >> what) || !number_word(command, 3, &c)) return false;
    SwcKnobs& k = table.knobs[c];
    bool wants_value = what == "late" || what == "kind" || what == "command" || what == "bytes";
    if (wants_value && !(in >> value)) return false;
    // Anything after the expected words makes the line bad, also a value given to "silent" or
    // "unasked".
    if (in >> extra) return false;
    if (what == "silent") {
        k.silent = true;
    } else if (what == "unasked") {
        // A number out of range fails its branch, falls through the rest and ends in the same
        // refusal as an unknown word.
        k.unasked = true;
    } else if (what == "late" && number_word(value, 600000, &n)) {
        k.late_ms = static_cast<unsigned>(n);
    } else if (what == "kind" && number_word(value, 0xFFFF, &n)) {
        k.kind = static_cast<uint16_t>(n);
    } else if (what == "command" && number_word(value, 0xFF, &n)) {
        k.command = static_cast<uint8_t>(n);
    } else if (what == "bytes" && number_word(value, 4096, &n)) {
        k.bytes = n;
    } else {
        return false;
    }
    return true;
}

bool parse_line(const std::string& line, SwcTable& table) {
    std::istringstream in(line);
    std::string first;
    if (!(in >> first)) return false;
    if (first == "knob") return parse_knob(in, table);
    // Back to the start, so that the channel form is read as a whole, its first word included.
    // seekg also clears the end mark a one-word line leaves.
    in.seekg(0);
    std::string word, number, port_word, port;
    if (!(in >> word >> number >> port_word >> port) || word != "channel" || port_word != "port")
        return false;
    if (number != "0" && number != "1") return false;
    SwcChannel ch;
    if (!hex_byte(port, &ch.port)) return false;
    for (auto& pair : ch.pairs) {
        std::string p;
        if (!(in >> p)) return false;
        auto colon = p.find(':');
        if (colon == std::string::npos || !hex_byte(p.substr(0, colon), &pair.first) ||
            !hex_byte(p.substr(colon + 1), &pair.second))
            return false;
    }
    std::string extra;
    if (in >> extra) return false;
    // Stored only when the whole line has read well. A later line for the same channel replaces
    // the earlier one.
    table.channel[number == "1"] = ch;
    return true;
}

}  // namespace

std::optional<SwcTable> parse_swc_table(const std::string& text, int* bad_line) {
    SwcTable table;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (!parse_line(line, table)) {
            // Lines count from 1, blank and comment lines included; bad_line may be null.
            if (bad_line) *bad_line = n;
            return std::nullopt;
        }
    }
    return table;
}

std::optional<std::vector<uint8_t>> SwcTable::answer(unsigned command) const {
    // The low bit picks the channel: commands 0 and 2 use channel 0, 1 and 3 use channel 1. A
    // channel that no line has set gives no answer.
    if (command > 3 || !channel[command & 1]) return std::nullopt;
    const SwcChannel& ch = *channel[command & 1];
    const SwcKnobs& k = knobs[command];
    const uint16_t kind = k.kind.value_or(0);
    // The kind goes low byte first, then the command byte, by default 0x80 + command, so 0x82 for
    // command 2, then a zero.
    std::vector<uint8_t> r{static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8),
                           k.command.value_or(static_cast<uint8_t>(0x80 + command)), 0};
    if (command < 2) {
        r.push_back(ch.port);
    } else {
        for (auto [ad, key] : ch.pairs) {
            r.push_back(ad);
            r.push_back(key);
        }
    }
    // Applied last, so it cuts or pads the finished answer: command 0 makes 5 bytes, so 8 adds
    // three of 0xEE and 2 leaves only the kind.
    if (k.bytes) r.resize(*k.bytes, 0xEE);
    return r;
}

}  // namespace intmgr
