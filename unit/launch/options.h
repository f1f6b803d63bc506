#pragma once
// unit-launch's options (options.cpp): what `./headunit run` was asked for, checked.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

namespace launch {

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
    std::string update_card;           // the sample card for the updater: good or bad
    std::string gps_log;               // the NMEA log of --gps-log
    std::string swc = HU_SWC_DEFAULT;  // the interface manager's steering-wheel-key table
    std::vector<std::string> without;
    bool runtime_given = false;   // HEADUNIT_RUNTIME named the runtime folder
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

// Reads the options into `o`; 0: go on, else the exit code (-1 after --help: exit 0).
int parse(int argc, char** argv, Options& o);
// The code page of legacy texts in the language of `locale`; empty for none.
std::optional<DWORD> code_page_of(std::optional<DWORD> locale);

}  // namespace launch
