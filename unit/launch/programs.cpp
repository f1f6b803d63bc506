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
// The steering-wheel-key table is the launcher's to give (its default or --swc FILE).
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
    // The Bluetooth phone runs hidden from the start so that calls reach the unit.
    Program{"bluetooth", "phone/app/bluetooth"},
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
    UnitProgram{u"\\ZAL\\System\\Bluetooth.exe", "phone/app/bluetooth"},
    UnitProgram{u"\\ZAL\\System\\Clipdeck.exe", "media/player/clipdeck"},
    UnitProgram{u"\\ZAL\\System\\Leafshow.exe", "viewer/app/leafshow"},
    UnitProgram{u"\\NAND Disk\\Trailsync.exe", "unit/navigation/navigation"},
    // The mirroring client and the plug-ins its kit loads from its folder.
    UnitProgram{u"\\ZAL\\System\\VuzIvad.exe", "unit/mirrorclient/mirrorclient"},
    UnitProgram{u"\\ZAL\\System\\zoomplug.dll", "mirroring/zoomplug/libzoomplug.so"},
    UnitProgram{u"\\ZAL\\System\\soundplug.dll", "mirroring/soundplug/libsoundplug.so"},
};

constexpr std::array kNavigationArgs{"--log"sv, "{runtime}/navigation.jsonl"sv};
constexpr std::array kGpsShellArgs{"--log"sv, "{runtime}/gpsshell.jsonl"sv};
constexpr std::array kNavigation{
    Program{"navigation", "unit/navigation/navigation", false, kNavigationArgs}};
constexpr std::array kGpsShell{Program{"gpsshell", "unit/gpsshell/gpsshell", false, kGpsShellArgs}};
constexpr std::array kLoaderArgs{"--log"sv, "{runtime}/loader.jsonl"sv};
constexpr std::array kLoader{Program{"loader", "unit/loader/loader", false, kLoaderArgs}};

// The receiver test starts the navigation program itself, through the program table.
constexpr std::array kTools{
    Tool{"fixforge", "gps/fixforge/fixforge", kNavigation},
    Tool{"fixreader",
         "gps/fixreader/fixreader",
         {},
         "6 s after it opens, fixreader starts the navigation program \\NAND Disk\\Trailsync.exe "
         "(the stand-in: its window stays behind the tool; its log navigation.log)"},
    Tool{"skywatch", "gps/skywatch/skywatch", kGpsShell},
    Tool{"tapcheck", "tools/tapcheck/tapcheck"},
    Tool{"tapprobe", "tools/tapprobe/tapprobe"},
    Tool{"ramprobe", "tools/ramprobe/ramprobe"},
    Tool{"voiceprobe", "tools/voiceprobe/voiceprobe"},
    Tool{"wheelkeys", "tools/wheelkeys/wheelkeys"},
    Tool{"drillbot", "tools/drillbot/drillbot", kLoader},
    Tool{"zonepick", "tools/zonepick/zonepick", kLoader},
    // The system updater, started as its update launcher would start it, with the job of
    // the update card on the SD card (--update-card).
    Tool{"sysrefresh", "update/installer/sysrefresh"},
};

}  // namespace

std::span<const Tool> tools() {
    return kTools;
}

const Tool* find_tool(std::string_view name) {
    for (const Tool& t : kTools)
        if (t.name == name) return &t;
    return nullptr;
}

std::span<const Program> programs() {
    return kPrograms;
}

std::span<const UnitProgram> unit_programs() {
    return kUnitPrograms;
}

}  // namespace launch
