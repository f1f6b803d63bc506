#pragma once
// The programs of the simulated unit, in the order they start (programs.cpp).
#include <chrono>
#include <span>
#include <string_view>

namespace launch {

// In arguments, this stands for the unit's runtime folder.
inline constexpr std::string_view kRuntimeToken = "{runtime}";

struct Program {
    std::string_view name;
    std::string_view path;  // below the build folder
    bool screen = false;    // the window server: started first, its end ends the unit
    std::span<const std::string_view> args = {};
    // A socket in the runtime folder that must answer before the next program starts (the
    // programs after it use what it serves); empty for none.
    std::string_view ready_socket = {};
    // Shown only until this program (below the build folder) is built; empty: always.
    std::string_view until_built = {};
};

std::span<const Program> programs();

// Programs of the unit that its own programs start by CE path (CreateProcess): the
// launcher writes the program table ($HEADUNIT_PROGRAMS) with those that are built.
struct UnitProgram {
    std::u16string_view ce_path;
    std::string_view path;  // below the build folder
};
std::span<const UnitProgram> unit_programs();

// A GPS or factory tool that --tool starts once the unit is up, after the stand-ins it talks
// to that the unit does not run already.
struct Tool {
    std::string_view name;
    std::string_view path;  // below the build folder
    std::span<const Program> standins = {};
    // Said once the tool is started: what it does to the unit by itself.
    std::string_view note = {};
};
std::span<const Tool> tools();
const Tool* find_tool(std::string_view name);

// The unit's shell: it opens applications (--app) when asked on its control socket and logs
// their reports in {runtime}/mainmenu.jsonl.
inline constexpr std::string_view kShell = "mainmenu";
inline constexpr std::string_view kShellLog = "mainmenu.jsonl";
// How long the shell has to end at the stop: its applications have 3 s to end after their
// close (mainmenu's kCloseWaitMs), and it ends them when they do not.
inline constexpr std::chrono::milliseconds kShellStopGrace{8000};

// Shown when programs of the table are not built yet, with their names as arguments.
inline constexpr Program kHome{"unit-home", "unit/launch/unit-home"};
// Writes the screen for --shot.
inline constexpr Program kUnitctl{"unitctl", "unit/screen/unitctl"};

}  // namespace launch
