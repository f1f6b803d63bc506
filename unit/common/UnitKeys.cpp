#include "UnitKeys.h"

#include "system/UnitProtocol.h"

namespace standin {
namespace {

// The table lives below the unit's protocol header, so it spells the codes and the main
// menu's title itself; these hold them to the protocol's names.
constexpr bool code_is(std::string_view name, WPARAM code) {
    for (const UnitKey& k : ce::ui::keys::kTable)
        if (k.name == name) return k.code == code;
    return false;
}
static_assert(ce::ui::keys::kMainMenuTitle == std::u16string_view(ZAL_MAINMENU));
static_assert(code_is("tune-up", SWC_KEY_TUNE_UP) && code_is("tune-down", SWC_KEY_TUNE_DOWN));
static_assert(code_is("preset1", SWC_KEY_PRESET1) && code_is("preset6", SWC_KEY_PRESET6));
static_assert(code_is("digit0", SWC_KEY_0) && code_is("digit9", SWC_KEY_9) &&
              code_is("delete", SWC_KEY_DELETE));
static_assert(code_is("preset-up", SWC_KEY_PRESET_NEXT) &&
              code_is("preset-down", SWC_KEY_PRESET_PREV));
static_assert(code_is("step-down", SWC_KEY_STEP_DOWN) && code_is("step-up", SWC_KEY_STEP_UP));
static_assert(code_is("band", SWC_KEY_BAND) && code_is("numpad", SWC_KEY_NUMPAD) &&
              code_is("numpad-close", SWC_KEY_NUMPAD_CLOSE));
static_assert(code_is("play", SWC_KEY_PLAY) && code_is("stop", SWC_KEY_STOP) &&
              code_is("prev", SWC_KEY_PREV_TRACK) && code_is("next", SWC_KEY_NEXT_TRACK));
static_assert(code_is("auto-store", SWC_KEY_AUTO_STORE) && code_is("list", SWC_KEY_LIST_TOGGLE) &&
              code_is("eject", SWC_KEY_EJECT) && code_is("app", SWC_KEY_APP) &&
              code_is("call", SWC_KEY_CALL) && code_is("hangup", SWC_KEY_HANGUP));

}  // namespace

const UnitKey* find_unit_key(std::string_view name) {
    return ce::ui::keys::by_name(name);
}

const UnitKey* find_unit_key_vk(UINT vk) {
    return ce::ui::keys::by_vk(vk);
}

}  // namespace standin
