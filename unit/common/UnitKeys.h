#pragma once
// The unit's hardware and steering-wheel keys as the main menu takes them: each named key
// has a virtual-key code (what the screen's key table delivers to the main menu as
// WM_KEYDOWN / WM_KEYUP) and what the main menu makes of it for the shown application.
#include <optional>
#include <span>
#include <string_view>

#include "ce/types.h"

namespace standin {

enum class KeyAction {
    Menu,  // show the home screen in front
    Seek,  // UM_HW_KEY_SEEK, wParam `code` (1 up, 0 down)
    Swc,   // UM_SWC_HW_KEY, wParam `code` (a SWC_KEY_CODE), lParam 1 short / 2 long
};

struct UnitKey {
    std::string_view name;
    UINT vk;
    KeyAction action;
    WPARAM code;
};

// Virtual-key codes of the unit's keys: 0xC1 upwards, a range no host keyboard key uses.
inline constexpr UINT kFirstUnitKeyVk = 0xC1;

std::span<const UnitKey> unit_keys();
const UnitKey* find_unit_key(std::string_view name);
const UnitKey* find_unit_key_vk(UINT vk);

// A key held this long is a long press (kind 2); released earlier, a short press.
inline constexpr UINT kLongPressMs = 800;

}  // namespace standin
