#pragma once
// The programs of the simulated unit, in the order they start (programs.cpp).
#include <span>
#include <string_view>

namespace launch {

struct Program {
    std::string_view name;
    std::string_view path;  // below the build folder
    bool screen = false;    // the window server: started first, its end ends the unit
};

std::span<const Program> programs();

// Shown when programs of the table are not built yet, with their names as arguments.
inline constexpr Program kHome{"unit-home", "unit/launch/unit-home"};
// Writes the screen for --shot.
inline constexpr Program kUnitctl{"unitctl", "unit/screen/unitctl"};

}  // namespace launch
