#include "SwcTable.h"

#include <sstream>

namespace intmgr {

namespace {

bool hex_byte(const std::string& s, uint8_t* out) {
    if (s.empty() || s.size() > 2) return false;
    unsigned v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = static_cast<uint8_t>(v);
    return true;
}

bool parse_line(const std::string& line, SwcTable& table) {
    std::istringstream in(line);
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
            if (bad_line) *bad_line = n;
            return std::nullopt;
        }
    }
    return table;
}

std::vector<uint8_t> SwcTable::answer(unsigned command) const {
    if (command > 3 || !channel[command & 1]) return {};
    const SwcChannel& ch = *channel[command & 1];
    std::vector<uint8_t> r{0, 0, static_cast<uint8_t>(0x80 + command), 0};
    if (command < 2) {
        r.push_back(ch.port);
    } else {
        for (auto [ad, key] : ch.pairs) {
            r.push_back(ad);
            r.push_back(key);
        }
    }
    return r;
}

}  // namespace intmgr
