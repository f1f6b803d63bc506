#include "JsonText.h"

namespace standin {

std::optional<std::string> json_field(std::string_view line, std::string_view key) {
    std::string k = "\"" + std::string(key) + "\":";
    auto at = line.find(k);
    if (at == std::string::npos) return std::nullopt;
    size_t i = at + k.size();
    if (i >= line.size()) return std::nullopt;
    if (line[i] == '"') {
        size_t j = i + 1;
        while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
        return std::string(line.substr(i + 1, j - i - 1));
    }
    if (line[i] == '{' || line[i] == '[') {
        const char open = line[i], close = open == '{' ? '}' : ']';
        int depth = 0;
        size_t j = i;
        for (; j < line.size(); ++j) {
            if (line[j] == '"') {
                ++j;
                while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
            } else if (line[j] == open) {
                ++depth;
            } else if (line[j] == close && --depth == 0) {
                break;
            }
        }
        return std::string(line.substr(i, j - i + 1));
    }
    size_t j = line.find_first_of(",}", i);
    return std::string(line.substr(i, j - i));
}

}  // namespace standin
