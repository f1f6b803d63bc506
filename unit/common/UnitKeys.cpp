#include "UnitKeys.h"

#include <array>

#include "system/UnitProtocol.h"

namespace standin {
namespace {

constexpr std::array<UnitKey, 24> kKeys{{
    {"menu", 0xC1, KeyAction::Menu, 0},
    {"seek-up", 0xC2, KeyAction::Seek, 1},
    {"seek-down", 0xC3, KeyAction::Seek, 0},
    {"play", 0xC4, KeyAction::Swc, SWC_KEY_PLAY},
    {"prev", 0xC5, KeyAction::Swc, SWC_KEY_PREV_TRACK},
    {"stop", 0xC6, KeyAction::Swc, SWC_KEY_STOP},
    {"next", 0xC7, KeyAction::Swc, SWC_KEY_NEXT_TRACK},
    {"eject", 0xC8, KeyAction::Swc, SWC_KEY_EJECT},
    {"app", 0xC9, KeyAction::Swc, SWC_KEY_APP},
    {"call", 0xCA, KeyAction::Swc, SWC_KEY_CALL},
    {"hangup", 0xCB, KeyAction::Swc, SWC_KEY_HANGUP},
    {"band", 0xCC, KeyAction::Swc, SWC_KEY_BAND},
    {"preset-up", 0xCD, KeyAction::Swc, SWC_KEY_PRESET_NEXT_ANY},
    {"preset-down", 0xCE, KeyAction::Swc, SWC_KEY_PRESET_PREV_ANY},
    {"numpad", 0xCF, KeyAction::Swc, SWC_KEY_NUMPAD},
    {"list", 0xD0, KeyAction::Swc, SWC_KEY_LIST_TOGGLE},
    {"auto-store", 0xD1, KeyAction::Swc, SWC_KEY_AUTO_STORE},
    {"preset1", 0xD3, KeyAction::Swc, 1},
    {"preset2", 0xD4, KeyAction::Swc, 2},
    {"preset3", 0xD5, KeyAction::Swc, 3},
    {"preset4", 0xD6, KeyAction::Swc, 4},
    {"preset5", 0xD7, KeyAction::Swc, 5},
    {"preset6", 0xD8, KeyAction::Swc, 6},
    {"numpad-close", 0xD9, KeyAction::Swc, SWC_KEY_NUMPAD_CLOSE},
}};

}  // namespace

std::span<const UnitKey> unit_keys() {
    return kKeys;
}

const UnitKey* find_unit_key(std::string_view name) {
    for (const auto& k : kKeys)
        if (k.name == name) return &k;
    return nullptr;
}

const UnitKey* find_unit_key_vk(UINT vk) {
    for (const auto& k : kKeys)
        if (k.vk == vk) return &k;
    return nullptr;
}

}  // namespace standin
