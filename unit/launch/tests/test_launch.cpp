// unit-launch as `./headunit run` starts it: the unit comes up, its screen can be written,
// its registry is seeded once, and however it ends, no process it started is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ce/handles.h"
#include "ce/line_reader.h"
#include "ce/mapping.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "picture.h"
#include "system/GpsShell.h"

namespace {

// The launcher with its log (stderr, where every program of the unit writes) read line by line.
class Launcher {
public:
    // `env`: variables to set ("NAME=value") or to unset ("NAME"). `pending`: a signal sent
    // to it before its first line runs (blocked and raised before the exec, it stays pending).
    explicit Launcher(std::vector<std::string> args, std::vector<std::string> env = {},
                      int pending = 0) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (pending) {
                sigset_t s;
                sigemptyset(&s);
                sigaddset(&s, pending);
                ::sigprocmask(SIG_BLOCK, &s, nullptr);
                ::raise(pending);
            }
            for (auto& e : env) {
                if (e.find('=') == std::string::npos)
                    ::unsetenv(e.c_str());
                else
                    ::putenv(e.data());
            }
            ::dup2(p[1], 2);
            std::vector<char*> argv{const_cast<char*>(UNIT_LAUNCH_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(UNIT_LAUNCH_EXE, argv.data());
            ::_exit(127);
        }
        ::close(p[1]);
        log_ = p[0];
        lines_.reset(log_);
    }
    ~Launcher() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (log_ >= 0) ::close(log_);
    }
    pid_t pid() const { return pid_; }

    // The first log line containing `what` (waiting for it), or nullopt at the end of the log.
    std::optional<std::string> line_with(const std::string& what) {
        while (auto line = lines_.next(std::chrono::seconds(30))) {
            all_ += *line + "\n";
            if (line->find(what) != std::string::npos) return line;
        }
        return std::nullopt;
    }
    // The pid a "started NAME (pid N)" line names.
    pid_t started(const std::string& name) {
        auto line = line_with("started " + name + " (pid ");
        return line ? std::atoi(line->c_str() + line->find("(pid ") + 5) : 0;
    }
    // Its exit status once it ended; the log is read to its end.
    int wait() {
        while (line_with("\n")) {
        }
        int st = 0;
        ::waitpid(pid_, &st, 0);
        reaped_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    const std::string& log() const { return all_; }

private:
    pid_t pid_ = -1;
    int log_ = -1;
    bool reaped_ = false;
    ce::LineReader lines_;
    std::string all_;
};

class Launch : public ::testing::Test {
protected:
    // Orphans of the launcher come to this process, so none can escape the check.
    void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    // True when no process started under this test is left, running or not.
    static bool nothing_left() {
        int st = 0;
        return ::waitpid(-1, &st, WNOHANG) < 0 && errno == ECHILD;
    }
    static std::string shot_path() { return (ce::runtime::root_dir() / "unit.png").string(); }
};

TEST_F(Launch, AShotWritesTheUnitScreenAndLeavesNoProcessBehind) {
    std::string file = shot_path();
    Launcher l({"--headless", "--shot", file, "--after", "2"});
    EXPECT_EQ(l.wait(), 0) << l.log();
    EXPECT_TRUE(nothing_left()) << l.log();
    auto p = uitest::read_png(file);
    ASSERT_TRUE(p) << l.log();
    EXPECT_EQ(p->width, 800);
    EXPECT_EQ(p->height, 480);
    // Something was drawn: a screen of one colour is no home screen.
    std::set<uint32_t> colours(p->pixels.begin(), p->pixels.end());
    EXPECT_GT(colours.size(), 8u);
    EXPECT_NE(l.log().find("started unit-screen"), std::string::npos) << l.log();
}

TEST_F(Launch, AToolStartsWithItsStandInsAndAReceiverSendingItsLog) {
    const auto nmea = ce::runtime::root_dir() / "drive.log";
    std::ofstream(nmea) << "$GPRMC,140500.00,A,3723.2475,N,12158.3416,W,0.5,54.7,170326,,*1D\n";
    std::string file = shot_path();
    Launcher l({"--shot", file, "--after", "2", "--tool", "fixforge", "--gps-log", nmea.string()});
    EXPECT_EQ(l.wait(), 0) << l.log();
    EXPECT_TRUE(nothing_left()) << l.log();
    EXPECT_NE(l.log().find("started navigation"), std::string::npos) << l.log();
    EXPECT_NE(l.log().find("fixforge started"), std::string::npos) << l.log();
    // On the SD card as a text log, where the player's chooser lists it.
    std::ifstream copied(ce::runtime::root_dir() / "SDMMC Card" / "GPS" / "drive.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}),
              "$GPRMC,140500.00,A,3723.2475,N,12158.3416,W,0.5,54.7,170326,,*1D\n");
}

// The interface manager answers the wheel-key tool from a table: the unit's default, or the
// file --swc names.
TEST_F(Launch, TheInterfaceManagerGetsTheSteeringWheelKeyTable) {
    const auto mine = ce::runtime::root_dir() / "mine.swc";
    std::ofstream(mine) << "channel 0 port 01 00:00 01:01 02:02 03:03 04:04 05:05 06:06 07:07 "
                           "08:08 09:09 0a:0a 0b:0b\n";
    struct Case {
        std::vector<std::string> args;
        std::string table;
    } cases[] = {{{}, "unit/intmgr/default.swc"}, {{"--swc", mine.string()}, mine.string()}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Launcher l(args);
        const pid_t intmgr = l.started("intmgr");
        ASSERT_GT(intmgr, 0) << l.log();
        ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
        // Its command line once it runs the manager (the fork may still be on its way).
        std::string cmdline;
        for (int i = 0; i < 200 && cmdline.find("intmgr/intmgr") == std::string::npos; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in("/proc/" + std::to_string(intmgr) + "/cmdline");
            cmdline.assign(std::istreambuf_iterator<char>(in), {});
            for (char& ch : cmdline)
                if (!ch) ch = ' ';
        }
        EXPECT_NE(cmdline.find("--swc "), std::string::npos) << cmdline;
        EXPECT_NE(cmdline.find(c.table), std::string::npos) << cmdline;
        ::kill(l.pid(), SIGINT);
        EXPECT_EQ(l.wait(), 0) << l.log();
    }
    EXPECT_TRUE(nothing_left());
}

// The monitor's GPS shell fills its shared fix record from the --gps-log file.
TEST_F(Launch, TheGpsShellOfTheMonitorFollowsTheGpsLog) {
    const auto nmea = ce::runtime::root_dir() / "drive.log";
    std::ofstream(nmea) << "$GPGGA,140500.00,3723.2475,N,12158.3416,W,1,07,1.2,18.0,M,,M,,*53\n"
                           "$GPRMC,140500.00,A,3723.2475,N,12158.3416,W,0.5,54.7,170326,,*1D\n";
    Launcher l({"--headless", "--tool", "skywatch", "--gps-log", nmea.string()});
    ASSERT_TRUE(l.line_with("started gpsshell")) << l.log();
    ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
    // The shell writes its record once a second; the minute guards a hang.
    std::optional<T_GPS_BASIC_INFO> fix;
    for (int i = 0; i < 1200 && !fix; ++i) {
        if (HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, kGpsBasicInfoMapping)) {
            if (auto* info = static_cast<const T_GPS_BASIC_INFO*>(
                    MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0))) {
                if (info->cStatus == 'A') fix = *info;
                UnmapViewOfFile(info);
            }
            CloseHandle(map);
        }
        if (!fix) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fix) << l.log();
    EXPECT_EQ(fix->bSatsUsed, 7);
    EXPECT_DOUBLE_EQ(fix->dHdop, 1.2);
    EXPECT_NEAR(fix->dLatitude, 37.387458, 1e-6);
    EXPECT_NEAR(fix->dLongitude, -121.972360, 1e-6);
    EXPECT_EQ(fix->lYear, 2026);
    ::kill(l.pid(), SIGINT);
    EXPECT_EQ(l.wait(), 0) << l.log();
    EXPECT_TRUE(nothing_left()) << l.log();
}

TEST_F(Launch, TheRegistryIsSeededWhenFreshAndKeptAfterwards) {
    auto func_info = [] {
        HKEY k = nullptr;
        DWORD v = 0, size = sizeof v, type = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo", 0, 0, &k) !=
            ERROR_SUCCESS)
            return DWORD(0xFFFFFFFF);
        RegQueryValueExW(k, u"FuncInfo", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return v;
    };
    {
        Launcher l({"--shot", shot_path(), "--after", "0"});
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_NE(l.log().find("default values written"), std::string::npos) << l.log();
    }
    EXPECT_EQ(func_info(), 0x402u);
    // What it installs registers itself: the audio output selection filter.
    HKEY k = nullptr;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT,
                      u"CLSID\\{068511C1-AEEC-4683-8D84-327C7D9FAA44}\\InprocServer32", 0, 0, &k),
        ERROR_SUCCESS);
    if (k) RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo", 0, 0, &k),
              ERROR_SUCCESS);
    DWORD changed = 7;
    RegSetValueExW(k, u"FuncInfo", 0, REG_DWORD, reinterpret_cast<BYTE*>(&changed), sizeof changed);
    RegCloseKey(k);
    {
        Launcher l({"--shot", shot_path(), "--after", "0"});
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_NE(l.log().find("registry: kept from the last run"), std::string::npos) << l.log();
    }
    EXPECT_EQ(func_info(), 7u);
}

// A bit error on the flash does not stop the unit for good: whatever damage the registry file
// has, the next start moves it aside, says so, and reaches the radio on the unit's defaults.
TEST_F(Launch, AStartAfterADamagedRegistryFileReachesTheRadio) {
    namespace fs = std::filesystem;
    const fs::path root = ce::runtime::root_dir() / "unit";
    const fs::path file = root / ".registry.sqlite3";
    auto start = [&] {
        Launcher l({"--root", root.string(), "--headless", "--app", "radio", "--shot", shot_path(),
                    "--after", "0"});
        int rc = l.wait();
        return std::pair(rc, l.log());
    };
    ASSERT_EQ(start().first, 0);
    // What a clean stop leaves: the log written back into the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 4096u);
    auto put = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    const Damage damages[] = {
        {"200 flipped bytes",
         [&] {
             std::string bytes = good;
             std::mt19937 random(7);
             for (int i = 0; i < 200; ++i)
                 bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
             put(bytes);
         }},
        {"half the file", [&] { put(good.substr(0, good.size() / 2)); }},
        {"random bytes",
         [&] {
             std::string bytes(good.size(), '\0');
             std::mt19937 random(11);
             for (char& c : bytes) c = static_cast<char>(random());
             put(bytes);
         }},
        {"text", [&] { put("[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"Radio\"=dword:00000001\n"); }},
        {"a folder",
         [&] {
             fs::remove(file);
             fs::create_directories(file / "inside");
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::error_code ec;
        for (const char* s : {"-wal", "-shm"}) fs::remove(file.string() + s, ec);
        d.apply();
        auto [rc, log] = start();
        EXPECT_EQ(rc, 0) << log;
        EXPECT_NE(log.find("Warning: the registry file was damaged"), std::string::npos) << log;
        EXPECT_NE(log.find("default values written"), std::string::npos) << log;
        EXPECT_NE(log.find("radio opened"), std::string::npos) << log;
    }
    // And the start after it keeps what the last one made.
    auto [again, log] = start();
    EXPECT_EQ(again, 0) << log;
    EXPECT_NE(log.find("registry: kept"), std::string::npos) << log;
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(fs::exists(file.string() + ".damaged-" + std::to_string(n))) << n;
}

// A person sees the radio in each language and region: the launcher writes them (and the
// language's code page) where the unit's programs read them, and they stay for the next
// start.
TEST_F(Launch, TheLanguageAndTheRegionAreWrittenWhereTheProgramsReadThem) {
    auto read = [](const char16_t* key, const char16_t* name) {
        HKEY k = nullptr;
        DWORD v = 0xFFFFFFFF, size = sizeof v, type = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, 0, &k) != ERROR_SUCCESS) return v;
        RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return v;
    };
    constexpr const char16_t* kSystemInfo = u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo";
    constexpr const char16_t* kFactoryInfo = u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo";
    const struct {
        const char* lang;
        DWORD locale;
        DWORD codePage;  // legacy tags and captions of the language read right
        const char* region;
    } cases[] = {{"ru", 1049, 1251, "5"},
                 {"es", 3082, 1252, "0"},
                 {"ko", 1042, 949, "4"},
                 {"en", 1033, 1252, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Launcher l({"--shot", shot_path(), "--after", "0", "--lang", c.lang, "--region", c.region});
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_EQ(read(kSystemInfo, u"Sys_Display_GUI_Lang"), c.locale);
        EXPECT_EQ(read(kFactoryInfo, u"CodePage"), c.codePage);
        EXPECT_EQ(read(kFactoryInfo, u"Radio"), static_cast<DWORD>(std::atoi(c.region)));
    }
    Launcher again({"--shot", shot_path(), "--after", "0"});
    EXPECT_EQ(again.wait(), 0) << again.log();
    EXPECT_EQ(read(kSystemInfo, u"Sys_Display_GUI_Lang"), 1033u);
}

TEST_F(Launch, StoppingTheLauncherStopsEveryProgramItStarted) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Launcher l({"--headless"});
        ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
        ::kill(l.pid(), sig);
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_TRUE(nothing_left()) << l.log();
    }
}

// A normal start and stop say only what matters: no program's end is news when the stop
// brought it (a program that keeps nothing ends at the stop's SIGTERM), the screenshot's
// helper is not the unit's, and a Ctrl+C while an application opens is no error of it.
TEST_F(Launch, ANormalStartAndStopSayNothingToWonderAbout) {
    {
        Launcher l({"--headless", "--shot", shot_path(), "--after", "0"});
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_EQ(l.log().find(" ended ("), std::string::npos) << l.log();
        EXPECT_EQ(l.log().find("unitctl"), std::string::npos) << l.log();
        EXPECT_NE(l.log().find("the unit stopped"), std::string::npos) << l.log();
    }
    {
        Launcher l({"--headless", "--app", "radio"});
        ASSERT_TRUE(l.line_with("started linkprep")) << l.log();
        ::kill(l.pid(), SIGINT);  // while the radio opens
        EXPECT_EQ(l.wait(), 0) << l.log();
        const size_t stop = l.log().find("stopping the unit");
        ASSERT_NE(stop, std::string::npos) << l.log();
        const std::string after = l.log().substr(stop);
        EXPECT_EQ(after.find("ERROR"), std::string::npos) << l.log();
        EXPECT_EQ(after.find("the unit runs"), std::string::npos) << l.log();
    }
    EXPECT_TRUE(nothing_left());
}

// A stop sent while the launcher is still starting is kept for it: the launcher ends at
// once, starting nothing, where it used to start the whole unit (or lose the signal).
TEST_F(Launch, AStopSentBeforeTheLauncherIsReadyEndsItWithoutStartingTheUnit) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Launcher l({"--headless"}, {}, sig);
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_NE(l.log().find("before it started"), std::string::npos) << l.log();
        EXPECT_EQ(l.log().find("started "), std::string::npos) << l.log();
        EXPECT_TRUE(nothing_left()) << l.log();
    }
}

TEST_F(Launch, TheUnitEndsWhenItsScreenEnds) {
    Launcher l({"--headless"});
    pid_t screen = l.started("unit-screen");
    ASSERT_GT(screen, 0) << l.log();
    ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
    ::kill(screen, SIGKILL);  // as when its window is closed, only harder
    EXPECT_EQ(l.wait(), 0) << l.log();
    EXPECT_TRUE(nothing_left()) << l.log();
}

// The whole simulated unit: the hardware before the applications' shell, each program
// logging in the runtime folder, and the program table for what the shell starts.
TEST_F(Launch, TheWholeUnitStartsInOrderAndStopsWithNothingLeft) {
    Launcher l({"--headless"});
    auto runtime_line = l.line_with("runtime folder: ");
    ASSERT_TRUE(runtime_line) << l.log();
    const std::string runtime = runtime_line->substr(runtime_line->find("runtime folder: ") + 16);
    std::vector<pid_t> pids;
    for (const char* name : {"unit-screen", "unit-devices", "popupscreen", "intmgr", "mainmenu"}) {
        pids.push_back(l.started(name));  // in this order: the log is read forwards
        EXPECT_GT(pids.back(), 0) << name << "\n" << l.log();
    }
    ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
    // Each program's own lines are in its log there, not on the terminal.
    std::ifstream devices_log(runtime + "/unit-devices.log");
    std::string devices{std::istreambuf_iterator<char>(devices_log), {}};
    EXPECT_NE(devices.find("[unit-devices] serving"), std::string::npos) << devices;
    EXPECT_EQ(l.log().find("[unit-devices] serving"), std::string::npos) << l.log();
    EXPECT_TRUE(std::filesystem::exists(runtime + "/unit-devices.sock")) << l.log();
    EXPECT_TRUE(std::filesystem::exists(runtime + "/unit-devices.jsonl")) << l.log();
    // The radio is listed once it is built; until then the table says so in the log.
    std::ifstream table(runtime + "/programs.txt");
    std::string text{std::istreambuf_iterator<char>(table), {}};
    EXPECT_NE(text.find("# CE path = host program"), std::string::npos);
    const bool radio_listed = text.find("\\ZAL\\System\\Radio.exe = ") != std::string::npos;
    const bool radio_missing =
        l.log().find("not in the program table (not built): \\ZAL\\System\\Radio.exe") !=
        std::string::npos;
    EXPECT_NE(radio_listed, radio_missing) << text << l.log();
    const bool player_listed = text.find("\\ZAL\\System\\Clipdeck.exe = ") != std::string::npos;
    const bool player_missing =
        l.log().find("not in the program table (not built): \\ZAL\\System\\Clipdeck.exe") !=
        std::string::npos;
    EXPECT_NE(player_listed, player_missing) << text << l.log();

    ::kill(l.pid(), SIGTERM);
    EXPECT_EQ(l.wait(), 0) << l.log();
    EXPECT_TRUE(nothing_left()) << l.log();
    for (pid_t p : pids) EXPECT_NE(::kill(p, 0), 0) << p;
}

TEST_F(Launch, AKilledLauncherTakesItsProgramsAlong) {
    Launcher l({"--headless"});
    ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
    ::kill(l.pid(), SIGKILL);
    l.wait();
    // Its programs end on their own; they come to this process to be reaped. (The wait only
    // guards against a hang: how soon they end depends on the machine.)
    for (int i = 0; i < 4500 && !nothing_left(); ++i) {
        int st = 0;
        while (::waitpid(-1, &st, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(nothing_left());
}

// With no variables set the launcher places the unit where every tool looks
// ($XDG_RUNTIME_DIR/headunit), and a second launcher there is refused with how to reach it.
TEST_F(Launch, TheToolsFindAUnitWithNoVariablesSetAndASecondUnitThereIsRefused) {
    const std::filesystem::path home = ce::runtime::root_dir() / "home";
    const std::filesystem::path xdg = home / "run";
    std::filesystem::create_directories(xdg);
    const std::vector<std::string> env{"HEADUNIT_RUNTIME", "HEADUNIT_ROOT", "HOME=" + home.string(),
                                       "XDG_RUNTIME_DIR=" + xdg.string()};
    Launcher l({"--headless"}, env);
    auto where = l.line_with("runtime folder: ");
    ASSERT_TRUE(where) << l.log();
    EXPECT_NE(where->find((xdg / "headunit").string()), std::string::npos) << *where;
    // The hint names the tool as it runs from here: unitctl is on no PATH.
    auto hint = l.line_with("the unit runs headless: ");
    ASSERT_TRUE(hint) << l.log();
    const size_t from = hint->find("headless: ") + 10, to = hint->find(" shot FILE.png");
    ASSERT_NE(to, std::string::npos) << *hint;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::canonical(hint->substr(from, to - from), ec),
              std::filesystem::canonical(UNITCTL_EXE))
        << *hint;

    // The main menu's window comes a moment after the launcher's line.
    const std::string out = (home / "windows.txt").string();
    std::string cmd = "env -u HEADUNIT_RUNTIME -u HEADUNIT_ROOT HOME='" + home.string() +
                      "' XDG_RUNTIME_DIR='" + xdg.string() + "' " UNITCTL_EXE " windows >'" + out +
                      "' 2>&1";
    std::string windows;
    for (int i = 0; i < 500 && windows.find("ZAL_MAINMENU") == std::string::npos; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(out);
        windows.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(windows.find("ZAL_MAINMENU"), std::string::npos) << windows;

    {
        Launcher second({"--headless"}, env);
        EXPECT_EQ(second.wait(), 1) << second.log();
        EXPECT_NE(second.log().find("a unit already runs in " + (xdg / "headunit").string()),
                  std::string::npos)
            << second.log();
        EXPECT_NE(second.log().find("unitctl windows"), std::string::npos) << second.log();
    }
    ::kill(l.pid(), SIGTERM);
    EXPECT_EQ(l.wait(), 0) << l.log();
    EXPECT_TRUE(nothing_left()) << l.log();
}

TEST_F(Launch, ABadStationsFileStopsTheLauncherWithItsLine) {
    const std::string table = (ce::runtime::root_dir() / "bad.stations").string();
    std::ofstream(table) << "fm 8930 fs 200 quality 96 stereo\n"
                         << "    pi D3F1\n"
                         << "    ps \"FAR TOO LONG\"\n";
    Launcher l({"--headless", "--stations", table});
    EXPECT_EQ(l.wait(), 2) << l.log();
    EXPECT_NE(l.log().find("bad.stations:3:"), std::string::npos) << l.log();
    EXPECT_TRUE(nothing_left());
}

// With no display the screen goes headless by itself, and the launcher says so as when it
// was asked to, with how to see the screen.
TEST_F(Launch, AUnitWithoutADisplayRunsHeadlessAndSaysHowToSeeIt) {
    Launcher l({}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "HEADUNIT_DISPLAY"});
    auto line = l.line_with("the unit runs");
    ASSERT_TRUE(line) << l.log();
    EXPECT_NE(line->find("the unit runs headless: "), std::string::npos) << *line;
    EXPECT_NE(line->find("unitctl shot FILE.png"), std::string::npos) << *line;
    ::kill(l.pid(), SIGTERM);
    EXPECT_EQ(l.wait(), 0) << l.log();
}

// USB 1 is a link to the stick's folder: --media DIR, else the build's own stick; a link of
// an earlier run is replaced, a folder of the unit's own is kept, and no folder linked to is
// touched.
TEST_F(Launch, TheStickInUsb1IsTheMediaFolderAndTheUnitsOwnFolderIsKept) {
    namespace fs = std::filesystem;
    const fs::path usb1 = ce::runtime::root_dir() / "MUL_USB";
    const fs::path mine = fs::path(shot_path()).parent_path() / "my-stick";
    fs::create_directories(mine / "Music");
    std::ofstream(mine / "Music" / "a.mp3") << "x";
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"--headless", "--shot", shot_path(), "--after", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        Launcher l(args);
        EXPECT_EQ(l.wait(), 0) << l.log();
        return l.log();
    };
    std::string log = run({"--media", mine.string()});
    EXPECT_EQ(fs::read_symlink(usb1), mine) << log;
    log = run({});
    EXPECT_EQ(fs::read_symlink(usb1), fs::path(UNIT_LAUNCH_MEDIA)) << log;
    EXPECT_TRUE(fs::exists(mine / "Music" / "a.mp3"));
    // The build's stick: music in folders and a video with its subtitles.
    EXPECT_TRUE(fs::exists(fs::path(UNIT_LAUNCH_MEDIA) / "Video" / "Pattern.srt"));

    fs::remove(usb1);
    fs::create_directories(usb1 / "Own");
    log = run({"--media", mine.string()});
    EXPECT_TRUE(fs::is_directory(usb1 / "Own")) << log;
    EXPECT_FALSE(fs::is_symlink(usb1));
    // A fresh file system goes at the end, its link with it, the stick's folder not.
    Launcher fresh(
        {"--fresh", "--headless", "--shot", shot_path(), "--after", "0", "--media", mine.string()});
    EXPECT_EQ(fresh.wait(), 0) << fresh.log();
    EXPECT_TRUE(fs::exists(mine / "Music" / "a.mp3"));
    EXPECT_TRUE(nothing_left());
}

// A file's text with the zero bytes of its UTF-16LE taken out (the updater's logs are ASCII).
std::string narrow_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string out;
    for (char c : std::string(std::istreambuf_iterator<char>(in), {}))
        if (c) out += c;
    return out;
}

// The updater's log once its job has ended (it says so); the minute guards a hang.
std::string updater_result(const std::filesystem::path& log) {
    std::string said;
    for (int i = 0; i < 1200 && said.find("the result stays until Exit") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        said.assign(std::istreambuf_iterator<char>(in), {});
    }
    return said;
}

// --tool sysrefresh runs the build's sample card from the unit's SD card; the result stays
// until Exit, whose reboot request stops the unit and starts it again, without the tool, on
// the same file system, which keeps what the update installed.
TEST_F(Launch, TheUpdaterRunsTheSampleCardAndItsExitRebootsTheUnit) {
    namespace fs = std::filesystem;
    const fs::path app = ce::runtime::root_dir() / "SDMMC Card" / "RareziVed" / "APP";
    const fs::path installed = ce::runtime::root_dir() / "NAND Flash" / "Update Sample";
    const fs::path log = ce::runtime::runtime_dir() / "sysrefresh.log";
    struct Case {
        const char* card;
        const char* result;
        const char* crc_log;
    } cases[] = {
        {"good", "Copy and verifying finished.(Success)", ""},
        {"bad", "CRC Error occurred.(Failure)(Error : 1 files)",
         "\\NAND Flash\\Update Sample\\bin\\sample.dat file failed in CRC comparing\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        fs::remove(log);  // the last case's
        Launcher l({"--headless", "--tool", "sysrefresh", "--update-card", c.card});
        ASSERT_TRUE(l.line_with("SD card: the " + std::string(c.card) + " update card")) << l.log();
        ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
        const std::string said = updater_result(log);
        ASSERT_NE(said.find("the result stays until Exit"), std::string::npos) << said;
        EXPECT_NE(said.find(c.result), std::string::npos) << said;
        EXPECT_EQ(narrow_text(app / "CRCLOG.TXT"), c.crc_log);
        EXPECT_TRUE(fs::exists(installed / "bin" / "sample.dat"));

        const std::string tap = "HEADUNIT_RUNTIME='" + ce::runtime::runtime_dir().string() +
                                "' " UNITCTL_EXE " tap 400 383 >/dev/null 2>&1";
        ASSERT_EQ(std::system(tap.c_str()), 0);
        ASSERT_TRUE(l.line_with("reboot requested")) << l.log();
        auto again = l.line_with("a new start on the same file system");
        ASSERT_TRUE(again) << l.log();
        EXPECT_NE(again->find(ce::runtime::root_dir().string()), std::string::npos) << *again;
        ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
        const size_t restart = l.log().find("a new start on the same file system");
        EXPECT_EQ(l.log().find("started sysrefresh", restart), std::string::npos) << l.log();
        EXPECT_TRUE(fs::exists(installed / "readme.txt"));
        ::kill(l.pid(), SIGINT);
        EXPECT_EQ(l.wait(), 0) << l.log();
    }
    EXPECT_TRUE(nothing_left());
}

// --card DIR is the SD card of its run on a file system used before: the unit's own card
// (here holding the bad sample card a run left) is set aside for it, and is back after it.
TEST_F(Launch, TheCardGivenIsTheSdCardOfItsRunOnAFileSystemUsedBefore) {
    namespace fs = std::filesystem;
    const fs::path log = ce::runtime::runtime_dir() / "sysrefresh.log";
    const fs::path own = ce::runtime::root_dir() / "SDMMC Card";
    {
        Launcher l({"--headless", "--tool", "sysrefresh", "--update-card", "bad"});
        ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
        EXPECT_NE(updater_result(log).find("CRC Error occurred"), std::string::npos);
        ::kill(l.pid(), SIGINT);
        EXPECT_EQ(l.wait(), 0) << l.log();
    }
    // A card of the person's own: the good sample card's folder, copied.
    const fs::path mine = fs::path(shot_path()).parent_path() / "my card";
    fs::copy(fs::path(UNIT_LAUNCH_CARDS) / "good", mine, fs::copy_options::recursive);
    fs::remove(log);
    {
        Launcher l({"--headless", "--tool", "sysrefresh", "--card", mine.string()});
        ASSERT_TRUE(l.line_with("SD card: " + mine.string())) << l.log();
        ASSERT_TRUE(l.line_with("the unit runs headless")) << l.log();
        const std::string said = updater_result(log);
        EXPECT_NE(said.find("Copy and verifying finished.(Success)"), std::string::npos) << said;
        EXPECT_EQ(said.find("CRC Error"), std::string::npos) << said;
        // The job's logs are written beside it, on the card given.
        EXPECT_TRUE(fs::exists(mine / "RareziVed" / "APP" / "COPYLOG.TXT"));
        ::kill(l.pid(), SIGINT);
        EXPECT_EQ(l.wait(), 0) << l.log();
    }
    // The unit's own card is in its slot again, as the earlier run left it.
    EXPECT_FALSE(fs::is_symlink(own));
    EXPECT_NE(narrow_text(own / "RareziVed" / "APP" / "CRCLOG.TXT").find("failed in CRC"),
              std::string::npos);
    {
        Launcher l({"--headless", "--shot", shot_path(), "--after", "0"});
        EXPECT_EQ(l.wait(), 0) << l.log();
        EXPECT_NE(l.log().find("SD card: the unit's own folder " + own.string()), std::string::npos)
            << l.log();
    }
    EXPECT_TRUE(nothing_left());
}

TEST_F(Launch, ContradictoryOptionsAreRefused) {
    const std::string nmea = (ce::runtime::root_dir() / "drive.log").string();
    std::ofstream(nmea) << "$GPRMC,140500.00,A,3723.2475,N,12158.3416,W,0.5,54.7,170326,,*1D\n";
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--fresh", "--root", "/tmp"},
             {"--after", "2"},
             {"--shot", "x.png", "--after", "-1"},
             {"--app", "tetris"},
             {"--app", "radio", "--without", "mainmenu"},
             {"--without", "unit-screen"},
             {"--stations", "/no/such.stations"},
             {"--lang", "de"},
             {"--region", "8"},
             {"--media", "/no/such/folder"},
             {"--card", "/no/such/folder"},
             {"--tool", "tetris"},
             {"--gps-log", "/no/such.log"},
             {"--gps-log", nmea, "--without", "unit-devices"},
             {"--shot"},
             {"--update-card", "good"},
             {"--swc", "/no/such.swc"},
             {"--swc", "/etc/passwd"},
             {"--tool", "sysrefresh", "--update-card", "odd"},
             {"--tool", "sysrefresh", "--update-card", "bad", "--card", "/tmp"},
             {"--bogus"}}) {
        Launcher l(args);
        EXPECT_EQ(l.wait(), 2) << args[0] << " " << args.back();
    }
    EXPECT_TRUE(nothing_left());
}

// A GPS log that holds no NMEA sentence is refused at the door with the reason, as a bad
// --swc table is, where the simulated hardware used to fail to start and the unit ran on
// without its tuner, phone and GPS.
TEST_F(Launch, AGpsLogWithoutSentencesIsRefusedWithTheReason) {
    const auto dir = ce::runtime::root_dir();
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty.log", ""},
        {"noise.log", noise},
        {"text.log", "root:x:0:0:root:/root:/bin/bash\nnothing here\n"},
        {"dollars.log", "$hello\n$GPRMC\n"},
        {"wrong-sum.log", "$GPRMC,140500.00,A,3723.2475,N,12158.3416,W,0.5,54.7,170326,,*1E\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.text;
        Launcher l({"--shot", shot_path(), "--after", "0", "--tool", "fixreader", "--gps-log",
                    (dir / c.name).string()});
        EXPECT_EQ(l.wait(), 2) << l.log();
        EXPECT_NE(l.log().find("--gps-log: " + (dir / c.name).string() + " holds no NMEA sentence"),
                  std::string::npos)
            << l.log();
    }
    EXPECT_TRUE(nothing_left());
}

// `./headunit COMMAND --help` answers from the sources alone: on a fresh clone (no build
// folder, no build tools on the PATH) it builds nothing, and the launcher's and the
// exerciser's usage are the programs' own.
TEST_F(Launch, EveryCommandsHelpAnswersWithoutABuild) {
    namespace fs = std::filesystem;
    const fs::path clone = ce::runtime::root_dir() / "clone";
    const fs::path source = HU_SOURCE_DIR;
    for (const char* f : {"headunit", "scripts/debian-packages", "unit/launch/usage.txt",
                          "unit/exercise/usage.txt"}) {
        fs::create_directories((clone / f).parent_path());
        fs::copy_file(source / f, clone / f);
    }
    // The commands the script may use to answer; cmake, ninja, apt and dpkg are not there.
    const fs::path bin = ce::runtime::root_dir() / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"cat", "dirname"}) {
        for (const char* dir : {"/usr/bin", "/bin"})
            if (fs::exists(fs::path(dir) / tool)) {
                fs::create_symlink(fs::path(dir) / tool, bin / tool);
                break;
            }
    }
    auto output_of = [&](const std::string& command, int* status) {
        const fs::path out = ce::runtime::root_dir() / "help.txt";
        *status = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        const char* command;
        const char* program;  // whose --help it must print; null: the script's own usage
    } cases[] = {
        {"run", UNIT_LAUNCH_EXE}, {"exercise", UNIT_EXERCISE_EXE},
        {"setup", nullptr},       {"build", nullptr},
        {"test", nullptr},        {"fuzz", nullptr},
        {"format", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        int status = 0;
        const std::string help =
            output_of("env PATH='" + bin.string() + "' /bin/bash '" +
                          (clone / "headunit").string() + "' " + c.command + " --help",
                      &status);
        EXPECT_EQ(status, 0) << help;
        EXPECT_FALSE(fs::exists(clone / "build")) << help;
        if (c.program) {
            int own = 0;
            EXPECT_EQ(help, output_of(std::string(c.program) + " --help", &own));
        } else {
            EXPECT_EQ(help.rfind("usage: ./headunit COMMAND", 0), 0u) << help;
        }
    }
}

}  // namespace
