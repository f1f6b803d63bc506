// unit-launch: starts a simulated head unit. It prepares the unit's file system (kept, or
// fresh), a runtime folder of its own and the registry's defaults, starts the window server
// and the unit's programs of the process table (programs.cpp), opens an application through
// the main menu when asked, and stops every one of them, and whatever they started, when it
// ends: on Ctrl+C or SIGTERM, when the screen is closed, or after a screenshot. The stop is
// the unit's ignition off: the main menu first, which puts the applications to sleep, closes
// them and waits for them (so what they keep is saved), then the rest, the window server last.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ControlChannel.h"
#include "ControlCommand.h"
#include "JsonText.h"
#include "ce/audio_output.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/objbase.h"
#include "ce/registry.h"
#include "ce/registry_seed.h"
#include "ce/runtime.h"
#include "ce/systime.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "programs.h"
#ifdef HU_LAUNCH_HAS_PLAYER
#include "MultimediaConfig.h"
#include "StorageMap.h"
#endif
#ifdef HU_LAUNCH_HAS_STATIONS
#include "StationTable.h"
#endif
#ifdef HU_LAUNCH_HAS_SWC
#include "SwcTable.h"
#endif
#include "relay.h"
#include "system/UnitProtocol.h"
#include "system/StorageRoots.h"
#include "system/UnitReports.h"
#include "StorageLink.h"
#include "runtime_claim.h"
#include "unit.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
        "usage: ./headunit run [OPTIONS]   (build/unit/launch/unit-launch)\n"
        "\n"
        "  --root DIR        the unit's file system (default $HEADUNIT_ROOT or\n"
        "                    ~/.local/share/headunit/root), kept between runs\n"
        "  --fresh           start from an empty file system of its own, removed at the end\n"
        "  --headless        no window: the screen is kept for `unitctl shot FILE.png`\n"
        "  --shot FILE       start headless, wait, write the screen to FILE (PNG) and stop\n"
        "  --after SECONDS   how long --shot waits (default 2)\n"
        "  --app NAME        open an application as the main menu does once the unit is up\n"
        "                    (radio, music, video, bluetooth, viewer); --after then counts\n"
        "                    from when it reported itself active\n"
        "  --media DIR       the folder on the USB stick in port 1 (default: the build's\n"
        "                    stick, build/unit/launch/media: tagged MP3s and a video); the\n"
        "                    media player starts from it\n"
        "  --card DIR        the folder on the SD card (default: the unit's own card, which\n"
        "                    gets a few of the build's songs and its video unless --media\n"
        "                    is given)\n"
        "  --stations FILE   the simulated band (default unit/devices/stations/default.stations)\n"
        "  --recorded        every FM station plays a recorded broadcast from\n"
        "                    $HEADUNIT_RDS_LOGS (else ../shared/testdata), as the line\n"
        "                    \"programmes recorded\" in the stations file does\n"
        "  --lang LANG       the display language: en, ko, ru or es, and its code page (kept in\n"
        "                    the registry)\n"
        "  --region N        the radio's region 0-7: 0 Europe, 1-3 USA, 4 Korea, 5 Japan,\n"
        "                    6 Latin America, 7 Middle East (kept in the registry)\n"
        "  --without NAME    leave a program of the unit out (unit-devices, popupscreen,\n"
        "                    intmgr, mainmenu); may be given more than once\n"
        "  --tool NAME       start a GPS or factory tool with the stand-ins it talks to once\n"
        "                    the unit is up (fixforge, fixreader, skywatch, tapcheck,\n"
        "                    tapprobe, ramprobe, voiceprobe, wheelkeys, drillbot,\n"
        "                    zonepick, sysrefresh)\n"
        "  --gps-log FILE    a GPS receiver on COM1: sends this NMEA log (for fixreader),\n"
        "                    the GPS shell's fix follows it (skywatch), and it is on the SD\n"
        "                    card as \\GPS\\NAME.txt for fixforge to play\n"
        "  --update-card KIND  with --tool sysrefresh: the sample update card the build\n"
        "                    makes, good (the default) or bad (one file with a wrong CRC),\n"
        "                    put on the unit's own SD card\n"
        "  --swc FILE        the steering-wheel-key table the interface manager answers\n"
        "                    wheelkeys with (default unit/intmgr/default.swc; the format\n"
        "                    is in unit/intmgr/SwcTable.h)\n"
        "  --help            this text\n"
        "\n"
        "The screen is an SDL window when a display is available ($DISPLAY or\n"
        "$WAYLAND_DISPLAY), else headless; HEADUNIT_DISPLAY=sdl|headless chooses.\n"
        "Ctrl+C, SIGTERM, closing the window and the end of --shot stop the unit as the\n"
        "car does at ignition off: the applications sleep and close, keeping what they\n"
        "store (presets, RDS switches), then the rest of the unit stops.\n";

struct Options {
    std::string root;
    bool fresh = false;
    bool headless = false;
    std::string shot;
    double after = 2;
    bool after_given = false;
    std::string app;
    std::string media;  // USB 1's folder
    std::string card;   // the SD card's folder
    std::string tool;
    std::string update_card;  // the sample card for the updater: good or bad
    std::string gps_log;      // the NMEA log of --gps-log
    std::string swc = HU_SWC_DEFAULT;  // the interface manager's steering-wheel-key table
    std::vector<std::string> without;
    bool runtime_given = false;  // HEADUNIT_RUNTIME named the runtime folder
    std::optional<DWORD> lang;    // Sys_Display_GUI_Lang, a locale id
    std::optional<DWORD> region;  // the radio's region (FactoryInfo "Radio")
    // Arguments added to a program's own, by program name.
    std::map<std::string, std::vector<std::string>> extra_args;

    bool recorded = false;

    bool left_out(std::string_view name) const {
        for (const auto& w : without)
            if (w == name) return true;
        return false;
    }
};

bool is_app_name(std::string_view name) {
    for (std::string_view a : standin::kAppNames)
        if (a == name) return true;
    return false;
}

// The unit's four display languages: locale id and the code page of legacy texts (tags
// and captions without a byte-order mark) in that language.
struct Language {
    std::string_view name;
    DWORD locale;
    DWORD code_page;
};
constexpr Language kLanguages[] = {
    {"en", 1033, 1252}, {"ko", 1042, 949}, {"ru", 1049, 1251}, {"es", 3082, 1252}};

std::optional<DWORD> locale_of(std::string_view lang) {
    for (const Language& l : kLanguages)
        if (l.name == lang) return l.locale;
    return std::nullopt;
}

std::optional<DWORD> code_page_of(std::optional<DWORD> locale) {
    for (const Language& l : kLanguages)
        if (locale == l.locale) return l.code_page;
    return std::nullopt;
}

// A program of the table that may be left out: any but the window server.
bool is_optional_program(std::string_view name) {
    for (const launch::Program& p : launch::programs())
        if (!p.screen && p.name == name) return true;
    return false;
}

// The options that take a value, for the message when one comes without it.
bool takes_value(std::string_view a) {
    for (std::string_view o : {"--root", "--shot", "--after", "--app", "--media", "--card",
                               "--stations", "--lang", "--region", "--without", "--tool",
                               "--gps-log", "--update-card", "--swc"})
        if (a == o) return true;
    return false;
}

// 0: go on, else the exit code.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            ce::usage::help(kUsage);
            return -1;
        } else if (a == "--root" && has_value) {
            o.root = argv[++i];
        } else if (a == "--fresh") {
            o.fresh = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--shot" && has_value) {
            o.shot = argv[++i];
        } else if (a == "--app" && has_value) {
            o.app = argv[++i];
            if (!is_app_name(o.app)) {
                std::fprintf(stderr, "unit-launch: --app: no application called %s\n",
                             o.app.c_str());
                return 2;
            }
        } else if (a == "--stations" && has_value) {
            const fs::path table = argv[++i];
            std::error_code ec;
            if (!fs::is_regular_file(table, ec)) {
                std::fprintf(stderr, "unit-launch: --stations: no file %s\n", table.c_str());
                return 2;
            }
#ifdef HU_LAUNCH_HAS_STATIONS
            // A fault in the table stops here, with its line, not in the unit's log.
            std::string error;
            if (!unit::dev::read_station_table(table, &error)) {
                std::fprintf(stderr, "unit-launch: --stations: %s\n", error.c_str());
                return 2;
            }
#endif
            auto& devices = o.extra_args["unit-devices"];
            devices.push_back("--stations");
            devices.push_back(fs::absolute(table).string());
        } else if ((a == "--media" || a == "--card") && has_value) {
            std::string& folder = a == "--media" ? o.media : o.card;
            folder = argv[++i];
            std::error_code ec;
            if (!fs::is_directory(folder, ec)) {
                std::fprintf(stderr, "unit-launch: %s: no folder %s\n", a.c_str(), folder.c_str());
                return 2;
            }
            folder = fs::absolute(folder).string();
        } else if (a == "--tool" && has_value) {
            o.tool = argv[++i];
            if (!launch::find_tool(o.tool)) {
                std::fprintf(stderr, "unit-launch: --tool: no tool called %s\n", o.tool.c_str());
                return 2;
            }
        } else if (a == "--gps-log" && has_value) {
            const fs::path log = argv[++i];
            std::error_code ec;
            if (!fs::is_regular_file(log, ec)) {
                std::fprintf(stderr, "unit-launch: --gps-log: no file %s\n", log.c_str());
                return 2;
            }
            o.gps_log = fs::absolute(log).string();
            auto& devices = o.extra_args["unit-devices"];
            devices.push_back("--gps");
            devices.push_back(o.gps_log);
            // The GPS shell's fix record follows the same log.
            auto& shell = o.extra_args["gpsshell"];
            shell.push_back("--nmea");
            shell.push_back(o.gps_log);
        } else if (a == "--update-card" && has_value) {
            o.update_card = argv[++i];
            if (o.update_card != "good" && o.update_card != "bad") {
                std::fprintf(stderr, "unit-launch: --update-card takes good or bad\n");
                return 2;
            }
        } else if (a == "--swc" && has_value) {
            o.swc = argv[++i];
            std::error_code ec;
            if (!fs::is_regular_file(o.swc, ec)) {
                std::fprintf(stderr, "unit-launch: --swc: no file %s\n", o.swc.c_str());
                return 2;
            }
            o.swc = fs::absolute(o.swc).string();
#ifdef HU_LAUNCH_HAS_SWC
            // A fault in the table stops here, with its line, not in the manager's log.
            std::ifstream in(o.swc);
            std::stringstream text;
            text << in.rdbuf();
            int bad = 0;
            if (!intmgr::parse_swc_table(text.str(), &bad)) {
                std::fprintf(stderr, "unit-launch: --swc: %s: line %d is not a table line\n",
                             o.swc.c_str(), bad);
                return 2;
            }
#endif
        } else if (a == "--recorded") {
            o.recorded = true;
        } else if (a == "--lang" && has_value) {
            o.lang = locale_of(argv[++i]);
            if (!o.lang) {
                std::fprintf(stderr, "unit-launch: --lang takes en, ko, ru or es\n");
                return 2;
            }
        } else if (a == "--region" && has_value) {
            const std::string n = argv[++i];
            if (n.size() != 1 || n[0] < '0' || n[0] > '7') {
                std::fprintf(stderr, "unit-launch: --region takes 0 to 7\n");
                return 2;
            }
            o.region = static_cast<DWORD>(n[0] - '0');
        } else if (a == "--without" && has_value) {
            o.without.emplace_back(argv[++i]);
            if (!is_optional_program(o.without.back())) {
                std::fprintf(stderr, "unit-launch: --without: %s is not a program of the unit\n",
                             o.without.back().c_str());
                return 2;
            }
        } else if (a == "--after" && has_value) {
            char* end = nullptr;
            o.after = std::strtod(argv[++i], &end);
            o.after_given = true;
            if (!end || *end || !(o.after >= 0 && o.after <= 3600)) {
                std::fprintf(stderr, "unit-launch: --after takes seconds from 0 to 3600\n");
                return 2;
            }
        } else if (takes_value(a)) {
            std::fprintf(stderr, "unit-launch: %s needs a value\n", a.c_str());
            return 2;
        } else {
            return ce::usage::unknown_option("unit-launch", a, kUsage);
        }
    }
    if (o.fresh && !o.root.empty()) {
        std::fprintf(stderr, "unit-launch: --fresh and --root exclude each other\n");
        return 2;
    }
    if (o.after_given && o.shot.empty()) {
        std::fprintf(stderr, "unit-launch: --after goes with --shot\n");
        return 2;
    }
    if (!o.app.empty() && o.left_out(launch::kShell)) {
        std::fprintf(stderr, "unit-launch: --app needs the main menu\n");
        return 2;
    }
    if (o.extra_args.count("unit-devices") && o.left_out("unit-devices")) {
        std::fprintf(stderr, "unit-launch: --stations and --gps-log need unit-devices\n");
        return 2;
    }
    if (!o.update_card.empty() && o.tool != "sysrefresh") {
        std::fprintf(stderr, "unit-launch: --update-card goes with --tool sysrefresh\n");
        return 2;
    }
    if (!o.update_card.empty() && !o.card.empty()) {
        std::fprintf(stderr, "unit-launch: --update-card and --card exclude each other\n");
        return 2;
    }
    // The updater works on the unit's own card: the sample card goes there unless the card
    // is a folder of the person's (which then holds the job).
    if (o.tool == "sysrefresh" && o.card.empty() && o.update_card.empty()) o.update_card = "good";
    if (o.recorded) o.extra_args["unit-devices"].push_back("--recorded");
    o.extra_args["intmgr"].insert(o.extra_args["intmgr"].end(), {"--swc", o.swc});
    if (!o.shot.empty()) o.headless = true;
    return 0;
}

fs::path make_temp_dir(const fs::path& base, const char* prefix) {
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// The folder the launcher was built in, where the other programs of the build are.
fs::path build_root() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / HU_LAUNCH_TO_BUILD_ROOT).lexically_normal();
}

// Seeds the registry with the unit's defaults unless they are there already.
bool seed_registry(const fs::path& seed) {
    std::string text;
    if (FILE* f = std::fopen(seed.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    } else {
        ce::log_line("Launch", "ERROR: no registry defaults at %s", seed.c_str());
        return false;
    }
    std::string error;
    auto keys = ce::registry::parse_seed(text, seed.filename().string(), &error);
    if (!keys) {
        ce::log_line("Launch", "ERROR: %s", error.c_str());
        return false;
    }
    if (!keys->empty()) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(keys->front().root, keys->front().path.c_str(), 0, 0, &k) ==
            ERROR_SUCCESS) {
            RegCloseKey(k);
            ce::log_line("Launch", "registry: kept");
            return true;
        }
    }
    auto r = ce::registry::load_seed_text(text, seed.filename().string());
    if (!r.ok) {
        ce::log_line("Launch", "ERROR: registry defaults: %s", r.error.c_str());
        return false;
    }
    ce::log_line("Launch", "registry: %zu default values written", r.values);
    return true;
}

// The language and region asked for, where the unit's programs read them.
bool write_settings(const Options& o) {
    struct Setting {
        std::optional<DWORD> value;
        const WCHAR* key;
        const WCHAR* name;
    };
    const Setting settings[] = {{o.lang, REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG},
                                {code_page_of(o.lang), REG_KEY_FACTORYINFO, REG_CODE_PAGE},
                                {o.region, REG_KEY_FACTORYINFO, REG_RADIO}};
    for (const Setting& s : settings) {
        if (!s.value) continue;
        if (!WriteSharedDword(s.key, s.name, *s.value)) {
            ce::log_line("Launch", "ERROR: cannot write %s", ce::to_utf8(s.name).c_str());
            return false;
        }
        ce::log_line("Launch", "registry: %s = %u", ce::to_utf8(s.name).c_str(),
                     static_cast<unsigned>(*s.value));
    }
    return true;
}

// A program's arguments with the runtime folder put in, and those the options add.
std::vector<std::string> arguments(const launch::Program& p, const fs::path& runtime,
                                   const Options& o) {
    std::vector<std::string> out;
    for (std::string_view a : p.args) {
        std::string arg(a);
        for (size_t at; (at = arg.find(launch::kRuntimeToken)) != std::string::npos;)
            arg.replace(at, launch::kRuntimeToken.size(), runtime.string());
        out.push_back(std::move(arg));
    }
    auto extra = o.extra_args.find(std::string(p.name));
    if (extra != o.extra_args.end())
        out.insert(out.end(), extra->second.begin(), extra->second.end());
    return out;
}

// True once the main menu's log shows an application's report that it is active.
bool app_reported_active(const fs::path& shell_log) {
    std::ifstream in(shell_log);
    std::string line;
    while (std::getline(in, line))
        if (standin::json_field(line, "dir") == "in" &&
            standin::json_field(line, "msg") == "UM_APP_ACTIVE_REPORT")
            return true;
    return false;
}

// Asks the main menu to open `app`, as a touch on its home screen does, and waits until the
// application has reported itself active. False when the unit ended or it did not come up.
bool open_app(const std::string& app, const fs::path& runtime, launch::Unit& unit, pid_t screen,
              pid_t shell) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const fs::path control = standin::ControlChannel::socket_for(std::string(launch::kShell));
    auto pause = [&] {
        return !unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(20),
                          {screen, shell});
    };
    // The main menu listens once its window is up.
    std::optional<std::string> reply;
    while (!reply) {
        standin::ControlClient menu(control);
        if (menu.connected()) {
            reply = menu.ask("show " + app);
            if (!reply) break;
        } else if (std::chrono::steady_clock::now() > until || !pause()) {
            break;
        }
    }
    if (reply != "ok") {
        ce::log_line("Launch", "ERROR: the main menu did not open %s (%s)", app.c_str(),
                     reply ? reply->c_str() : "no answer");
        return false;
    }
    const fs::path log = runtime / launch::kShellLog;
    while (!app_reported_active(log)) {
        if (std::chrono::steady_clock::now() > until || !pause()) {
            ce::log_line("Launch", "ERROR: %s did not report itself active", app.c_str());
            return false;
        }
    }
    ce::log_line("Launch", "%s opened", app.c_str());
    return true;
}

// The program table for CreateProcess: the unit's programs that are built.
bool write_program_table(const fs::path& build, const fs::path& runtime) {
    const fs::path file = runtime / "programs.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) {
        ce::log_line("Launch", "ERROR: cannot write the program table %s", file.c_str());
        return false;
    }
    std::fputs("# CE path = host program (written by unit-launch)\n", f);
    for (const launch::UnitProgram& p : launch::unit_programs()) {
        const fs::path exe = build / p.path;
        if (!fs::exists(exe)) {
            ce::log_line("Launch", "not in the program table (not built): %s",
                         ce::to_utf8(std::u16string(p.ce_path)).c_str());
            continue;
        }
        std::fprintf(f, "%s = %s\n", ce::to_utf8(std::u16string(p.ce_path)).c_str(), exe.c_str());
    }
    std::fclose(f);
    setenv("HEADUNIT_PROGRAMS", file.c_str(), 1);
    return true;
}


// The files the unit's programs expect in its flash, made by the build: the skins under
// "\ZAL\System\IMG_0", the tuner's boot and parameter images and a stand-in USB NCM driver
// "ZALNCM.DLL" in "\ZAL\System". A file already there and as new as the build's is left
// alone.
void install_unit_files(const fs::path& build) {
    const fs::path system = ce::runtime::root_dir() / "ZAL" / "System";
    struct Item {
        fs::path from;
        fs::path to;
    };
    const Item items[] = {
        {build / "unit/skin/IMG_0", system / "IMG_0"},
        {build / "radio/tunerlink/data/TDA7705_BOOT.BIN", system / "TDA7705_BOOT.BIN"},
        {build / "radio/tunerlink/data/TDA7705_EEPROM.BIN", system / "TDA7705_EEPROM.BIN"},
    };
    std::error_code ec;
    // The volumes every unit has: the flash and the RAM folder for temporary files.
    for (const char* volume : {"NAND Flash", "Temp"})
        fs::create_directories(ce::runtime::root_dir() / volume, ec);
    // The USB NCM driver the link preparer installs with its settings: a stand-in file.
    if (!fs::exists(system / "ZALNCM.DLL", ec)) {
        fs::create_directories(system, ec);
        std::ofstream(system / "ZALNCM.DLL") << "stand-in for the unit's USB NCM network driver\n";
    }
    for (const Item& item : items) {
        if (!fs::exists(item.from, ec)) continue;
        fs::create_directories(item.to.parent_path(), ec);
        fs::copy(item.from, item.to,
                 fs::copy_options::recursive | fs::copy_options::update_existing, ec);
        if (ec)
            ce::log_line("Launch", "Warning: cannot install %s: %s", item.to.c_str(),
                         ec.message().c_str());
    }
}

// Storage `id` (`name` in the lines) holds `folder`, linked; a link an earlier run (or
// unitctl) left there is replaced, and with no folder it is only removed. A folder of the
// unit's own is its storage and is kept. True when the storage is the folder given.
bool attach_storage(DWORD id, const char* name, const fs::path& folder) {
    const fs::path root = standin::storage_root_path(id);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(root, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::symlink) {
        if (!folder.empty()) ce::log_line("Launch", "%s: the unit's own folder %s", name, root.c_str());
        return false;
    }
    if (type == fs::file_type::symlink) standin::remove_storage(id);
    if (folder.empty()) return false;
    std::string why = standin::insert_storage(id, folder);
    if (why.empty())
        ce::log_line("Launch", "%s: %s", name, folder.c_str());
    else
        ce::log_line("Launch", "Warning: no %s: %s", name, why.c_str());
    return why.empty();
}

// USB 1 holds the stick's folder: --media DIR, else the build's default stick. The SD card
// is --card DIR, else the unit's own folder (an earlier run's link is taken out).
void attach_storages(const fs::path& build, const Options& o) {
    attach_storage(STORAGE_ID_USB1, "USB 1",
                   o.media.empty() ? build / "unit/launch/media" : fs::path(o.media));
    attach_storage(STORAGE_ID_SDMMC, "SD card", o.card);
}

// The owner's manual the viewer shows, put on the unit's own SD card when the card has no
// manual (a --card folder is not written to).
void install_manual(const fs::path& build, const Options& o) {
    const fs::path pages = build / "viewer/app/manual";
    const fs::path card = ce::runtime::root_dir() / "SDMMC Card" / "User" / "Manual";
    std::error_code ec;
    if (!o.card.empty() || !fs::exists(pages / "manual_01.jpg", ec) || fs::exists(card, ec))
        return;
    // One page after the other in name order: the viewer lists a folder in the order its
    // files were made, as FAT keeps it.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(pages, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    fs::create_directories(card, ec);
    for (const fs::path& f : files) {
        if (ec) break;
        fs::copy_file(f, card / f.filename(), ec);
    }
    if (ec)
        ce::log_line("Launch", "Warning: cannot install the manual: %s", ec.message().c_str());
}

// A few of the stick's songs and its video on the unit's own SD card as well, when the card
// has none: the media player looks at the card before the sticks, and a first start should
// play. Not with --media (that folder is what plays) or --card (not written to).
void install_card_media(const fs::path& build, const Options& o) {
    const fs::path stick = build / "unit/launch/media";
    const fs::path card = ce::runtime::root_dir() / "SDMMC Card";
    std::error_code ec;
    if (!o.media.empty() || !o.card.empty()) return;
    for (const auto& [from, to] : {std::pair{stick / "Music/Korean", card / "Music"},
                                   std::pair{stick / "Video", card / "Video"}}) {
        if (!fs::is_directory(from, ec) || fs::exists(to, ec)) continue;
        fs::create_directories(to, ec);
        fs::copy(from, to, fs::copy_options::recursive, ec);
        if (ec)
            ce::log_line("Launch", "Warning: cannot put %s on the card: %s", from.c_str(),
                         ec.message().c_str());
    }
}

// --tool sysrefresh: the build's sample update card (good or bad) as the update folder of
// the unit's own SD card, in place of the one an earlier run put there, so that each run's
// job and logs are its own.
void install_update_card(const fs::path& build, const Options& o) {
    if (o.update_card.empty()) return;
    const fs::path from = build / "update/installer/cards" / o.update_card / "RareziVed";
    const fs::path to = ce::runtime::root_dir() / "SDMMC Card" / "RareziVed";
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        ce::log_line("Launch", "Warning: no update card %s (not built: %s)",
                     o.update_card.c_str(), from.c_str());
        return;
    }
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    if (!ec) fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) {
        ce::log_line("Launch", "Warning: cannot put the update card on the SD card: %s",
                     ec.message().c_str());
        return;
    }
    ce::log_line("Launch", "SD card: the %s update card; its job and logs (COPYLOG.TXT, "
                 "CRCLOG.TXT) in %s", o.update_card.c_str(), (to / "APP").c_str());
}

// The --gps-log file on the unit's own SD card as "\SDMMC Card\GPS\<name>.txt", where the
// log player's chooser (logs *.gps and *.txt) finds it. Not on a --card folder (not
// written to).
void install_gps_log(const Options& o) {
    if (o.gps_log.empty()) return;
    if (!o.card.empty()) {
        ce::log_line("Launch", "Warning: --card is not written to: the GPS log is not on the card");
        return;
    }
    const fs::path folder = ce::runtime::root_dir() / "SDMMC Card" / "GPS";
    const fs::path to = folder / fs::path(o.gps_log).filename().replace_extension(".txt");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) fs::copy_file(o.gps_log, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ce::log_line("Launch", "Warning: cannot put the GPS log on the SD card: %s",
                     ec.message().c_str());
        return;
    }
    ce::log_line("Launch", "SD card: the GPS log as \\SDMMC Card\\GPS\\%s",
                 to.filename().c_str());
}

// The media player's settings as a new unit's flash holds them (music, repeat all, nothing
// to resume): the player changes only the source of an existing file when it starts. The
// player goes back to the storage it played last, else takes the first one in (the card
// before the sticks); so with --media (and no --card), USB 1 is marked as the one played
// last, as if the stick had just been put in and played, and the folder given is what plays.
void install_player_settings(const Options& o) {
#ifdef HU_LAUNCH_HAS_PLAYER
    const fs::path file = ce::runtime::root_dir() / "NAND Flash" / "Multimedia.cfg";
    std::error_code ec;
    const bool kept = fs::exists(file, ec);
    const bool stick_first = !o.media.empty() && o.card.empty();
    if (kept && !stick_first) return;
    T_MULTIMEDIA_CONFIG cfg{};
    if (kept && !LoadMultimediaConfig(&cfg)) {
        ce::log_line("Launch", "Warning: cannot read the media player's settings");
        return;
    }
    if (stick_first) {
        for (BYTE& state : cfg.byStorage)
            if (state == STORAGE_IN_USE) state = STORAGE_PRESENT;
        cfg.byStorage[STORAGE_USB1] = STORAGE_IN_USE;
    }
    if (!SaveMultimediaConfig(cfg))
        ce::log_line("Launch", "Warning: cannot write the media player's settings");
#else
    (void)o;
#endif
}

// What a first start of the unit prints as errors and is none: the radio and its RDS library
// find no files of theirs in the flash yet.
std::vector<launch::Quiet> first_start_lines() {
    const fs::path flash = ce::runtime::root_dir() / "NAND Flash";
    struct Expected {
        const char* file;
        const char* line;
        const char* note;
    };
    constexpr Expected kExpected[] = {
        {"Radio.DB", "CFreqMem::Load - File Open Fail",
         "a first start: the radio has no stored stations yet and begins with its defaults"},
        {"Rds.cfg", "CConfig::Load - File Open Fail",
         "a first start: the RDS settings begin with their defaults"},
    };
    std::vector<launch::Quiet> out;
    std::error_code ec;
    for (const Expected& e : kExpected)
        if (!fs::exists(flash / e.file, ec)) out.push_back({e.line, e.note});
    return out;
}

// Whether the window server chose the headless display (it says so in its log), also when
// an SDL window was wanted and could not be opened.
bool screen_is_headless(const fs::path& runtime, launch::Unit& unit, pid_t screen,
                        bool asked_headless) {
    const fs::path log = runtime / "unit-screen.log";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream in(log);
        std::string line;
        bool headless = asked_headless;
        while (std::getline(in, line)) {
            if (line.find("display: ") != std::string::npos)
                headless = line.find("display: headless") != std::string::npos;
            if (line.find("serving on") != std::string::npos) return headless;
        }
        if (std::chrono::steady_clock::now() > until) return asked_headless;
        if (unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), {screen}))
            return asked_headless;
    }
}

// The in-process servers the unit installs: their programs find them through
// HEADUNIT_LIBRARY_PATH, and each registers itself as the unit's installer has it do.
void register_unit_servers(const fs::path& build) {
    const fs::path folder = build / "media/outputfilter";
    if (!fs::exists(folder / "libchanselect.so")) return;
    std::string path = folder.string();
    const char* old = std::getenv("HEADUNIT_LIBRARY_PATH");
    // Once: a start after a reboot finds it there already.
    if (old && (std::string(":") + old + ":").find(":" + path + ":") != std::string::npos)
        path = old;
    else if (old)
        path += std::string(":") + old;
    setenv("HEADUNIT_LIBRARY_PATH", path.c_str(), 1);
    HRESULT hr = ce::com::register_server_module(u"Chanselect.dll");
    if (FAILED(hr))
        ce::log_line("Launch", "Warning: cannot register Chanselect.dll (0x%08X)",
                     static_cast<unsigned>(hr));
}

// --tool: the stand-ins it talks to, then the tool itself.
bool start_tool(const Options& o, const fs::path& build, const fs::path& runtime,
                launch::Unit& unit) {
    const launch::Tool* tool = launch::find_tool(o.tool);
    // The main menu's window first (it listens once that is up): coming up after the tool,
    // its home screen covered it.
    const fs::path menu = runtime / (std::string(launch::kShell) + ".control");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!o.left_out(launch::kShell) && !launch::socket_answers(menu) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const launch::Program& p : tool->standins) {
        if (!fs::exists(build / p.path)) {
            ce::log_line("Launch", "Warning: %s is not built", std::string(p.name).c_str());
            continue;
        }
        unit.start(std::string(p.name), build / p.path, arguments(p, runtime, o));
    }
    const fs::path exe = build / tool->path;
    if (!fs::exists(exe) || !unit.start(o.tool, exe, {})) {
        ce::log_line("Launch", "ERROR: the tool %s is not built (%s)", o.tool.c_str(), exe.c_str());
        return false;
    }
    ce::log_line("Launch", "%s started", o.tool.c_str());
    return true;
}

// A reboot request of any program of the unit (KernelIoControl IOCTL_HAL_REBOOT) reaches the
// launcher as SIGUSR1, sent by the platform's reboot command; the launcher then stops the
// unit and starts it again. A command the person set is kept.
void take_reboot_requests() {
    for (const char* kill : {"/bin/kill", "/usr/bin/kill"}) {
        if (::access(kill, X_OK) != 0) continue;
        const std::string command =
                std::string(kill) + " -USR1 " + std::to_string(static_cast<long>(::getpid()));
        setenv("HEADUNIT_REBOOT_COMMAND", command.c_str(), 0);
        return;
    }
    ce::log_line("Launch", "Warning: no kill(1) (package procps): a reboot request does nothing");
}

// Runs the unit until it is stopped; `reboot` tells whether it stopped for a reboot.
int run_unit(const Options& o, const fs::path& runtime, bool& reboot) {
    fs::path build = build_root();
    if (!write_program_table(build, runtime)) return 1;
    install_unit_files(build);
    attach_storages(build, o);
    install_manual(build, o);
    install_card_media(build, o);
    install_update_card(build, o);
    install_gps_log(o);
    install_player_settings(o);
    register_unit_servers(build);
    // What the unit's sound plays into, e.g. the null output of a machine without a card:
    // the programs choose alike, each in its own log.
    ce::log_line("Launch", "%s", ce::audio::output_line().c_str());
    // The programs' own lines go to their logs; the terminal shows their errors.
    launch::Relay relay(first_start_lines());
    launch::Unit unit;
    unit.set_output(runtime, relay.write_fd());
    std::vector<std::string> missing;
    pid_t screen = 0, shell = 0;
    for (const launch::Program& p : launch::programs()) {
        if (!p.screen) continue;
        fs::path exe = build / p.path;
        std::vector<std::string> env;
        if (o.headless) env.push_back("HEADUNIT_DISPLAY=headless");
        if (!fs::exists(exe) ||
            !(screen = unit.start(std::string(p.name), exe, arguments(p, runtime, o), env))) {
            ce::log_line("Launch", "ERROR: the window server %s is not built (%s)",
                         std::string(p.name).c_str(), exe.c_str());
            return 1;
        }
    }
    // Closing its window asks for the stop, as Ctrl+C does.
    unit.set_closer(screen);
    bool headless = o.headless;
    // The others connect to the server: it must answer first.
    fs::path socket = runtime / "screen.sock";
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!launch::socket_answers(socket) && !unit.stop_asked()) {
        if (!unit.running(screen) || std::chrono::steady_clock::now() > limit) {
            ce::log_line("Launch", "ERROR: the window server did not come up");
            return 1;
        }
        unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), {screen});
    }
    headless = screen_is_headless(runtime, unit, screen, o.headless);
    auto wanted = [&](const launch::Program& p) {
        return !o.left_out(p.name) && (p.until_built.empty() || !fs::exists(build / p.until_built));
    };
    for (const launch::Program& p : launch::programs())
        if (!p.screen && wanted(p) && !fs::exists(build / p.path)) missing.emplace_back(p.name);
    if (!missing.empty()) {
        std::string list;
        for (auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        ce::log_line("Launch", "not built yet: %s", list.c_str());
        fs::path home = build / launch::kHome.path;
        if (fs::exists(home)) unit.start(std::string(launch::kHome.name), home, missing);
    }
    for (const launch::Program& p : launch::programs()) {
        if (unit.stop_asked()) break;  // stopped while it starts: nothing more is started
        if (p.screen || !wanted(p) || !fs::exists(build / p.path)) continue;
        pid_t pid = unit.start(std::string(p.name), build / p.path, arguments(p, runtime, o));
        if (p.name == launch::kShell && pid) {
            shell = pid;
            // At the stop, the shell closes the applications before anything else stops.
            unit.stop_first(shell, launch::kShellStopGrace);
        }
        if (!pid || p.ready_socket.empty()) continue;
        // What it serves must be there before the programs that use it start.
        const fs::path ready = runtime / p.ready_socket;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!launch::socket_answers(ready)) {
            if (!unit.running(pid) || std::chrono::steady_clock::now() > until) {
                ce::log_line("Launch", "Warning: %s did not come up", std::string(p.name).c_str());
                break;
            }
            unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), {screen});
        }
    }

    if (!o.app.empty() && !(shell && open_app(o.app, runtime, unit, screen, shell)) &&
        !o.shot.empty()) {
        unit.stop_all();
        return 1;
    }

    if (!o.tool.empty() && !start_tool(o, build, runtime, unit) && !o.shot.empty()) {
        unit.stop_all();
        return 1;
    }

    if (o.shot.empty()) {
        // The tools find the unit by themselves unless the folder was given.
        const std::string tools =
            o.runtime_given ? "HEADUNIT_RUNTIME=" + runtime.string() + " unitctl" : "unitctl";
        if (headless)
            ce::log_line("Launch", "the unit runs headless: %s shot FILE.png", tools.c_str());
        else
            ce::log_line("Launch", "the unit runs; close its screen or press Ctrl+C (%s windows)",
                         tools.c_str());
        unit.wait(std::chrono::steady_clock::time_point::max(), {screen});
        unit.stop_all();
        reboot = unit.reboot_asked();
        return 0;
    }
    auto when = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long long>(o.after * 1000));
    if (unit.wait(when, {screen})) {
        ce::log_line("Launch", "ERROR: the unit ended before the screenshot");
        unit.stop_all();
        return 1;
    }
    fs::path file = fs::absolute(o.shot);
    pid_t ctl = unit.start(std::string(launch::kUnitctl.name), build / launch::kUnitctl.path,
                           {"shot", file.string()});
    auto status = ctl ? unit.wait_for(ctl, std::chrono::seconds(10)) : std::nullopt;
    bool ok = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (ok)
        ce::log_line("Launch", "screen written to %s", file.c_str());
    else
        ce::log_line("Launch", "ERROR: the screenshot %s failed", file.c_str());
    unit.stop_all();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    launch::hold_signals();
    Options o;
    if (int rc = parse(argc, argv, o)) return rc < 0 ? 0 : rc;
    // The unit's files, sockets and tables are its user's alone, whatever umask it was
    // started under; every program of the unit inherits this.
    ::umask(077);

    fs::path fresh_root;
    if (o.fresh) {
        fresh_root = make_temp_dir(fs::temp_directory_path(), "headunit-root-");
        if (fresh_root.empty()) {
            ce::log_line("Launch", "ERROR: cannot make a fresh file system");
            return 1;
        }
        setenv("HEADUNIT_ROOT", fresh_root.c_str(), 1);
    } else if (!o.root.empty()) {
        setenv("HEADUNIT_ROOT", fs::absolute(o.root).c_str(), 1);
    }
    // The unit's runtime folder: the one every tool finds with no variables set.
    const char* given = std::getenv("HEADUNIT_RUNTIME");
    o.runtime_given = given && *given;
    const fs::path runtime = ce::runtime::runtime_dir();
    std::error_code ec;
    if (!fs::is_directory(runtime, ec)) {
        ce::log_line("Launch", "ERROR: cannot make the runtime folder %s", runtime.c_str());
        return 1;
    }
    launch::RuntimeClaim claim(runtime);
    if (!claim.ok()) {
        std::fprintf(stderr, "%s", claim.refusal().c_str());
        return 1;
    }
    setenv("HEADUNIT_RUNTIME", runtime.c_str(), 1);
    if (!standin::publish_unit_root())
        ce::log_line("Launch", "Warning: cannot name the unit's file system in %s", runtime.c_str());
    // The mirroring plug-in's EGL renders off screen and needs no display of the desk's.
    setenv("EGL_PLATFORM", "surfaceless", 0);

    // Each start begins on the desk's clock: a clock a tool set in the last run (ramprobe's
    // 2011) stays with that run.
    ce::systime::use_host_clock();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ce::log_line("Launch", "unit file system: %s%s", ce::runtime::root_dir().c_str(),
                 o.fresh ? " (fresh)" : "");
    ce::log_line("Launch", "runtime folder: %s", ce::runtime::runtime_dir().c_str());
    ce::log_line("Launch", "unit clock: %04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute, now.wSecond);

    if (o.recorded) ce::log_line("Launch", "stations: every FM station plays a recorded broadcast");
    take_reboot_requests();
    int rc = 1;
    for (bool reboot = true; reboot;) {
        reboot = false;
        if (auto sig = launch::take_early_stop()) {
            ce::log_line("Launch", "stopping the unit (%s) before it started", strsignal(*sig));
            rc = 0;
            break;
        }
        rc = seed_registry(HU_REGISTRY_DEFAULTS) && write_settings(o)
                     ? run_unit(o, runtime, reboot)
                     : 1;
        if (!reboot) break;
        // The new start is the unit's own: the tool that was asked for ran before the reboot.
        o.tool.clear();
        o.update_card.clear();
        ce::log_line("Launch", "reboot: the unit stopped; a new start on the same file system %s",
                     ce::runtime::root_dir().c_str());
    }

    if (!fresh_root.empty()) fs::remove_all(fresh_root, ec);
    return rc;
}
