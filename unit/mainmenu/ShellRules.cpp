#include "ShellRules.h"

#include "system/UnitProtocol.h"

namespace mainmenu {

DWORD choose_pip_mode(LPARAM requested, DWORD current, bool quarter_supported) {
    if (requested == 2) return quarter_supported ? 2 : 1;
    if (requested == 1 || requested == 3) return static_cast<DWORD>(requested);
    return current == 3 ? 1 : 3;
}

int pip_left_width(DWORD pip_mode, App app) {
    if (pip_mode == 1) return 400;
    if (pip_mode == 2) return app == App::Radio ? 200 : 192;
    return 800;
}

std::optional<KeyMessage> key_message(const standin::UnitKey& key, bool long_press) {
    switch (key.action) {
        case standin::KeyAction::Seek:
            return KeyMessage{UM_HW_KEY_SEEK, key.code, 0};
        case standin::KeyAction::Swc:
            return KeyMessage{UM_SWC_HW_KEY, key.code, long_press ? SWC_KIND_LONG : SWC_KIND_SHORT};
        case standin::KeyAction::SwcStep:
            return KeyMessage{UM_SWC_HW_KEY, key.code, SWC_KIND_STEP};
        case standin::KeyAction::Menu:
            break;
    }
    return std::nullopt;
}

const std::array<OwnedValue, 7>& owned_values() {
    static const std::array<OwnedValue, 7> values{{
        {REG_SYS_DISPLAY_GUI_LANG, "lang", 1033},
        {REG_SYS_MUTE, "mute", 0},
        {REG_SAFE_DRIVE_MODE, "safe-drive", 0},
        {REG_PIP_AVAILABLE, "pip-available", 0},
        {REG_MAIN_PIP_1_4_SUPPORTED, "pip-1-4", 0},
        {REG_PIP_MODE, "pip-mode", 3},
        {REG_BOARD_QX_PLUS, "qx-plus", 0},
    }};
    return values;
}

}  // namespace mainmenu
