// rdsreplay LOGFILE [--realtime]: plays one recorded RDS log through the simulated driver's
// ring into Datacast, started as the radio starts it, and prints the settled station data
// as one JSON object when the log ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Datacast.h"
#include "RdsCharset.h"
#include "RdsDriverSim.h"
#include "RdsSpyLog.h"

namespace {

std::mutex g_ct_lock;
std::optional<std::pair<CT_TIME, CT_DATE>> g_ct;

int OnClockTime(CT_TIME t, CT_DATE d) {
    std::lock_guard guard(g_ct_lock);
    g_ct = std::make_pair(t, d);
    return 1;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The frequency a log names ("% Freq 102300" in kHz), else 87.5 MHz.
uint32_t log_frequency(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 5 && std::getline(in, line); ++i) {
        auto at = line.find("Freq ");
        if (line.rfind("%", 0) == 0 && at != std::string::npos) {
            long khz = std::strtol(line.c_str() + at + 5, nullptr, 10);
            if (khz >= 64000 && khz <= 108000) return static_cast<uint32_t>(khz / 10);
        }
    }
    return 8750;
}

// A private unit for this run unless the caller gave one; removed again at the end.
std::vector<std::filesystem::path> private_unit() {
    std::vector<std::filesystem::path> made;
    for (const char* var : {"HEADUNIT_ROOT", "HEADUNIT_RUNTIME"}) {
        if (std::getenv(var)) continue;
        std::string tmpl = (std::filesystem::temp_directory_path() / "rdsreplay-XXXXXX").string();
        if (char* dir = mkdtemp(tmpl.data())) {
            setenv(var, dir, 1);
            made.emplace_back(dir);
        }
    }
    if (const char* root = std::getenv("HEADUNIT_ROOT")) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(root) / "NAND Flash", ec);
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    bool realtime = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--realtime")
            realtime = true;
        else if (file.empty())
            file = a;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: rdsreplay LOGFILE [--realtime]\n");
        return 2;
    }
    auto log = unit::rds::read_spy_log(std::filesystem::path(file));
    if (!log) {
        std::fprintf(stderr, "[rdsreplay] ERROR: cannot read %s\n", file.c_str());
        return 1;
    }
    const auto made = private_unit();
    const uint32_t freq = log_frequency(file);
    const size_t groups = log->groups.size();
    namespace drv = unit::rdsdrv;
    drv::set_programme_for_frequency(freq, drv::log_source(std::move(log->groups)));
    drv::tune(0);  // nothing on air until decoding runs
    drv::install(realtime ? drv::Pace::kRealtime : drv::Pace::kFast);

    // Decoding starts first and the tuner arrives on the station after it, so that the
    // recording's first group is already decoded.
    if (!Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0)) {
        std::fprintf(stderr, "[rdsreplay] ERROR: Datacast_Init failed\n");
        return 1;
    }
    Datacast_RegisterCallBackFuncCtNotification(&OnClockTime);
    Datacast_RdsStart(freq, 0);
    // The decoder notices the start at its next pass (within 300 ms) and skips what the ring
    // held before; the AF thread takes the start at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    drv::tune(freq);

    // Settle on what the station said last: the latest values read while it plays.
    std::string ps, rt;
    auto poll = [&] {
        char buf[64];
        if (Datacast_CheckNewPsReady() && Datacast_GetPs(buf, 8) == 1) ps.assign(buf, 8);
        if (Datacast_CheckNewRtReady() && Datacast_GetRt(buf, 64) == 1) rt.assign(buf, 64);
    };
    auto d = drv::active_driver();
    while (d && !d->finished()) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(realtime ? 100 : 5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the parser drains the ring
    poll();

    WORD pi = 0;
    BYTE tp = 0, ta = 0, ms = 0, pty = 0;
    char ptyName[8] = {};
    std::string out = "{";
    auto add = [&](const std::string& key, const std::string& value) {
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + value;
    };
    if (Datacast_GetPi(&pi) == 1 || Datacast_GetFastPi(&pi) == 1) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\"%04X\"", pi);
        add("pi", buf);
    }
    if (!ps.empty()) add("ps", json_string(drv::to_utf8(ps)));
    if (Datacast_GetFastPty(&pty) == 1) {
        add("pty", std::to_string(pty));
        Datacast_GetPtyName(ptyName, 8, nullptr);
        std::string name = trim_right(std::string(ptyName, 8));
        add("pty_name", json_string(name.empty() ? " " : name));
    }
    if (Datacast_GetTp(&tp) == 1) add("tp", std::to_string(tp));
    if (Datacast_GetTa(&ta, nullptr) == 1) add("ta", std::to_string(ta));
    if (Datacast_GetMS(&ms) == 1) add("ms", std::to_string(ms));
    if (!rt.empty()) add("rt", json_string(trim_right(drv::to_utf8(std::string(rt.c_str())))));
    {
        std::lock_guard guard(g_ct_lock);
        if (g_ct) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d %02d:%02d\"",
                          1900 + g_ct->second.byYear, g_ct->second.byMonth, g_ct->second.byDay,
                          g_ct->first.byHour, g_ct->first.byMinute);
            add("ct", buf);
        }
    }
    (void)groups;
    add("groups", std::to_string(d ? d->groups_written() : 0));
    out += "}";

    Datacast_RdsStop();
    Datacast_DeInit();
    std::printf("%s\n", out.c_str());
    for (const auto& dir : made) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
