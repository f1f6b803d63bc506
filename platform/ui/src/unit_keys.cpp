// Look-ups in the unit's key table, and the checks that keep it consistent: every key has
// its own name, host keys and virtual key, and every virtual key lies in the unit's ranges.
#include "ce/unit_keys.h"

namespace ce::ui::keys {
namespace {

constexpr char fold(char c, bool dash_is_underscore) {
    if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
    if (dash_is_underscore && c == '_') return '-';
    return c;
}

constexpr bool same(std::string_view a, std::string_view b, bool dash_is_underscore) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i], dash_is_underscore) != fold(b[i], dash_is_underscore)) return false;
    return true;
}

constexpr bool consistent() {
    for (size_t i = 0; i < kTable.size(); ++i) {
        if (!is_unit_vk(kTable[i].vk)) return false;
        if (same(kTable[i].host, kTable[i].keypad, false)) return false;
        for (size_t j = i + 1; j < kTable.size(); ++j) {
            if (same(kTable[i].name, kTable[j].name, true)) return false;
            for (std::string_view a : {kTable[i].host, kTable[i].keypad})
                for (std::string_view b : {kTable[j].host, kTable[j].keypad})
                    if (!a.empty() && same(a, b, false)) return false;
            if (kTable[i].vk == kTable[j].vk) return false;
        }
    }
    return true;
}
static_assert(consistent(), "unit keys need their own name, host key and virtual key in range");

}  // namespace

const UnitKey* by_name(std::string_view name) {
    for (const UnitKey& k : kTable)
        if (same(k.name, name, true)) return &k;
    // The number pad's 1 to 6 are the preset keys (their codes are 1 to 6): digit1..digit6
    // name them as a person counts the digits.
    if (name.size() == 6 && same(name.substr(0, 5), "digit", true) && name[5] >= '1' &&
        name[5] <= '6') {
        const char preset[] = {'p', 'r', 'e', 's', 'e', 't', name[5]};
        return by_name(std::string_view(preset, sizeof preset));
    }
    return nullptr;
}

const UnitKey* by_host(std::string_view host_key_name) {
    for (const UnitKey& k : kTable)
        if (same(k.host, host_key_name, false) ||
            (!k.keypad.empty() && same(k.keypad, host_key_name, false)))
            return &k;
    return nullptr;
}

const UnitKey* by_vk(UINT vk) {
    for (const UnitKey& k : kTable)
        if (k.vk == vk) return &k;
    return nullptr;
}

std::string help_text() {
    std::string text;
    for (const UnitKey& k : kTable) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-9.*s %-13.*s %.*s", int(k.host.size()), k.host.data(),
                      int(k.name.size()), k.name.data(), int(k.what.size()), k.what.data());
        text += line;
        if (!k.keypad.empty()) text += " (also " + std::string(k.keypad) + ")";
        text += '\n';
    }
    return text;
}

void print_help(std::FILE* out) {
    std::fputs(help_text().c_str(), out);
}

}  // namespace ce::ui::keys
