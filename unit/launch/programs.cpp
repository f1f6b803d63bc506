// The unit's programs in start order: one line each. A program that is not built is
// skipped and named on the home screen instead. Each writes its log in the runtime folder.
#include "programs.h"

#include <array>

namespace launch {
namespace {

using namespace std::string_view_literals;

// Closing the window asks the launcher for the stop; the server serves until it is stopped.
constexpr std::array kScreenArgs{"--close-stops-parent"sv};
constexpr std::array kDevicesArgs{"--log"sv, "{runtime}/unit-devices.jsonl"sv, "--no-stdin"sv};
constexpr std::array kPopupArgs{"--log"sv, "{runtime}/popupscreen.jsonl"sv, "--control"sv,
                                "socket"sv};
constexpr std::array kIntMgrArgs{"--log"sv, "{runtime}/intmgr.jsonl"sv, "--control"sv, "socket"sv};
constexpr std::array kMainMenuArgs{"--log"sv, "{runtime}/mainmenu.jsonl"sv, "--control"sv,
                                   "socket"sv};

constexpr std::array kPrograms{
    Program{"unit-screen", "unit/screen/unit-screen", true, kScreenArgs},
    // The hardware first: every application opens its devices as it starts.
    Program{"unit-devices", "unit/devices/unit-devices", false, kDevicesArgs, "unit-devices.sock"},
    Program{"popupscreen", "unit/popupscreen/popupscreen", false, kPopupArgs},
    Program{"intmgr", "unit/intmgr/intmgr", false, kIntMgrArgs},
    Program{"mainmenu", "unit/mainmenu/mainmenu", false, kMainMenuArgs},
    // Writes the USB network driver's settings and starts the mirroring client when a
    // phone's link comes up.
    Program{"linkprep", "mirroring/linkprep/linkprep", false, {}},
    // The skinned kit's demonstration screen, in front of the home screen until the radio
    // takes its place.
    Program{"skinkit-demo", "common/skinkit/demo/skinkit-demo", false, {}, {}, "radio/app/radio"},
};

// Listed in the program table once built.
constexpr std::array kUnitPrograms{
    UnitProgram{u"\\ZAL\\System\\Radio.exe", "radio/app/radio"},
    UnitProgram{u"\\NAND Disk\\Trailsync.exe", "unit/navigation/navigation"},
    // The mirroring client and the plug-ins its kit loads from its folder.
    UnitProgram{u"\\ZAL\\System\\VuzIvad.exe", "unit/mirrorclient/mirrorclient"},
    UnitProgram{u"\\ZAL\\System\\zoomplug.dll", "mirroring/zoomplug/libzoomplug.so"},
    UnitProgram{u"\\ZAL\\System\\soundplug.dll", "mirroring/soundplug/libsoundplug.so"},
};

}  // namespace

std::span<const Program> programs() {
    return kPrograms;
}

std::span<const UnitProgram> unit_programs() {
    return kUnitPrograms;
}

}  // namespace launch
