#include "JsonText.h"

#include <cstdio>

namespace standin {

void JsonObject::key(std::string_view k) {
    if (!body_.empty()) body_ += ',';
    body_ += json_string(k);
    body_ += ':';
}

JsonObject& JsonObject::add(std::string_view k, std::string_view text) {
    key(k);
    body_ += json_string(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view k, int64_t value) {
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view k, uint64_t value) {
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view k, bool value) {
    key(k);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::add_raw(std::string_view k, std::string_view json) {
    key(k);
    body_ += json;
    return *this;
}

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
