// gpsshell: the GPS shell's stand-in (window ZAL_GPS_SHELL). It creates the shell's two
// shared records, writes the fix record once a second from a script of JSON lines (or at
// once on "step") or from a recorded NMEA log (played round again at its end), sets or clears the
// record's logging flag on ZAL_CONTROL_GPS_SHELL_MSG, and logs what it is sent and what it writes.
//
// A script line: {"status":"A","year":2024,"month":3,"day":17,"hour":9,"minute":5,
// "second":7.25,"lat":37.5,"lon":127.0,"alt":38.0,"quality":1,"used":7,"hdop":1.25,
// "heading":90,"kmh":12.3456,"knots":6.66}; every key is optional (0, status "V").
// Blank lines and lines starting with "#" are skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "GpsReceiverSim.h"
#include "JsonText.h"
#include "NmeaFixes.h"
#include "Standin.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/usage.h"
#include "ce/winuser.h"
#include "system/GpsShell.h"

namespace {

// The id given to SetTimer and matched in on_message.
constexpr UINT_PTR kWriteTimer = 1;
constexpr UINT kWritePeriodMs = 1000;

struct ScriptError {
    int line = 0;
    std::string why;
};

// A missing key gives nothing and leaves *bad alone. *bad is only ever set to true, so one flag
// can gather the result of many calls.
std::optional<double> NumberField(const std::string& line, const char* key, bool* bad) {
    auto raw = standin::json_field(line, key);
    if (!raw) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(raw->c_str(), &end);
    // strtod stops at the first character it cannot use, so anything left over makes the value
    // bad: for "fast" nothing is read and end still points at the f.
    if (raw->empty() || *end) *bad = true;
    return v;
}

// One script line into a record; the reason in *why when it is not one.
std::optional<T_GPS_BASIC_INFO> ParseLine(const std::string& line, std::string* why) {
    // Only the outer braces are checked here; the keys are looked up one by one below, and an
    // unknown key is not reported.
    if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
        *why = "not a JSON object";
        return std::nullopt;
    }
    T_GPS_BASIC_INFO r{};
    r.cStatus = 'V';
    if (auto status = standin::json_field(line, "status")) {
        if (*status != "A" && *status != "V") {
            *why = "status is not \"A\" or \"V\"";
            return std::nullopt;
        }
        r.cStatus = (*status)[0];
    }
    bool bad = false;
    // Every numeric key goes through this one lambda, so an absent key becomes 0 while an
    // unreadable one also raises the shared flag.
    auto num = [&](const char* key) { return NumberField(line, key, &bad).value_or(0); };
    r.lYear = static_cast<int32_t>(num("year"));
    r.bMonth = static_cast<uint8_t>(num("month"));
    r.bDay = static_cast<uint8_t>(num("day"));
    r.bHour = static_cast<uint8_t>(num("hour"));
    r.bMinute = static_cast<uint8_t>(num("minute"));
    r.dSecond = num("second");
    r.dLatitude = num("lat");
    r.dLongitude = num("lon");
    r.dAltitude = num("alt");
    r.cQuality = static_cast<int8_t>(num("quality"));
    r.bSatsUsed = static_cast<uint8_t>(num("used"));
    r.dHdop = num("hdop");
    r.dHeading = num("heading");
    r.dSpeedKmh = num("kmh");
    r.dSpeedKnots = num("knots");
    // Tested once after all the keys are read, so the message does not say which one was at fault.
    if (bad) {
        *why = "a value is not a number";
        return std::nullopt;
    }
    return r;
}

// Appends to out as it goes. On a bad line the earlier records stay there, and main gives up
// without using them.
bool LoadScript(const std::string& path, std::vector<T_GPS_BASIC_INFO>& out, ScriptError& err) {
    std::ifstream in(path);
    if (!in) {
        err.why = "cannot read the script " + path;
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the number is the one an editor
        // shows.
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto record = ParseLine(line, &err.why);
        if (!record) {
            err.line = number;
            return false;
        }
        out.push_back(*record);
    }
    return true;
}

// Owns the two shared mappings and the list of records. The timer and the "step" command both end
// in WriteNext, so they move the same position: a step uses up a record that the timer would have
// written.
class GpsShell : public standin::Standin {
public:
    GpsShell(std::vector<T_GPS_BASIC_INFO> script, bool loop)
        : Standin(
              {"GpsShell", "gpsshell", ZAL_GPS_SHELL, u"GpsShellStandin", 0, 0, RECT{0, 0, 1, 1}}),
          script_(std::move(script)),
          loop_(loop) {}

protected:
    bool on_create() override {
        control_msg_ = RegisterWindowMessageW(kGpsShellControlMsgName);
        // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a disk file;
        // other processes open it by its name.
        info_map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(T_GPS_BASIC_INFO), kGpsBasicInfoMapping);
        reg_map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kGpsRegisterSize, kGpsRegisterMapping);
        // A zero length maps the whole object. Each view is tried only if its mapping was made,
        // and the check below catches a failure of either step.
        if (info_map_)
            info_ =
                static_cast<T_GPS_BASIC_INFO*>(MapViewOfFile(info_map_, FILE_MAP_WRITE, 0, 0, 0));
        if (reg_map_) reg_ = MapViewOfFile(reg_map_, FILE_MAP_WRITE, 0, 0, 0);
        if (!info_ || !reg_) {
            ce::log_line("GpsShell", "ERROR: cannot create the shared records");
            return false;
        }
        // Started only once both views exist, because WriteNext writes through info_ without
        // testing it.
        SetTimer(hwnd(), kWriteTimer, kWritePeriodMs, nullptr);
        return true;
    }
    void on_destroy() override {
        // Views go before the handles of their mappings, and each is tested because on_create can
        // fail with only some of them made.
        if (info_) UnmapViewOfFile(info_);
        if (reg_) UnmapViewOfFile(reg_);
        if (info_map_) CloseHandle(info_map_);
        if (reg_map_) CloseHandle(reg_map_);
    }
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_TIMER && wParam == kWriteTimer) {
            // The result is ignored: when a script has run out, the timer goes on and the last
            // record stays in place.
            WriteNext();
            return true;
        }
        // A failed registration leaves the id 0, which is also WM_NULL; the second test keeps that
        // message from being taken as a control message.
        if (msg == control_msg_ && control_msg_ != 0) {
            // Other values leave the flag as it is but are still answered with 1.
            if (wParam == 0 || wParam == 1) info_->bLogging = static_cast<uint8_t>(wParam);
            *result = 1;
            return true;
        }
        return false;
    }
    std::string on_command(const standin::Command& cmd) override {
        if (cmd.verb != standin::Verb::Step) return "error unknown command";
        return WriteNext() ? "ok" : "error the script has no more records";
    }

private:
    // The next script record into the shared one; the logging flag stays the shell's own.
    bool WriteNext() {
        // Wrapping comes before the end check, so a looping list starts again at its first record.
        // The check below still catches an empty list, looping or not.
        if (loop_ && next_ >= script_.size()) next_ = 0;
        if (next_ >= script_.size()) return false;
        T_GPS_BASIC_INFO r = script_[next_++];
        // The records from a script or log carry no logging flag of their own, so the current one
        // is taken over first; without this the copy of the whole record would clear it at each
        // write.
        r.bLogging = info_->bLogging;
        std::memcpy(info_, &r, sizeof r);
        log().line(ce::JsonObject()
                       .add("t", ce::clock::now_ms())
                       .add("event", "write")
                       .add("record", uint64_t{next_})
                       .str());
        return true;
    }

    std::vector<T_GPS_BASIC_INFO> script_;
    // True only for an NMEA log; a script is played once.
    bool loop_ = false;
    size_t next_ = 0;
    UINT control_msg_ = 0;
    HANDLE info_map_ = nullptr, reg_map_ = nullptr;
    T_GPS_BASIC_INFO* info_ = nullptr;
    void* reg_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: gpsshell [--script FILE | --nmea LOG] [--log FILE] [--control "
        "[stdin|socket|both]]\n"
        "control: step | hang, and the common commands";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(usage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error, script_path, nmea_path;
    bool ok = standin::parse_common_options(argc, argv, common, rest, error);
    // An option that comes last without its value fails the i + 1 test and is reported as unknown.
    for (size_t i = 0; ok && i < rest.size(); ++i) {
        if (rest[i] == "--script" && i + 1 < rest.size()) {
            script_path = rest[++i];
        } else if (rest[i] == "--nmea" && i + 1 < rest.size()) {
            nmea_path = rest[++i];
        } else {
            error = "unknown option " + rest[i];
            ok = false;
        }
    }
    // Checked before either file is opened, so the clash is reported even when a path is wrong.
    if (ok && !script_path.empty() && !nmea_path.empty()) {
        error = "--script and --nmea exclude each other";
        ok = false;
    }
    if (!ok) return ce::usage::refuse("gpsshell", error, usage);
    std::vector<T_GPS_BASIC_INFO> script;
    ScriptError err;
    if (!script_path.empty() && !LoadScript(script_path, script, err)) {
        if (err.line)
            std::fprintf(stderr, "[GpsShell] ERROR: script line %d: %s\n", err.line,
                         err.why.c_str());
        else
            std::fprintf(stderr, "[GpsShell] ERROR: %s\n", err.why.c_str());
        return 2;
    }
    if (!nmea_path.empty()) {
        auto sentences = unit::sim::load_nmea_log(nmea_path);
        if (!sentences) {
            std::fprintf(stderr, "[GpsShell] ERROR: cannot read the NMEA log %s\n",
                         nmea_path.c_str());
            return 2;
        }
        script = gpsshell::fixes_from_nmea(*sentences);
        // An empty list is refused here, while a start with neither option is allowed: the shell
        // then creates its records and each "step" reports that there are no more.
        if (script.empty()) {
            std::fprintf(stderr, "[GpsShell] ERROR: no fix ($--GGA or $--RMC) in %s\n",
                         nmea_path.c_str());
            return 2;
        }
        ce::log_line("GpsShell", "%zu fixes from %s", script.size(), nmea_path.c_str());
    }
    // The list is moved into the shell, so its size is logged above, before the move.
    GpsShell shell(std::move(script), !nmea_path.empty());
    return shell.run(common);
}
