#pragma once
// The few JSON pieces the stand-ins' logs need: escaped strings and flat objects, built
// in order, one object per log line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ce/json.h"

namespace standin {

using ce::json_string;

// A field of one such line as written there: a string without its quotes (escapes kept), a
// number or literal as it stands, an object or array whole; empty when the key is missing.
std::optional<std::string> json_field(std::string_view line, std::string_view key);

class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) {
        return add(key, std::string_view(text));
    }
    JsonObject& add(std::string_view key, int64_t value);
    JsonObject& add(std::string_view key, uint64_t value);
    JsonObject& add(std::string_view key, int value) { return add(key, int64_t{value}); }
    JsonObject& add(std::string_view key, unsigned value) { return add(key, uint64_t{value}); }
    JsonObject& add(std::string_view key, bool value);
    // `json` is already JSON text (an object, array or literal).
    JsonObject& add_raw(std::string_view key, std::string_view json);

    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(std::string_view k);
    std::string body_;
};

}  // namespace standin
