// unit-launch's options: its usage text, the options read and checked (a --stations or
// --swc table with the unit's own readers) and what each adds to the programs' arguments.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ControlCommand.h"
#include "GpsReceiverSim.h"
#include "NmeaFixes.h"
#include "StationTable.h"
#include "SwcTable.h"
#include "ce/usage.h"
#include "programs.h"
#include "unit-launch_usage.h"  // kUsage, from usage.txt

namespace fs = std::filesystem;

namespace launch {
namespace {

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

// A program of the table that may be left out: any but the window server.
bool is_optional_program(std::string_view name) {
    for (const launch::Program& p : launch::programs())
        if (!p.screen && p.name == name) return true;
    return false;
}

// An NMEA sentence: "$", the talker and the sentence type ("GPRMC"), its fields, and, when a
// checksum follows "*", the right one.
bool is_sentence(std::string_view s) {
    const auto fields = gpsshell::sentence_fields(s);
    if (!fields || fields->size() < 2 || (*fields)[0].size() != 5) return false;
    return std::all_of((*fields)[0].begin(), (*fields)[0].end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The options that take a value, for the message when one comes without it.
bool takes_value(std::string_view a) {
    for (std::string_view o :
         {"--root", "--shot", "--after", "--app", "--media", "--card", "--stations", "--lang",
          "--region", "--without", "--tool", "--gps-log", "--update-card", "--swc"})
        if (a == o) return true;
    return false;
}

}  // namespace

std::optional<DWORD> code_page_of(std::optional<DWORD> locale) {
    for (const Language& l : kLanguages)
        if (locale == l.locale) return l.code_page;
    return std::nullopt;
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
            // A fault in the table stops here, with its line, not in the unit's log.
            std::string error;
            if (!unit::dev::read_station_table(table, &error)) {
                std::fprintf(stderr, "unit-launch: --stations: %s\n", error.c_str());
                return 2;
            }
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
            // The receiver sends the log's "$" lines: one that holds no sentence would leave
            // the simulated hardware without a start.
            const auto lines = unit::sim::load_nmea_log(log);
            if (!lines || std::none_of(lines->begin(), lines->end(), is_sentence)) {
                std::fprintf(stderr, "unit-launch: --gps-log: %s %s\n", log.c_str(),
                             lines ? "holds no NMEA sentence (lines such as "
                                     "$GPRMC,...*hh, the checksum right)"
                                   : "cannot be read");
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
        std::fprintf(stderr,
                     "unit-launch: --update-card puts a sample card in the SD card's slot, "
                     "which --card DIR takes: give one of them (a card of your own holds its "
                     "job in DIR/RareziVed/APP/Upgrade.ini)\n");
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

}  // namespace launch
