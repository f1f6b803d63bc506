#pragma once
// JSON text for the tools', simulators' and stand-ins' output: one quoting rule for every
// writer, and flat objects and arrays built in order, one object per log line.
#include <cstdint>
#include <string>
#include <string_view>

namespace ce {

// `text` (UTF-8) as a quoted JSON string: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 replaced by U+FFFD, so the line is always valid JSON.
std::string json_string(std::string_view text);

class JsonArray;

// {"key":value,...} in the order the fields are added. Strings are quoted with
// json_string; numbers are written in full, as std::to_string writes them.
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) {
        return add(key, std::string_view(text));
    }
    JsonObject& add(std::string_view key, const std::string& text) {
        return add(key, std::string_view(text));
    }
    JsonObject& add(std::string_view key, int64_t value);
    JsonObject& add(std::string_view key, uint64_t value);
    JsonObject& add(std::string_view key, int value) { return add(key, int64_t{value}); }
    JsonObject& add(std::string_view key, unsigned value) { return add(key, uint64_t{value}); }
    JsonObject& add(std::string_view key, bool value);
    JsonObject& add(std::string_view key, const JsonObject& value);
    JsonObject& add(std::string_view key, const JsonArray& value);
    // `json` is already JSON text (an object, array or literal).
    JsonObject& add_raw(std::string_view key, std::string_view json);

    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(std::string_view k);
    std::string body_;
};

// [value,...] in the order the values are added, written as JsonObject writes its fields.
class JsonArray {
public:
    JsonArray& add(std::string_view text);
    JsonArray& add(const char* text) { return add(std::string_view(text)); }
    JsonArray& add(const std::string& text) { return add(std::string_view(text)); }
    JsonArray& add(int64_t value);
    JsonArray& add(uint64_t value);
    JsonArray& add(int value) { return add(int64_t{value}); }
    JsonArray& add(unsigned value) { return add(uint64_t{value}); }
    JsonArray& add(const JsonObject& value) { return add_raw(value.str()); }
    JsonArray& add(const JsonArray& value) { return add_raw(value.str()); }
    // `json` is already JSON text.
    JsonArray& add_raw(std::string_view json);

    std::string str() const { return "[" + body_ + "]"; }

private:
    std::string body_;
};

}  // namespace ce
