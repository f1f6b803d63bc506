#include "RdsSpyLog.h"

#include <cstdlib>
#include <fstream>

namespace unit::rds {
namespace {

std::optional<uint16_t> hex4(std::string_view s) {
    if (s.size() != 4) return std::nullopt;
    uint16_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = static_cast<uint16_t>((v << 4) | d);
    }
    return v;
}

std::string_view next_token(std::string_view& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
        s = {};
        return {};
    }
    s.remove_prefix(b);
    size_t e = s.find_first_of(" \t\r\n");
    std::string_view tok = s.substr(0, e);
    s.remove_prefix(e == std::string_view::npos ? s.size() : e);
    return tok;
}

}  // namespace

std::optional<Group> parse_spy_line(std::string_view line) {
    // The time stamp, when present, follows the blocks.
    if (auto at = line.find('@'); at != std::string_view::npos) line = line.substr(0, at);
    Group g;
    for (int i = 0; i < 4; ++i) {
        std::string_view tok = next_token(line);
        if (tok == "----") {
            g.blocks[i] = 0;
            g.received[i] = false;
            continue;
        }
        auto v = hex4(tok);
        if (!v) return std::nullopt;
        g.blocks[i] = *v;
    }
    if (!next_token(line).empty()) return std::nullopt;
    return g;
}

SpyLog read_spy_log(std::istream& in) {
    SpyLog log;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view v(line);
        size_t b = v.find_first_not_of(" \t\r");
        if (b == std::string_view::npos) continue;
        v.remove_prefix(b);
        if (v[0] == '<' || v[0] == '%') continue;
        if (auto g = parse_spy_line(v))
            log.groups.push_back(*g);
        else
            ++log.skipped_lines;
    }
    return log;
}

std::optional<SpyLog> read_spy_log(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return read_spy_log(in);
}

std::filesystem::path recorded_logs_dir(const std::filesystem::path& testdata_dir) {
    if (const char* v = std::getenv("HEADUNIT_RDS_LOGS"); v && *v)
        return std::filesystem::is_directory(v) ? std::filesystem::path(v)
                                                : std::filesystem::path();
    if (testdata_dir.empty()) return {};
    auto p = testdata_dir / "rds-spy-logs";
    return std::filesystem::is_directory(p) ? p : std::filesystem::path();
}

}  // namespace unit::rds
