// The radio in a whole simulated unit: unit-launch starts the window server, the simulated
// tuner and RDS driver, the popup screen, the interface manager and the main menu, and the
// main menu opens the radio. The test then touches the screen, posts the unit's messages
// and reads what reaches the other programs (their message logs) and what the screen shows.
// Each test has a unit of its own: a fresh file system from the test main, registry seeded
// by the launcher (RDS switched on), and a runtime folder that this process joins.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "ControlChannel.h"
#include "RdsSpyLog.h"
#include "ce/gdi_golden.h"
#include "ce/gdi_image.h"
#include "ce/kernel.h"
#include "ce/runtime.h"
#include "ce/storage_path.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "unit_processes.h"
#include "system/UnitProtocol.h"

namespace fs = std::filesystem;
using ce::ui::control::Touch;
using launchtest::children;
using launchtest::crop;
using launchtest::until;
using standin::test::fields_are;
using standin::test::json_field;
using standin::test::read_lines;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char16_t* kRadioProgram = u"\\ZAL\\System\\Radio.exe";
constexpr const char16_t* kRadioDb = u"\\NAND Flash\\Radio.DB";

// Where the main screen shows the station name, or the frequency while it has none.
constexpr RECT kNameArea{220, 152, 500, 222};
// Where it shows "EON" while an announcement of another network is followed.
constexpr RECT kEonArea{323, 80, 368, 120};
// Touch points on the main screen: the seek-up button and the six preset buttons.
constexpr POINT kSeekUp{725, 187};
POINT preset_point(int n) {  // n = 1..6
    return {1 + 133 * (n - 1) + 60, 411};
}

Fields in(const char* msg, long wparam, long lparam) {
    return {{"dir", "in"},
            {"msg", msg},
            {"wParam", std::to_string(wparam)},
            {"lParam", std::to_string(lparam)}};
}

std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// "\NAND Flash\Rds.cfg" as the RDS library writes it: its defaults for `type` (32 is what
// the radio's library chooses on this unit: AF and regional on, TA off), changed by `edit`.
void write_rds_config(DWORD type, const std::function<void(T_RDS_CFG_FILE&)>& edit = {}) {
    CConfig config;
    config.SetType(type);
    config.SetDefault();
    if (edit) edit(config.File());
    config.File().byCheck = 0;
    datacast::CfgImage image = datacast::EncodeCfg(config.File());
    BYTE check = 0;
    for (BYTE b : image) check ^= b;
    image[40] = check;
    const fs::path file = ce::runtime::root_dir() / "NAND Flash" / "Rds.cfg";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

std::optional<std::vector<uint8_t>> read_unit_file(std::u16string_view ce_path) {
    auto host = ce::storage::resolve_path(ce_path);
    if (!host || !host->exists) return std::nullopt;
    std::ifstream in(host->path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

fs::path station_table(const char* name) {
    return fs::path(UNIT_STATIONS_DIR) / name;
}

fs::path golden(const std::string& name) {
    return fs::path(UNIT_LAUNCH_GOLDEN_DIR) / (name + ".png");
}

class RadioUnit : public ::testing::Test {
protected:
    // What the launcher starts, and whatever they start, comes back to this process when
    // its parent ends: nothing escapes the check at the end.
    void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void TearDown() override {
        if (HasFailure()) Dump();
        if (radio_.hProcess) {
            if (WaitForSingleObject(radio_.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(radio_.hProcess, 1);
            CloseHandle(radio_.hProcess);
            CloseHandle(radio_.hThread);
        }
        if (launcher_ > 0) {
            ::kill(launcher_, SIGTERM);
            EXPECT_EQ(WaitLauncher(), 0) << "the launcher did not end cleanly";
        }
        // The launcher stopped what the main menu started, too.
        std::vector<pid_t> left = children();
        EXPECT_TRUE(left.empty()) << left.size() << " processes left behind";
        for (pid_t p : left) ::kill(p, SIGKILL);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Starts unit-launch --headless with `args` and waits until the unit runs (with --app,
    // until the application has reported itself active); then joins its window server.
    void StartUnit(std::vector<std::string> args) {
        launch_log_ = standin::test::scratch("launch.log");
        args.insert(args.begin(), "--headless");
        launcher_ = Spawn(args);
        ASSERT_GT(launcher_, 0);
        ASSERT_TRUE(until([&] { return LauncherSaid("the unit runs headless") || !LauncherRuns(); },
                          std::chrono::milliseconds(50)))
            << "the unit did not come up";
        ASSERT_TRUE(LauncherSaid("the unit runs headless")) << "the launcher ended";
        const std::string runtime = LauncherLine("runtime folder: ").substr(16);
        runtime_ = runtime;
        // Nothing of this process has used a runtime folder yet: it takes the unit's.
        setenv("HEADUNIT_RUNTIME", runtime.c_str(), 1);
        setenv("HEADUNIT_PROGRAMS", (runtime_ / "programs.txt").c_str(), 1);
        ASSERT_EQ(ce::runtime::runtime_dir(), fs::weakly_canonical(runtime_));
    }

    pid_t Spawn(const std::vector<std::string>& args) {
        return launchtest::spawn_logged(UNIT_LAUNCH_EXE, args, launch_log_);
    }
    bool LauncherRuns() {
        int st = 0;
        if (launcher_ <= 0) return false;
        if (::waitpid(launcher_, &st, WNOHANG) != launcher_) return true;
        launcher_status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        launcher_ = -1;
        return false;
    }
    int WaitLauncher() {
        until([&] { return !LauncherRuns(); }, std::chrono::milliseconds(20));
        if (LauncherRuns()) {
            ::kill(launcher_, SIGKILL);
            ::waitpid(launcher_, nullptr, 0);
            launcher_ = -1;
            return -1;
        }
        return launcher_status_;
    }
    std::string LauncherLine(const std::string& what) {
        for (const auto& l : read_lines(launch_log_))
            if (l.find(what) != std::string::npos) return l.substr(l.find(what));
        return {};
    }
    bool LauncherSaid(const std::string& what) { return !LauncherLine(what).empty(); }

    void Dump() {
        std::printf("---- unit log ----\n");
        for (const auto& l : read_lines(launch_log_)) std::printf("%s\n", l.c_str());
        for (const char* program : {"mainmenu", "intmgr"}) {
            std::printf("---- %s.jsonl ----\n", program);
            for (const auto& l : read_lines(Log(program))) std::printf("%s\n", l.c_str());
        }
        for (const char* program : {"radio", "mainmenu", "unit-devices"}) {
            std::printf("---- %s.log ----\n", program);
            for (const auto& l : read_lines(runtime_ / (std::string(program) + ".log")))
                std::printf("%s\n", l.c_str());
        }
    }

    fs::path Log(const char* program) const { return runtime_ / (std::string(program) + ".jsonl"); }
    size_t LineCount(const fs::path& log) const { return read_lines(log).size(); }
    // Index of the first line from `from` on with all `fields`, waiting for it.
    std::optional<size_t> WaitLine(const fs::path& log, const Fields& fields, size_t from = 0) {
        auto match = fields_are(fields);
        std::optional<size_t> at;
        until([&] {
            auto lines = read_lines(log);
            for (size_t i = from; i < lines.size(); ++i)
                if (match(lines[i])) {
                    at = i;
                    return true;
                }
            return false;
        });
        return at;
    }
    size_t CountLines(const fs::path& log, const Fields& fields, size_t from, size_t to) {
        auto match = fields_are(fields);
        auto lines = read_lines(log);
        size_t n = 0;
        for (size_t i = from; i < std::min(to, lines.size()); ++i) n += match(lines[i]) ? 1 : 0;
        return n;
    }
    // The texts the popup screen received from line `from` on, without their padding.
    std::vector<std::string> Popups(size_t from = 0) {
        std::vector<std::string> out;
        auto lines = read_lines(Log("popupscreen"));
        for (size_t i = from; i < lines.size(); ++i)
            if (json_field(lines[i], "msg") == "WM_COPYDATA")
                out.push_back(trimmed(json_field(lines[i], "text").value_or("")));
        return out;
    }
    bool WaitPopup(const std::string& text, size_t from = 0) {
        return until([&] {
            auto p = Popups(from);
            return std::find(p.begin(), p.end(), text) != p.end();
        });
    }

    // True once no frequency has been shown for a second: nothing seeks any more.
    bool PopupsStop() {
        size_t seen = Popups().size();
        auto quiet_since = std::chrono::steady_clock::now();
        return until(
            [&] {
                const size_t now = Popups().size();
                if (now != seen) {
                    seen = now;
                    quiet_since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(1);
            },
            std::chrono::milliseconds(50));
    }

    std::string Menu(const std::string& command) {
        standin::ControlClient menu(runtime_ / "mainmenu.control");
        return menu.ask(command).value_or("no answer");
    }

    ce::gdi::Image Screen(const RECT& area) {
        const fs::path file = standin::test::scratch("screen.png");
        std::optional<ce::gdi::Image> shot;
        if (ce::ui::control::shot(file)) shot = ce::gdi::read_png(file);
        if (!shot || shot->width != 800 || shot->height != 480) {
            ADD_FAILURE() << "no screenshot";
            return {};
        }
        return crop(*shot, area);
    }
    // The station-name area, or nothing while the popup screen covers it. The popup screen
    // shows each new frequency over it for a few seconds: it is sent away first.
    std::optional<ce::gdi::Image> NameArea(const RECT& where = kNameArea) {
        HWND popup = FindWindowW(nullptr, ZAL_POPUPSCREEN);
        auto covered = [&] { return popup && IsWindowVisible(popup); };
        if (covered()) standin::ControlClient(runtime_ / "popupscreen.control").ask("hide");
        if (covered()) return std::nullopt;
        ce::gdi::Image area = Screen(where);
        if (covered()) return std::nullopt;
        return area;
    }
    // Waits until the station-name area shows what the golden picture `name` holds.
    bool ExpectNameArea(const std::string& name, const RECT& where = kNameArea) {
        if (const char* u = std::getenv("HEADUNIT_UPDATE_GOLDEN"); u && std::string(u) == "1")
            std::this_thread::sleep_for(std::chrono::seconds(8));  // let the name settle
        std::optional<std::string> problem = "the popup screen covers it";
        until(
            [&] {
                auto area = NameArea(where);
                return area && !(problem = ce::gdi::compare_golden(golden(name), *area, 48));
            },
            std::chrono::milliseconds(250));
        EXPECT_FALSE(problem) << name << ": " << *problem;
        return !problem;
    }

    void Tap(POINT p) { EXPECT_NE(ce::ui::control::tap(p.x, p.y), nullptr) << p.x << "," << p.y; }
    HWND Radio() { return FindWindowW(nullptr, ZAL_RADIO); }

    fs::path launch_log_;
    fs::path runtime_;
    pid_t launcher_ = -1;
    int launcher_status_ = -1;
    PROCESS_INFORMATION radio_{};
};

TEST_F(RadioUnit, TheLauncherOpensTheRadioForAScreenshotAndStopsEverythingAfterwards) {
    launch_log_ = standin::test::scratch("launch.log");
    const fs::path file = standin::test::scratch("radio.png");
    launcher_ = Spawn({"--headless", "--app", "radio", "--shot", file.string(), "--after", "1"});
    EXPECT_EQ(WaitLauncher(), 0);
    EXPECT_TRUE(LauncherSaid("radio opened"));
    EXPECT_TRUE(children().empty()) << "the radio the main menu started is still there";
    auto shot = ce::gdi::read_png(file);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 800);
    ASSERT_EQ(shot->height, 480);
    // The radio's main screen on a fresh unit: 87.50 MHz.
    auto problem = ce::gdi::compare_golden(golden("name-area-87.50"), crop(*shot, kNameArea), 48);
    EXPECT_FALSE(problem) << *problem;
}

// Killed outright, the launcher cannot stop the unit in order; every process of the unit
// still ends with it: the radio the main menu started too, even one stopped where it stands,
// which can neither see its window server go nor take a SIGTERM. (How soon depends on the
// machine; the wait only guards against a hang.)
TEST_F(RadioUnit, AKilledLauncherTakesTheWholeUnitAlong) {
    StartUnit({"--app", "radio"});
    ASSERT_TRUE(until([&] { return Radio() != nullptr; })) << "the radio did not open";
    DWORD radio = 0;
    GetWindowThreadProcessId(Radio(), &radio);
    ASSERT_NE(radio, 0u);
    ::kill(static_cast<pid_t>(radio), SIGSTOP);
    ::kill(launcher_, SIGKILL);
    ::waitpid(launcher_, nullptr, 0);
    launcher_ = -1;
    std::vector<pid_t> left;
    EXPECT_TRUE(until([&] {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        left = children();
        return left.empty();
    })) << left.size()
        << " processes of the unit still run";
}

TEST_F(RadioUnit, APresetTapRetunesWithReportsAndAHeldPresetStoresTheFrequency) {
    StartUnit({"--app", "radio"});
    const fs::path menu = Log("mainmenu");
    // A fresh unit plays 87.50 MHz with the region's presets: preset 2 holds 90.10 MHz.
    size_t from = LineCount(menu), popups = Popups().size();
    Tap(preset_point(2));
    auto touch = WaitLine(menu, in("UM_KEY_TOUCH_NOTIFY", 0, 0), from);
    auto before = WaitLine(menu, in("UM_TUNING_STATE", 1, 1), from);
    auto after = WaitLine(menu, in("UM_TUNING_STATE", 0, 1), from);
    ASSERT_TRUE(touch && before && after);
    EXPECT_LT(*touch, *before);
    EXPECT_LT(*before, *after);
    EXPECT_TRUE(WaitPopup("90.10", popups));

    // Held, preset 5 takes 90.10 MHz with a key notice of its own after two seconds; the
    // release then recalls nothing and gives no notice.
    from = LineCount(menu);
    ASSERT_NE(ce::ui::control::touch(Touch::Down, preset_point(5).x, preset_point(5).y), nullptr);
    auto held = WaitLine(menu, in("UM_KEY_TOUCH_NOTIFY", 0, 0), from);
    ce::ui::control::touch(Touch::Up, preset_point(5).x, preset_point(5).y);
    ASSERT_TRUE(held) << "no long press";
    popups = Popups().size();
    Tap(preset_point(1));
    auto back = WaitLine(menu, in("UM_TUNING_STATE", 0, 1), *held + 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(CountLines(menu, in("UM_KEY_TOUCH_NOTIFY", 0, 0), *held + 1, *back), 1u);
    EXPECT_EQ(CountLines(menu, in("UM_TUNING_STATE", 1, 1), *held + 1, *back), 1u);
    EXPECT_TRUE(WaitPopup("87.50", popups));

    from = LineCount(menu);
    popups = Popups().size();
    Tap(preset_point(5));
    EXPECT_TRUE(WaitLine(menu, in("UM_TUNING_STATE", 1, 1), from));
    EXPECT_TRUE(WaitLine(menu, in("UM_TUNING_STATE", 0, 1), from));
    EXPECT_TRUE(WaitPopup("90.10", popups)) << "preset 5 did not keep 90.10 MHz";
}

// With the unit's own RDS switches (AF on), the seek keeps a station once its PI is read.
TEST_F(RadioUnit, SeekUpStopsOnTheNextStationAndShowsItsName) {
    StartUnit({"--app", "radio"});
    const size_t from = LineCount(Log("mainmenu"));
    Tap(kSeekUp);
    EXPECT_TRUE(WaitLine(Log("mainmenu"), in("UM_KEY_TOUCH_NOTIFY", 0, 0), from));
    // 89.30 MHz is the first station above 87.50 MHz in the default band: "RADIO 1".
    EXPECT_TRUE(WaitPopup("89.30"));
    if (!ExpectNameArea("name-area-RADIO-1")) return;
    // It stays there: the seek ended on the station.
    EXPECT_TRUE(PopupsStop()) << "the seek goes on";
    auto popups = Popups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back(), "89.30");
}

// A recorded broadcast whose station name holds still, and that name: the first such log of
// the folder in name order.
struct RecordedStation {
    std::string log;  // relative to the folder
    std::string ps;   // 8 characters
};

std::optional<RecordedStation> steady_recorded_station(const fs::path& dir) {
    std::vector<std::string> logs;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) &&
            (it->path().extension() == ".spy" || it->path().extension() == ".rds"))
            logs.push_back(it->path().lexically_relative(dir).string());
    std::sort(logs.begin(), logs.end());
    for (const auto& name : logs) {
        if (name.find('"') != std::string::npos || name.find('\\') != std::string::npos) continue;
        auto log = unit::rds::read_spy_log(dir / name);
        if (!log) continue;
        // The names the groups 0A and 0B spell, in the first minute of the broadcast.
        std::map<std::string, int> names;
        int first = -1;
        std::string ps(8, '\0');
        unsigned got = 0;
        const size_t minute = std::min<size_t>(log->groups.size(), 684);
        for (size_t i = 0; i < minute; ++i) {
            const auto& g = log->groups[i];
            if (g.type() != 0 || !g.received[1] || !g.received[3]) continue;
            const int seg = g.blocks[1] & 3;
            ps[2 * seg] = static_cast<char>(g.blocks[3] >> 8);
            ps[2 * seg + 1] = static_cast<char>(g.blocks[3] & 0xFF);
            got |= 1u << seg;
            if (got == 0xF) {
                ++names[ps];
                if (first < 0) first = static_cast<int>(i);
                got = 0;
            }
        }
        if (names.size() != 1 || first < 0 || first > 60 || names.begin()->second < 5) continue;
        const std::string& only = names.begin()->first;
        bool plain = std::all_of(only.begin(), only.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        });
        if (plain && trimmed(only).size() > 1) return RecordedStation{name, only};
    }
    return std::nullopt;
}

// The same with a recorded broadcast: its name on screen is the one it broadcasts, drawn as
// the radio draws that name from our own encoder on the next station.
TEST_F(RadioUnit, SeekUpShowsTheNameOfARecordedBroadcast) {
    const fs::path logs = unit::rds::recorded_logs_dir(ce::testing::testdata_dir());
    if (logs.empty()) GTEST_SKIP() << "no recorded broadcasts ($HEADUNIT_RDS_LOGS)";
    auto recorded = steady_recorded_station(logs);
    if (!recorded) GTEST_SKIP() << "no recorded broadcast with a steady station name in " << logs;
    const fs::path table = standin::test::scratch("recorded.stations");
    std::ofstream(table) << "fm 8930 fs 200 quality 96 stereo\n"
                         << "    log \"" << recorded->log << "\"\n"
                         << "fm 9570 fs 188 quality 88 stereo\n"
                         << "    pi D303\n"
                         << "    ps \"" << recorded->ps << "\"\n";
    std::printf("recorded broadcast: %s, \"%s\"\n", recorded->log.c_str(), recorded->ps.c_str());
    StartUnit({"--app", "radio", "--stations", table.string()});
    HWND radio = Radio();
    ASSERT_NE(radio, nullptr);

    // Everything the name area shows on the recorded station: its frequency, then its name.
    ASSERT_TRUE(PostMessageW(radio, UM_HW_KEY_SEEK, 1, 0));
    ASSERT_TRUE(WaitPopup("89.30"));
    std::vector<ce::gdi::Image> seen;
    std::optional<std::chrono::steady_clock::time_point> first, last_change;
    until(
        [&] {
            auto area = NameArea();
            const auto now = std::chrono::steady_clock::now();
            if (area && (seen.empty() || seen.back().pixels != area->pixels)) {
                seen.push_back(std::move(*area));
                if (!first) first = now;
                last_change = now;
            }
            // Both, and the name for a second; or only one of them shown for long.
            return (seen.size() >= 2 && now - *last_change > std::chrono::seconds(1)) ||
                   (first && now - *first > std::chrono::seconds(12));
        },
        std::chrono::milliseconds(200));
    ASSERT_FALSE(seen.empty()) << "the name area never showed";

    // The frequencies differ, so only the name can look the same on both stations.
    const size_t popups = Popups().size();
    ASSERT_TRUE(PostMessageW(radio, UM_HW_KEY_SEEK, 1, 0));
    ASSERT_TRUE(WaitPopup("95.70", popups));
    bool same = until(
        [&] {
            auto area = NameArea();
            return area && std::any_of(seen.begin(), seen.end(), [&](const ce::gdi::Image& s) {
                       return s.pixels == area->pixels;
                   });
        },
        std::chrono::milliseconds(200));
    EXPECT_TRUE(same) << "\"" << recorded->ps << "\" of " << recorded->log
                      << " never showed on the recorded station";
}

TEST_F(RadioUnit, SleepDuringASeekStopsTheSeekAndSavesBothMemories) {
    // No station the seek could stop on: it runs until something stops it.
    StartUnit({"--app", "radio", "--stations", station_table("quiet.stations").string()});
    ASSERT_FALSE(read_unit_file(kRadioDb));
    ASSERT_FALSE(read_unit_file(CConfig::kPath));
    ASSERT_TRUE(PostMessageW(Radio(), UM_HW_KEY_SEEK, 1, 0));
    ASSERT_TRUE(until([&] { return Popups().size() >= 5; })) << "no seek";

    const fs::path intmgr = Log("intmgr");
    const size_t from = LineCount(intmgr);
    EXPECT_EQ(Menu("sleep 1"), "ok 2");  // the radio and the phone, which runs hidden
    auto done = WaitLine(intmgr, in("ZAL_SYSTEM_PROC", 7, 0), from);
    ASSERT_TRUE(done) << "the radio did not report the unit free";

    auto db = read_unit_file(kRadioDb);
    ASSERT_TRUE(db) << "no Radio.DB";
    EXPECT_EQ(db->size(), 200u);
    uint8_t x = 0;
    for (uint8_t b : *db) x ^= b;
    EXPECT_EQ(x, 0) << "Radio.DB fails its check";
    auto cfg = read_unit_file(CConfig::kPath);
    ASSERT_TRUE(cfg) << "no Rds.cfg";
    EXPECT_TRUE(datacast::DecodeCfg(*cfg));

    // The seek worker has ended (what it asked to show before may still come).
    EXPECT_TRUE(PopupsStop()) << "the seek goes on";
    for (const auto& l : read_lines(runtime_ / "radio.log"))
        EXPECT_EQ(l.find("Can't kill the ThrdSeek"), std::string::npos) << l;
}

TEST_F(RadioUnit, ATrafficAnnouncementBeginsAndEndsAtTheMainMenu) {
    // Traffic announcements switched on, with a volume above the largest the unit takes.
    write_rds_config(32, [](T_RDS_CFG_FILE& f) {
        f.dwTaOn = 1;
        f.byTaVolume = 40;
    });
    // 87.50 MHz, where the radio starts, is a traffic programme announcing early on.
    StartUnit({"--app", "radio", "--stations", station_table("traffic.stations").string()});
    const fs::path menu = Log("mainmenu");
    auto begins = WaitLine(menu, {{"dir", "in"}, {"msg", "UM_RDS_EVENT"}, {"wParam", "1"}});
    ASSERT_TRUE(begins) << "no announcement";
    EXPECT_EQ(json_field(read_lines(menu)[*begins], "lParam"), "30");
    EXPECT_TRUE(WaitLine(menu, in("UM_RDS_EVENT", 0, 0), *begins + 1)) << "it did not end";
}

TEST_F(RadioUnit, AnAnnouncementOfAnotherNetworkIsFollowedAndShowsEon) {
    write_rds_config(32, [](T_RDS_CFG_FILE& f) {
        f.dwTaOn = 1;
        f.dwEonOn = 1;
    });
    // 89.30 MHz names its traffic network on 90.00 MHz, which announces soon after.
    StartUnit({"--app", "radio"});
    HWND radio = Radio();
    ASSERT_NE(radio, nullptr);
    PostMessageW(radio, UM_HW_KEY_SEEK, 1, 0);
    ASSERT_TRUE(WaitPopup("89.30"));
    const fs::path menu = Log("mainmenu");
    auto begins = WaitLine(menu, {{"dir", "in"}, {"msg", "UM_RDS_EVENT"}, {"wParam", "1"}});
    ASSERT_TRUE(begins) << "no announcement";
    ExpectNameArea("name-area-TRAFFIC");
    ExpectNameArea("eon-indicator", kEonArea);
    // When it ends the radio is back on 89.30 MHz without "EON".
    EXPECT_TRUE(WaitLine(menu, in("UM_RDS_EVENT", 0, 0), *begins + 1)) << "it did not end";
    ExpectNameArea("name-area-RADIO-1");
}

TEST_F(RadioUnit, PictureInPictureModesAreReportedBackAndTheNavigationModeHidesTheRadio) {
    StartUnit({"--app", "radio"});
    const fs::path menu = Log("mainmenu");
    HWND radio = Radio();
    ASSERT_NE(radio, nullptr);
    const struct {
        int mode;
        RECT place;
    } modes[] = {{1, {400, 0, 800, 480}}, {2, {200, 0, 800, 480}}, {3, {0, 0, 800, 480}}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        const size_t from = LineCount(menu);
        EXPECT_EQ(Menu("pip " + std::to_string(m.mode)), "ok");
        ASSERT_TRUE(WaitLine(menu, in("UM_A2M_PIP_MODE_REPORT", m.mode, 0), from));
        RECT r{};
        GetWindowRect(radio, &r);
        EXPECT_EQ(r.left, m.place.left);
        EXPECT_EQ(r.top, m.place.top);
        EXPECT_EQ(r.right, m.place.right);
        EXPECT_EQ(r.bottom, m.place.bottom);
        EXPECT_TRUE(IsWindowVisible(radio));
    }
    // Navigation in front: the radio hides and says nothing; full screen brings it back.
    const size_t from = LineCount(menu);
    EXPECT_EQ(Menu("pip 0"), "ok");
    EXPECT_TRUE(until([&] { return !IsWindowVisible(radio); }));
    EXPECT_EQ(Menu("pip 3"), "ok");
    auto back = WaitLine(menu, in("UM_A2M_PIP_MODE_REPORT", 3, 0), from);
    ASSERT_TRUE(back);
    EXPECT_EQ(CountLines(menu, {{"dir", "in"}, {"msg", "UM_A2M_PIP_MODE_REPORT"}}, from, *back),
              0u);
    EXPECT_TRUE(IsWindowVisible(radio));
}

TEST_F(RadioUnit, WithoutAMainMenuTheRadioStartsShowsSeeksAndEnds) {
    // RDS on with its texts only (no AF, TA or news): the seek keeps the first station.
    write_rds_config(16);
    StartUnit({"--without", "mainmenu"});
    ASSERT_EQ(FindWindowW(nullptr, ZAL_MAINMENU), nullptr);
    ASSERT_TRUE(CreateProcessW(kRadioProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &radio_))
        << GetLastError();
    HWND radio = standin::test::wait_for_window(ZAL_RADIO, 20000);
    ASSERT_NE(radio, nullptr);
    // As a second start of the radio hands over.
    PostMessageW(radio, UM_SHOWWINDOW, 1, 0);
    PostMessageW(radio, UM_APP_ACTIVE_REPORT, 0, 0);
    const fs::path intmgr = Log("intmgr");
    ASSERT_TRUE(WaitLine(intmgr, in("ZAL_SYSTEM_PROC", 7, 1)));
    EXPECT_TRUE(until([&] { return IsWindowVisible(radio) != FALSE; }));

    PostMessageW(radio, UM_HW_KEY_SEEK, 1, 0);
    EXPECT_TRUE(WaitPopup("89.30"));
    ExpectNameArea("name-area-RADIO-1");

    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(radio, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0)
        << "the radio does not answer";
    const size_t from = LineCount(intmgr);
    PostMessageW(radio, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(radio_.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(radio_.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitLine(intmgr, in("ZAL_SYSTEM_PROC", 7, 0), from));
}

// A frequency typed on the keyboard, as the screen's keys give it: the number pad opens,
// takes the digits and a Backspace, and Enter tunes what it shows.
TEST_F(RadioUnit, AFrequencyTypedWithTheDigitKeysIsTuned) {
    StartUnit({"--app", "radio"});
    const size_t popups = Popups().size();
    for (const char* key : {"numpad", "digit9", "preset5", "digit8", "delete", "digit7", "digit0"})
        EXPECT_EQ(Menu(std::string("key ") + key), "ok") << key;
    EXPECT_EQ(Menu("key numpad"), "ok");  // in the open pad: Enter
    EXPECT_TRUE(WaitPopup("95.70", popups)) << "95.70 MHz was not tuned";
}

// The terminal shows the launcher's lines and real errors only: a fresh unit's radio finds
// no files of its own, which is no fault; its lines are in its log.
TEST_F(RadioUnit, AFreshUnitShowsOnlyTheLaunchersLinesOnTheTerminal) {
    launch_log_ = standin::test::scratch("launch.log");
    launcher_ = Spawn({"--headless", "--app", "radio", "--shot",
                       standin::test::scratch("quiet.png").string(), "--after", "0"});
    EXPECT_EQ(WaitLauncher(), 0);
    runtime_ = LauncherLine("runtime folder: ").substr(16);
    for (const auto& l : read_lines(launch_log_)) {
        EXPECT_EQ(l.rfind("[Launch] ", 0), 0u) << "not the launcher's: " << l;
        EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
    }
    EXPECT_TRUE(LauncherSaid("a first start: the radio has no stored stations yet"));
    bool in_log = false;
    for (const auto& l : read_lines(runtime_ / "radio.log"))
        in_log = in_log || l.find("CFreqMem::Load - File Open Fail") != std::string::npos;
    EXPECT_TRUE(in_log) << "the radio's own line is not in its log";
}

// A unit whose tuner is missing shows it: the radio's failure reaches the terminal.
TEST_F(RadioUnit, AMissingTunerShowsInTheLaunchersOutput) {
    launch_log_ = standin::test::scratch("launch.log");
    launcher_ = Spawn({"--headless", "--without", "unit-devices", "--app", "radio", "--shot",
                       standin::test::scratch("no-tuner.png").string(), "--after", "0"});
    WaitLauncher();
    EXPECT_TRUE(LauncherSaid("radio: [Devices] ERROR: I2C1:: unit-devices is not running"));
    EXPECT_TRUE(LauncherSaid("radio: ERROR: Datacast_Init"));
}

// The viewer in the unit: the launcher put the manual on the card, a touch asks the real
// interface manager for key feedback, and choosing the radio closes the viewer, which hands
// display layer 1 back as it found it.
TEST_F(RadioUnit, TheViewerShowsTheManualGivesKeyFeedbackAndClosesForTheRadio) {
    StartUnit({"--app", "viewer"});
    ASSERT_TRUE(until([&] { return LauncherSaid("viewer opened"); })) << "no viewer";
    EXPECT_TRUE(fs::exists(ce::runtime::root_dir() / "SDMMC Card/User/Manual/manual_21.jpg"));
    // The page is on the screen once its decoder has reported it.
    ASSERT_TRUE(until([&] {
        for (const auto& l : read_lines(runtime_ / "leafshow.log"))
            if (l.find("Frame Num") != std::string::npos) return true;
        return false;
    }));
    // Touches on "next" until one lands (the main menu may still be bringing it in front).
    auto feedback = fields_are(in("UM_KEY_FEEDBACK_REQ", 5, 0));
    EXPECT_TRUE(until(
        [&] {
            ce::ui::control::tap(150, 410);
            auto lines = read_lines(Log("intmgr"));
            return std::any_of(lines.begin(), lines.end(), feedback);
        },
        std::chrono::milliseconds(300)));
    ASSERT_EQ(Menu("show radio"), "ok");
    EXPECT_TRUE(WaitLine(Log("mainmenu"), in("UM_APP_INACTIVE_REPORT", 0, 26)));
    EXPECT_TRUE(WaitLine(Log("mainmenu"), in("UM_APP_ACTIVE_REPORT", 0, 1)));
    EXPECT_TRUE(until([] { return FindWindowW(nullptr, ZAL_MANUAL) == nullptr; }));
    // The viewer's last display request switched layer 1 off.
    const std::string layer_off = "\"code\":" + std::to_string(0x223ED4) + ",";
    EXPECT_TRUE(until([&] {
        auto lines = read_lines(Log("unit-devices"));
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("\"dev\":\"dss1\"") != std::string::npos &&
                   l.find(layer_off) != std::string::npos &&
                   l.find("\"words\":[0]") != std::string::npos;
        });
    }));
    auto state = ce::storage::resolve_path(u"\\NAND Flash\\ManualInfo.cfg");
    EXPECT_TRUE(state && state->exists);
}

}  // namespace
