// Seed files come from people and from the launcher: any bytes must parse or fail with a
// message, never crash. Every value parsed, written out again in seed form, parses back to
// the same type and data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ce/registry_seed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto keys = ce::registry::parse_seed(text, "fuzz.reg", &error);
    if (!keys) {
        if (error.rfind("fuzz.reg:", 0) != 0) std::abort();  // every error names the line
        return 0;
    }
    for (const auto& key : *keys) {
        for (const auto& value : key.values) {
            std::string again =
                "[HKLM\\K]\n\"v\"=" + ce::registry::format_value(value.type, value.data);
            auto back = ce::registry::parse_seed(again, "again.reg", &error);
            if (!back || back->size() != 1 || (*back)[0].values.size() != 1) std::abort();
            const auto& v = (*back)[0].values[0];
            if (v.type != value.type || v.data != value.data) std::abort();
        }
    }
    return 0;
}
