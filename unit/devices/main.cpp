// unit-devices: hosts the simulated hardware of a whole unit and serves it to the unit's
// programs. Commands come one per line on standard input or on the control socket
// $HEADUNIT_RUNTIME/unit-devices.ctl; answers are JSON lines.
//
//   unit-devices [--log FILE] [--no-bind] [--stations FILE] [--recorded] [--rds-logs DIR]
//                [--manual-clock] [--no-stdin] [--gps LOG]
//     --log FILE       append every recorded hardware event to FILE as JSON lines
//     --no-bind        leave the device table as it is (by default "ZAL1:" -> "unit:zal1",
//                      "I2C1:" -> "unit:tda7705", and the RDS driver hosted here)
//     --stations FILE  the band (default: stations/default.stations)
//     --recorded       every FM station plays a recorded broadcast
//     --rds-logs DIR   where the recorded broadcasts are (default $HEADUNIT_RDS_LOGS, else
//                      the project's shared test data)
//     --manual-clock   the platform clock moves only on "advance MS" (for tests)
//     --no-stdin       take commands on the control socket only (started by the launcher)
//     --gps LOG        a GPS receiver on "COM1:" sending this NMEA log's sentences, a fix
//                      no sooner than the log's fix times say
//     --bootloader PORT   the micro-controller's boot loader on PORT ("COM3:"), for chip
//                      --bootloader-chip N (0-2, default 0), with --bootloader-faults
//                      LIST: speed (answers only at the speed due), resets=K (the first K
//                      Resets unanswered), erase-silent, erase-fails (with erase-silent:
//                      nothing erased either), slow=MS (answers byte by byte), noise
//                      (before each answer), blank (the flash starts erased)
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionPool.h"
#include "ControlLines.h"
#include "DeviceHost.h"
#include "MicomBootSim.h"
#include "UnitDevices.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/json.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "ce/usage.h"

namespace {

std::atomic<bool> g_quit{false};
int g_quit_fd = -1;

void request_quit() {
    g_quit = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(g_quit_fd, &one, sizeof one);
}

void on_signal(int) {
    request_quit();
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One control connection: lines in, answers out, until it closes.
void serve_control(int fd, unit::dev::UnitDevices& unit) {
    unit::dev::ControlLines lines;
    char chunk[1024];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!lines.push({chunk, static_cast<size_t>(n)})) break;
        while (auto line = lines.next()) {
            bool quit = false;
            for (const auto& answer : unit.command(*line, &quit))
                if (!write_all(fd, answer + "\n")) return;
            if (quit) request_quit();
        }
    }
}

int listen_control(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// "speed,resets=16,slow=2": the boot loader's faults; false with *why for a word it does not
// know.
bool parse_boot_faults(const std::string& list, unit::sim::MicomBootConfig& cfg, std::string* why) {
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string word =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        std::string name = word.substr(0, word.find('='));
        std::string value =
            word.find('=') == std::string::npos ? "" : word.substr(word.find('=') + 1);
        int n = -1;
        if (!value.empty()) {
            auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (r.ec != std::errc{} || r.ptr != value.data() + value.size() || n < 0 || n > 10000)
                n = -1;
        }
        if (name == "speed" && value.empty()) {
            cfg.check_speed = true;
        } else if (name == "resets" && n >= 0) {
            cfg.ignore_resets = n;
        } else if (name == "erase-silent" && value.empty()) {
            cfg.erase_silent = true;
        } else if (name == "erase-fails" && value.empty()) {
            cfg.erase_works = false;
        } else if (name == "slow" && n >= 0) {
            cfg.byte_gap_ms = n;
        } else if (name == "noise" && value.empty()) {
            cfg.noise_before_frame = true;
        } else if (name == "blank" && value.empty()) {
            cfg.blank = true;
        } else {
            *why = "no fault \"" + word + "\"";
            return false;
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

}  // namespace

constexpr char kUsage[] =
    "usage: unit-devices [--log FILE] [--no-bind] [--stations FILE] [--recorded]\n"
    "                    [--rds-logs DIR] [--manual-clock] [--no-stdin] [--gps LOG]\n"
    "                    [--bootloader PORT [--bootloader-chip N] [--bootloader-faults LIST]]\n"
    "The unit's simulated hardware (tuner, RDS driver, board GPIO, boot loader) for the\n"
    "unit in $HEADUNIT_RUNTIME; the launcher starts it. Commands on standard input (list,\n"
    "stations, tuner, gpio-log, gpio-clear, clock, advance MS with --manual-clock, quit;\n"
    "the Bluetooth module's bt-log; bt-pair: a second phone pairs and connects, bt-pair-timeout;\n"
    "bt-incoming NUMBER: the phone rings, bt-answer, bt-hangup: it answers or ends the call;\n"
    "bt-book FILE: a vCard file becomes the connected phone's contacts; bt-faults RATE SEED)\n"
    "answer in JSON lines. --gps LOG puts a GPS receiver\n"
    "sending that NMEA log on COM1: at the pace of its fix times\n"
    "(gps, gps-rate log|line|fast|N, gps-loop on|off, gps-pause, gps-resume, gps-noise N,\n"
    "gps-hangup). --bootloader PORT hosts the micro-controller's boot loader there\n"
    "(faults: speed, resets=K, erase-silent, erase-fails, slow=MS, noise, blank;\n"
    "command: bootloader).\n";

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    std::string log_path, gps_log, boot_port;
    unit::sim::MicomBootConfig boot;
    bool bind = true, recorded = false, manual = false, read_stdin = true;
    std::filesystem::path stations = unit::dev::default_station_table();
    std::filesystem::path logs = unit::dev::default_logs_dir();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--log" && has_value) {
            log_path = argv[++i];
        } else if (a == "--no-bind") {
            bind = false;
        } else if (a == "--stations" && has_value) {
            stations = argv[++i];
        } else if (a == "--recorded") {
            recorded = true;
        } else if (a == "--rds-logs" && has_value) {
            logs = argv[++i];
            if (!std::filesystem::is_directory(logs)) {
                std::fprintf(stderr, "unit-devices: --rds-logs %s is no folder\n", logs.c_str());
                return 2;
            }
        } else if (a == "--manual-clock") {
            manual = true;
        } else if (a == "--no-stdin") {
            read_stdin = false;
        } else if (a == "--gps" && has_value) {
            gps_log = argv[++i];
        } else if (a == "--bootloader" && has_value) {
            boot_port = argv[++i];
        } else if (a == "--bootloader-chip" && has_value) {
            std::string n = argv[++i];
            if (n.size() != 1 || n[0] < '0' || n[0] > '2')
                return ce::usage::refuse("unit-devices", "--bootloader-chip takes 0 to 2", kUsage);
            boot.chip = n[0] - '0';
        } else if (a == "--bootloader-faults" && has_value) {
            std::string why;
            if (!parse_boot_faults(argv[++i], boot, &why))
                return ce::usage::refuse("unit-devices", "--bootloader-faults: " + why, kUsage);
        } else if (a == "--log" || a == "--stations" || a == "--rds-logs" || a == "--gps" ||
                   a == "--bootloader" || a == "--bootloader-chip" || a == "--bootloader-faults") {
            return ce::usage::refuse("unit-devices", a + " needs a value", kUsage);
        } else {
            return ce::usage::refuse("unit-devices", "unknown argument " + a, kUsage);
        }
    }
    if (manual) ce::clock::use_manual();
    g_quit_fd = ::eventfd(0, EFD_CLOEXEC);
    ::signal(SIGINT, on_signal);
    ::signal(SIGTERM, on_signal);
    ::signal(SIGPIPE, SIG_IGN);

    unit::dev::UnitDevices unit;
    std::string error;
    if (!unit.load_stations(stations, recorded, logs, &error)) {
        ce::log_line("unit-devices", "ERROR: station table %s", error.c_str());
        return 1;
    }
    if (!log_path.empty() && !unit.open_log(log_path)) {
        ce::log_line("unit-devices", "ERROR: cannot open the log %s", log_path.c_str());
        return 1;
    }
    unit.install(bind);
    if (!boot_port.empty() && !unit.start_bootloader(ce::from_utf8(boot_port), boot)) {
        ce::log_line("unit-devices", "ERROR: no boot loader on %s", boot_port.c_str());
        return 1;
    }
    if (!gps_log.empty() && !unit.start_gps(gps_log, &error)) {
        ce::log_line("unit-devices", "ERROR: GPS receiver: %s", error.c_str());
        return 2;
    }
    unit::dev::DeviceHost host;
    if (!host.start()) return 1;

    const std::string control_path = (ce::runtime::runtime_dir() / "unit-devices.ctl").string();
    const int control = listen_control(control_path);
    if (control < 0)
        ce::log_line("unit-devices", "Warning: no control socket %s", control_path.c_str());
    unit::dev::ConnectionPool controls;

    // Standard input: commands until end of input (the unit then runs on until told).
    if (read_stdin)
        std::thread([&unit] {
            std::string line;
            while (!g_quit && std::getline(std::cin, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                bool quit = false;
                for (const auto& answer : unit.command(line, &quit)) std::cout << answer << "\n";
                std::cout.flush();
                if (quit) request_quit();
            }
        }).detach();  // a blocked read of standard input cannot be interrupted

    ce::log_line("unit-devices", "serving %zu devices, %zu FM stations from %s",
                 unit.devices().size(), unit.programmes().size(), stations.c_str());
    std::cout << ce::JsonObject().add("ready", true).str() << std::endl;
    while (!g_quit) {
        pollfd fds[2] = {{control, POLLIN, 0}, {g_quit_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (g_quit || fds[1].revents) break;
        if (control >= 0 && (fds[0].revents & POLLIN)) {
            int fd = unit::dev::accept_or_back_off(control, g_quit_fd, "control socket");
            if (fd < 0) continue;
            controls.start(fd, [&unit](int client) { serve_control(client, unit); });
        }
    }
    controls.close_all();
    if (control >= 0) {
        ::close(control);
        ::unlink(control_path.c_str());
    }
    host.stop();
    ce::log_line("unit-devices", "stopped");
    std::fflush(stdout);
    std::_Exit(0);  // the input thread may still sit in a read of standard input
}
