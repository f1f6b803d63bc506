#pragma once
// The unit's front-panel and steering-wheel keys, one table for every program that meets
// them: the name `unitctl key NAME` and the stand-ins' `key NAME` take, the host key that
// presses it on the SDL screen, the virtual key the window server delivers (to the main
// menu, which reads these keys on the unit) and what the main menu makes of it for the
// application in front. The main menu's message numbers stay with the unit's protocol
// header; this table only holds the codes.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce::ui::keys {

enum class Action {
    Menu,     // the main menu shows its home screen
    Seek,     // a hardware seek key; `code` is the direction: 1 up or next, 0 down or previous
    Swc,      // steering-wheel key `code`: kind 1 when released early, kind 2 when held long
    SwcStep,  // steering-wheel step `code`: kind 4 on every press (the tune and preset steps)
};

struct UnitKey {
    std::string_view name;  // as unitctl takes it; case and '-'/'_' do not matter
    std::string_view host;  // SDL's name of the host key (SDL_GetKeyName), case does not matter
    UINT vk;                // the virtual key of WM_KEYDOWN / WM_KEYUP
    Action action;
    WPARAM code;                   // the direction or the steering-wheel code (SWC_KEY_CODE)
    std::string_view what;         // for --help texts
    std::string_view keypad = {};  // a second host key: the same on the number block
};

// The unit's keys have virtual keys no host keyboard key has (0xC1-0xDA and 0x97-0x9F are
// unassigned); the window server gives these to the main menu's window, found by its title.
inline constexpr std::u16string_view kMainMenuTitle = u"ZAL_MAINMENU";
inline constexpr UINT kFirstVk = 0xC1;
inline constexpr UINT kLastVk = 0xDA;
inline constexpr UINT kFirstMoreVk = 0x97;
inline constexpr UINT kLastMoreVk = 0x9F;
constexpr bool is_unit_vk(UINT vk) {
    return (vk >= kFirstVk && vk <= kLastVk) || (vk >= kFirstMoreVk && vk <= kLastMoreVk);
}

// clang-format off
inline constexpr std::array kTable{
    UnitKey{"menu",         "M",        0xC1, Action::Menu,    0,  "the main menu's home screen"},
    UnitKey{"seek-up",      "Right",    0xC2, Action::Seek,    1,  "seek up: the next station or file"},
    UnitKey{"seek-down",    "Left",     0xC3, Action::Seek,    0,  "seek down: the previous station or file"},
    UnitKey{"tune-up",      "Up",       0xC4, Action::SwcStep, 57, "one tuning step up"},
    UnitKey{"tune-down",    "Down",     0xC5, Action::SwcStep, 58, "one tuning step down"},
    UnitKey{"preset1",      "1",        0xC6, Action::Swc,     1,  "preset 1 (held: store it); digit1: 1 in the number pad", "Keypad 1"},
    UnitKey{"preset2",      "2",        0xC7, Action::Swc,     2,  "preset 2 (held: store it); digit2: 2 in the number pad", "Keypad 2"},
    UnitKey{"preset3",      "3",        0xC8, Action::Swc,     3,  "preset 3 (held: store it); digit3: 3 in the number pad", "Keypad 3"},
    UnitKey{"preset4",      "4",        0xC9, Action::Swc,     4,  "preset 4 (held: store it); digit4: 4 in the number pad", "Keypad 4"},
    UnitKey{"preset5",      "5",        0xCA, Action::Swc,     5,  "preset 5 (held: store it); digit5: 5 in the number pad", "Keypad 5"},
    UnitKey{"preset6",      "6",        0xCB, Action::Swc,     6,  "preset 6 (held: store it); digit6: 6 in the number pad", "Keypad 6"},
    UnitKey{"digit7",       "7",        0x97, Action::Swc,     7,  "7 in the number pad", "Keypad 7"},
    UnitKey{"digit8",       "8",        0x98, Action::Swc,     8,  "8 in the number pad", "Keypad 8"},
    UnitKey{"digit9",       "9",        0x99, Action::Swc,     9,  "9 in the number pad", "Keypad 9"},
    UnitKey{"digit0",       "0",        0x9A, Action::Swc,     0,  "0 in the number pad", "Keypad 0"},
    UnitKey{"delete",       "Backspace", 0x9B, Action::Swc,    13, "the number pad's last digit off (held: all)"},
    UnitKey{"preset-up",    "PageUp",   0xCC, Action::SwcStep, 16, "the next preset; a list page"},
    UnitKey{"preset-down",  "PageDown", 0xCD, Action::SwcStep, 17, "the previous preset; a list page"},
    UnitKey{"step-down",    "[",        0x9C, Action::SwcStep, 18, "the list's selection one row on"},
    UnitKey{"step-up",      "]",        0x9D, Action::SwcStep, 19, "the list's selection one row back"},
    UnitKey{"band",         "B",        0xCE, Action::Swc,     11, "the next band"},
    UnitKey{"numpad",       "N",        0xCF, Action::Swc,     20, "the number pad (in it: enter); the list"},
    UnitKey{"numpad-close", "Escape",   0xD0, Action::Swc,     21, "close the number pad; the list's action"},
    UnitKey{"play",         "Space",    0xD1, Action::Swc,     23, "scan; play or pause"},
    UnitKey{"stop",         "S",        0xD2, Action::Swc,     25, "stop a seek, scan or auto-store; stop"},
    UnitKey{"prev",         ",",        0xD3, Action::Swc,     24, "the previous file"},
    UnitKey{"next",         ".",        0xD4, Action::Swc,     26, "the next file"},
    UnitKey{"auto-store",   "A",        0xD5, Action::Swc,     65, "auto-store"},
    UnitKey{"list",         "L",        0xD6, Action::Swc,     64, "the list and screen toggle"},
    UnitKey{"eject",        "E",        0xD7, Action::Swc,     51, "eject"},
    UnitKey{"app",          "Tab",      0xD8, Action::Swc,     54, "the application key"},
    UnitKey{"call",         "C",        0xD9, Action::Swc,     56, "answer or make a call"},
    UnitKey{"hangup",       "H",        0xDA, Action::Swc,     62, "end a call"},
};
// clang-format on

const UnitKey* by_name(std::string_view name);
const UnitKey* by_host(std::string_view host_key_name);
const UnitKey* by_vk(UINT vk);

// One line per key (host key, name, what it does) for the programs' --help texts.
std::string help_text();
void print_help(std::FILE* out);

}  // namespace ce::ui::keys
