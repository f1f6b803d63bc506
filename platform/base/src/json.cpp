#include "ce/json.h"

#include <cstdint>
#include <cstdio>

namespace ce {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t n = utf8_sequence(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    out += '"';
    return out;
}

}  // namespace ce

namespace ce {

void JsonObject::key(std::string_view k) {
    if (!body_.empty()) body_ += ',';
    body_ += json_string(k);
    body_ += ':';
}

JsonObject& JsonObject::add(std::string_view k, std::string_view text) {
    return add_raw(k, json_string(text));
}

JsonObject& JsonObject::add(std::string_view k, int64_t value) {
    return add_raw(k, std::to_string(value));
}

JsonObject& JsonObject::add(std::string_view k, uint64_t value) {
    return add_raw(k, std::to_string(value));
}

JsonObject& JsonObject::add(std::string_view k, bool value) {
    return add_raw(k, value ? "true" : "false");
}

JsonObject& JsonObject::add(std::string_view k, const JsonObject& value) {
    return add_raw(k, value.str());
}

JsonObject& JsonObject::add(std::string_view k, const JsonArray& value) {
    return add_raw(k, value.str());
}

JsonObject& JsonObject::add_raw(std::string_view k, std::string_view json) {
    key(k);
    body_ += json;
    return *this;
}

JsonArray& JsonArray::add(std::string_view text) {
    return add_raw(json_string(text));
}

JsonArray& JsonArray::add(int64_t value) {
    return add_raw(std::to_string(value));
}

JsonArray& JsonArray::add(uint64_t value) {
    return add_raw(std::to_string(value));
}

JsonArray& JsonArray::add_raw(std::string_view json) {
    if (!body_.empty()) body_ += ',';
    body_ += json;
    return *this;
}

}  // namespace ce
