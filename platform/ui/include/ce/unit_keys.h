#pragma once
// The unit's hardware and steering-wheel keys as the simulated unit offers them: the name
// `unitctl key NAME` takes, the host key that presses it on the SDL screen, and the virtual
// key the foreground window receives. The table is in src/unit_keys.cpp.
#include <span>
#include <string_view>

#include "ce/types.h"

namespace ce::ui::keys {

struct UnitKey {
    std::string_view name;  // as unitctl takes it, matched without case
    std::string_view host;  // SDL's name of the host key (SDL_GetKeyName), matched without case
    UINT vk;                // what the foreground window's WM_KEYDOWN carries
    int swc;                // the steering-wheel code (SWC_KEY_CODE) it stands for, -1 for none
    std::string_view what;  // for --help texts
};

std::span<const UnitKey> table();
const UnitKey* by_name(std::string_view name);
const UnitKey* by_host(std::string_view host_key_name);

}  // namespace ce::ui::keys
