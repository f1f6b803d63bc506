#pragma once
// The band of the simulated unit as a text file of ours (stations/default.stations): one
// station line, then the lines of its RDS programme, indented by convention.
//
//   # a comment; blank lines are ignored; text in double quotes ("RADIO 1", \" and \\)
//   programmes recorded        every FM station plays a recorded broadcast (see below)
//   fm 8930 fs 200 quality 96 stereo
//       pi D301                4 hex digits, not 0000: the station has RDS from here on
//       ps "RADIO 1"           up to 8 characters; several names scroll: ps "A" "B" ...
//       ps-hold 3              seconds each of several names stays (0.5 - 600)
//       rt "Non-stop hits"     a radio text (up to 64 characters); one line each
//       rt-hold 20             seconds each radio text stays (1 - 3600)
//       pty 10                 programme type 0 - 31
//       tp                     traffic programme
//       ta 60 75               a traffic announcement from 60 s to 75 s of broadcast time
//       speech                 (music is the default)
//       af 8930 9570           alternative frequencies, 10 kHz units (87.60 - 107.90 MHz)
//       af-method b            method B lists (the default is A)
//       clock 2024-05-01 12:00 +2   UTC date and time at the start, local offset in hours
//                              (-12 .. +14, half hours allowed: +5.5)
//       eon D3A2 "BAYERN 3" 9930 10110 tp pty 10 ta 30 40
//                              another network: PI, name, frequencies, then flags
//       version-b              send 0B and 2B groups (no AF list)
//       fast-basic-tuning      mix in 15B groups
//       log "Austria/A213 - 2015-08-19 14-04-56 AT DO FM4.rds"
//                              play this recorded broadcast (relative to the recorded
//                              logs folder) instead of the programme above
//   am 999 fs 180 quality 80   AM stations in kHz (144 - 26100), no RDS
//
// Station line: "fm" with 10 kHz units (6500 - 10800) or "am" with kHz, then any of
// fs N (0 - 255), quality N (0 - 255), stereo, mono. Every field is checked; the first bad
// one fails the whole table with "NAME:LINE: what is wrong".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tda7705Sim.h"

namespace unit::dev {

struct StationEntry {
    unit::tuner::Station station;  // the chip's view, and its encoder programme (rds)
    std::string log;               // recorded log to play, relative to the logs folder
    int line = 0;                  // where the station line is, for messages
};

struct StationTable {
    std::vector<StationEntry> stations;  // in file order
    bool recorded = false;               // "programmes recorded"
};

// Nullopt with *error set ("NAME:LINE: ...") at the first fault.
std::optional<StationTable> parse_station_table(std::string_view text, const std::string& name,
                                                std::string* error);
std::optional<StationTable> read_station_table(const std::filesystem::path& path,
                                               std::string* error);

// Frequencies of the table: FM stations are at 30000 kHz and above (the chip's view).
inline bool is_fm_khz(uint32_t khz) {
    return khz >= 30000;
}

}  // namespace unit::dev
