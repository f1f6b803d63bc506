#pragma once
// The gif-test-suite's .conf files (gdk-pixbuf-tests): "[section]" headers and "key = value"
// lines, and their comma lists.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace gif_suite {

namespace fs = std::filesystem;

// A gif-test-suite .conf: "[section]" headers and "key = value" lines.
using Conf = std::map<std::string, std::map<std::string, std::string>>;
inline Conf read_conf(const fs::path& path) {
    Conf conf;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) eq = line.find(" =");
        if (eq == std::string::npos) continue;
        size_t value = line.find_first_not_of(' ', line.find('=') + 1);
        conf[section][line.substr(0, eq)] = value == std::string::npos ? "" : line.substr(value);
    }
    return conf;
}

inline std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace gif_suite
