// The unit's keys. The front panel and the steering wheel of the unit are simulated by the
// host keyboard on the SDL screen and by `unitctl key NAME`; both deliver the key as a key
// press to the foreground window. The steering-wheel column is what the interface manager
// stand-in will send as UM_SWC_HW_KEY once it exists.
//
//   name        host key   virtual key   steering-wheel code
//   SEEK_UP     Right      VK_RIGHT      -
//   SEEK_DOWN   Left       VK_LEFT       -
//   TUNE_UP     Up         VK_UP         57
//   TUNE_DOWN   Down       VK_DOWN       58
//   PRESET1..6  1..6       '1'..'6'      1..6
//   BAND        B          'B'           11
//   PLAY        Space      VK_SPACE      23
//   MENU        M          VK_HOME       -
//   EXIT        Escape     VK_ESCAPE     -
#include "ce/unit_keys.h"

#include <array>

#include "ce/ui_messages.h"

namespace ce::ui::keys {
namespace {

constexpr std::array<UnitKey, 14> kKeys{{
    {"SEEK_UP", "Right", VK_RIGHT, -1, "seek up: the next station or track"},
    {"SEEK_DOWN", "Left", VK_LEFT, -1, "seek down: the previous station or track"},
    {"TUNE_UP", "Up", VK_UP, 57, "one tuning step up"},
    {"TUNE_DOWN", "Down", VK_DOWN, 58, "one tuning step down"},
    {"PRESET1", "1", '1', 1, "preset 1"},
    {"PRESET2", "2", '2', 2, "preset 2"},
    {"PRESET3", "3", '3', 3, "preset 3"},
    {"PRESET4", "4", '4', 4, "preset 4"},
    {"PRESET5", "5", '5', 5, "preset 5"},
    {"PRESET6", "6", '6', 6, "preset 6"},
    {"BAND", "B", 'B', 11, "the next band"},
    {"PLAY", "Space", VK_SPACE, 23, "play or pause"},
    {"MENU", "M", VK_HOME, -1, "the main menu"},
    {"EXIT", "Escape", VK_ESCAPE, -1, "leave the current screen"},
}};

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::span<const UnitKey> table() {
    return kKeys;
}

const UnitKey* by_name(std::string_view name) {
    for (const UnitKey& k : kKeys)
        if (same(k.name, name)) return &k;
    return nullptr;
}

const UnitKey* by_host(std::string_view host_key_name) {
    for (const UnitKey& k : kKeys)
        if (same(k.host, host_key_name)) return &k;
    return nullptr;
}

}  // namespace ce::ui::keys
