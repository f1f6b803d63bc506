#pragma once
// The unit's keys as the stand-ins take them: the one table of ce/unit_keys.h (name, host
// key, virtual key, meaning), and how long the main menu waits before a held key is a long
// press. The window server hands every key of the table to the main menu.
#include <string_view>

#include "ce/unit_keys.h"

namespace standin {

using UnitKey = ce::ui::keys::UnitKey;
using KeyAction = ce::ui::keys::Action;

const UnitKey* find_unit_key(std::string_view name);
const UnitKey* find_unit_key_vk(UINT vk);

// A key held this long is a long press (kind 2); released earlier, a short press.
inline constexpr UINT kLongPressMs = 800;

}  // namespace standin
