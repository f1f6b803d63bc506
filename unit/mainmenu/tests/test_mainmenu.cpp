// Kept whole past 800 lines: one fixture (the main menu as a process) and the cases it serves.
// The main menu as the process it is, with stand-in applications it starts through the
// program table: start-up and show, the commands it sends, the reports it logs, keys,
// picture-in-picture, touch on the home screen and the "SystemInfo" values it owns.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "AppTable.h"
#include "HomeScreen.h"
#include "ShellRules.h"
#include "UnitKeys.h"
#include "ce/gdi_image.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

using namespace standin::test;
using ce::ui::control::Touch;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class MainMenuProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // This process hosts the unit's window server; the programs join it.
        RegisterWindowMessageW(u"HU_TEST_HOST");
        app_logs_ = scratch("apps");
        std::filesystem::create_directories(app_logs_);
        setenv("HU_FAKE_APP_LOG_DIR", app_logs_.c_str(), 1);
        auto programs = scratch("programs.txt");
        std::ofstream(programs) << "\\ZAL\\System\\Radio.exe = " FAKE_APP_EXE "\n"
                                << "\\ZAL\\System\\Bluetooth.exe = " FAKE_APP_EXE "\n"
                                << "\\ZAL\\System\\Leafshow.exe = " FAKE_APP_EXE "\n";
        setenv("HEADUNIT_PROGRAMS", programs.c_str(), 1);
        menu_log_ = scratch("mainmenu.jsonl");
        // The programs' own log lines, each to <program>.log there.
        log_dir_ = scratch("logs");
        std::filesystem::create_directories(log_dir_);
        setenv("HEADUNIT_LOG_DIR", log_dir_.c_str(), 1);
    }
    void TearDown() override {
        menu_.reset();
        for (const char16_t* t : {ZAL_RADIO, ZAL_BLUETOOTH, ZAL_MULTIMEDIA, ZAL_MANUAL}) {
            DWORD pid = 0;
            if (HWND h = FindWindowW(nullptr, t)) GetWindowThreadProcessId(h, &pid);
            if (pid) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--log", menu_log_.string(), "--control"};
        args.insert(args.end(), extra.begin(), extra.end());
        menu_ = std::make_unique<StandinProcess>(MAINMENU_EXE, args);
        ASSERT_EQ(menu_->command("ping"), "ok");
        menu_hwnd_ = FindWindowW(nullptr, ZAL_MAINMENU);
        ASSERT_NE(menu_hwnd_, nullptr);
    }
    // The media player in the program table as well (the fake application again).
    void install_player() {
        std::ofstream(scratch("programs.txt"), std::ios::app)
            << "\\ZAL\\System\\Clipdeck.exe = " FAKE_APP_EXE "\n";
    }
    void tap(mainmenu::App app) {
        RECT r = mainmenu::button_rect(app);
        int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        ASSERT_EQ(ce::ui::control::touch(Touch::Down, x, y), menu_hwnd_);
        ce::ui::control::touch(Touch::Up, x, y);
    }
    // The main menu's window width once it is `want` (the server places it on its own time).
    LONG menu_width(LONG want) {
        RECT r{};
        for (int i = 0; i < 2000; ++i) {
            GetWindowRect(menu_hwnd_, &r);
            if (r.right - r.left == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return r.right - r.left;
    }
    std::filesystem::path app_log(const char16_t* title) {
        return app_logs_ / (ce::to_utf8(title) + ".jsonl");
    }
    // The line of `file` matching `fields`, waiting for it.
    std::string expect_line(const std::filesystem::path& file, Fields fields) {
        auto line = wait_for_line(file, fields_are(fields));
        std::string what;
        for (auto& [k, v] : fields) what += k + "=" + v + " ";
        EXPECT_TRUE(line) << "no line " << what << "in " << file;
        return line.value_or("");
    }
    size_t index_of(const std::filesystem::path& file, const std::string& line) {
        auto lines = read_lines(file);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return i;
        return SIZE_MAX;
    }
    void show_radio() {
        ASSERT_EQ(menu_->command("show radio"), "ok");
        expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "1"}});
    }
    // The window of the unit in front, from the window server's list (front to back).
    static std::u16string front() {
        for (const auto& w : ce::ui::control::windows())
            if (!w.parent && (w.style & WS_VISIBLE) && w.rect.right - w.rect.left >= 800)
                return w.title;
        return {};
    }
    static bool becomes(const char16_t* title) {
        for (int i = 0; i < 2000 && front() != title; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return front() == title;
    }
    void expect_no_error_logged() {
        for (const auto& line : read_lines(log_dir_ / "mainmenu.log"))
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
    bool wait_foreground(HWND h) {
        for (int i = 0; i < 2000 && GetForegroundWindow() != h; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return GetForegroundWindow() == h;
    }

    std::filesystem::path app_logs_, menu_log_, log_dir_;
    std::unique_ptr<StandinProcess> menu_;
    HWND menu_hwnd_ = nullptr;
};

TEST_F(MainMenuProcess, StartsTheRadioShowsItAndLogsItsReportsByName) {
    start();
    ASSERT_EQ(FindWindowW(nullptr, ZAL_RADIO), nullptr);
    show_radio();
    auto radio = app_log(ZAL_RADIO);
    auto shown = expect_line(radio, {{"dir", "in"}, {"msg", "UM_SHOWWINDOW"}, {"wParam", "1"}});
    auto activated = expect_line(radio, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}});
    EXPECT_LT(index_of(radio, shown), index_of(radio, activated));

    // A hardware seek key: the radio's key notice and its retune reports come back.
    ASSERT_EQ(menu_->command("key seek-up"), "ok");
    expect_line(radio, {{"msg", "UM_HW_KEY_SEEK"}, {"wParam", "1"}});
    auto touch = expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_KEY_TOUCH_NOTIFY"}});
    auto before = expect_line(
        menu_log_, {{"dir", "in"}, {"msg", "UM_TUNING_STATE"}, {"wParam", "1"}, {"lParam", "1"}});
    auto after = expect_line(
        menu_log_, {{"dir", "in"}, {"msg", "UM_TUNING_STATE"}, {"wParam", "0"}, {"lParam", "1"}});
    EXPECT_LT(index_of(menu_log_, touch), index_of(menu_log_, before));
    EXPECT_LT(index_of(menu_log_, before), index_of(menu_log_, after));
    EXPECT_EQ(json_field(touch, "num"), "1424");
    EXPECT_TRUE(json_field(touch, "t"));
}

struct CommandCase {
    const char* command;
    const char* reply;
    const char* msg;
    const char* wparam;
};

TEST_F(MainMenuProcess, TheTaskBarIsShownAndLogsEachHideAndShow) {
    start();
    HWND taskbar = FindWindowW(u"HHTaskBar", nullptr);
    ASSERT_NE(taskbar, nullptr);
    EXPECT_TRUE(GetWindowLongW(taskbar, GWL_STYLE) & WS_VISIBLE);
    ShowWindow(taskbar, SW_HIDE);
    expect_line(menu_log_, {{"event", "taskbar"}, {"shown", "false"}});
    ShowWindow(taskbar, SW_SHOW);
    expect_line(menu_log_, {{"event", "taskbar"}, {"shown", "true"}});
}

TEST_F(MainMenuProcess, ControlCommandsReachTheShownApplication) {
    start();
    show_radio();
    auto radio = app_log(ZAL_RADIO);
    const CommandCase cases[] = {
        {"send ZAL_RADIO UM_SLEEP 1 0", "ok 0", "UM_SLEEP", "1"},
        {"sleep 0", "ok 1", "UM_SLEEP", "0"},
        {"lang 1049", "ok 1", "UM_GUI_LANG_CHANGED", "0"},
        {"statusbar", "ok", "UM_STATUSBAR_UPDATE", "0"},
        {"setup 1", "ok", "UM_SETUP_MODE", "1"},
        {"pip-available 1", "ok 1", "UM_PIP_AVAILABLE_CHANGED", "0"},
        {"phone 1", "ok 1", "UM_PHONE_START_REPORT", "1"},
        {"post ZAL_RADIO 0x5C9 10450 0", "ok", "UM_RDS_AF_CHANGED", "10450"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menu_->command(c.command), c.reply) << c.command;
        expect_line(radio, {{"dir", "in"}, {"msg", c.msg}, {"wParam", c.wparam}});
    }
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 0), 1049u);
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_PIP_AVAILABLE, 0), 1u);
    EXPECT_EQ(menu_->command("send ZAL_NOBODY UM_SLEEP 1"), "error no window ZAL_NOBODY");
    EXPECT_EQ(menu_->command("show music"), "error not installed");
    EXPECT_EQ(menu_->command("launch radio"), "error unknown command launch");
}

TEST_F(MainMenuProcess, APipRequestIsAnsweredWithAModeAndTheAppliedModeRecorded) {
    start({"--pip-available", "1", "--pip-mode", "3"});
    show_radio();
    auto radio = app_log(ZAL_RADIO);
    // The radio asks with 0: from full screen to half screen, then back.
    ASSERT_TRUE(PostMessageW(menu_hwnd_, UM_A2M_PIP_CHANGE_REQ, 0, 0));
    expect_line(radio, {{"msg", "UM_M2A_PIP_MODE_SET"}, {"wParam", "1"}});
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_A2M_PIP_MODE_REPORT"}, {"wParam", "1"}});
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_PIP_MODE, 0), 1u);
    ASSERT_TRUE(PostMessageW(menu_hwnd_, UM_A2M_PIP_CHANGE_REQ, 0, 0));
    expect_line(radio, {{"msg", "UM_M2A_PIP_MODE_SET"}, {"wParam", "3"}});
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_A2M_PIP_MODE_REPORT"}, {"wParam", "3"}});
}

// In half and quarter screen the player takes the right of the screen; the main menu's
// window, standing in for the navigation, keeps the rest, whether the mode was granted to a
// request or set by command.
TEST_F(MainMenuProcess, InHalfAndQuarterScreenTheWindowKeepsWhatThePlayerLeaves) {
    install_player();
    start({"--pip-available", "1", "--pip-1-4", "1", "--pip-mode", "3"});
    ASSERT_EQ(menu_->command("show music"), "ok");
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "12"}});
    ASSERT_TRUE(PostMessageW(menu_hwnd_, UM_A2M_PIP_CHANGE_REQ, 0, 2));
    expect_line(app_log(ZAL_MULTIMEDIA), {{"msg", "UM_M2A_PIP_MODE_SET"}, {"wParam", "2"}});
    EXPECT_EQ(menu_width(192), 192);
    const std::pair<const char*, LONG> cases[] = {
        {"pip 1", 400}, {"pip 3", 800}, {"pip 2", 192}, {"pip 0", 800}};
    for (const auto& [command, width] : cases) {
        ASSERT_EQ(menu_->command(command), "ok");
        EXPECT_EQ(menu_width(width), width) << command;
        RECT r{};
        GetWindowRect(menu_hwnd_, &r);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.bottom - r.top, 480);
    }
    // The home screen asked for takes the whole screen again.
    ASSERT_EQ(menu_->command("pip 2"), "ok");
    EXPECT_EQ(menu_width(192), 192);
    ASSERT_EQ(menu_->command("home"), "ok");
    EXPECT_EQ(menu_width(800), 800);
}

TEST(PipPolicy, TheMainMenuKeepsWhatTheApplicationInPictureInPictureLeaves) {
    using mainmenu::App;
    struct Case {
        DWORD mode;
        App app;
        int width;
    };
    const Case cases[] = {{1, App::Music, 400}, {2, App::Video, 192}, {1, App::Radio, 400},
                          {2, App::Radio, 200}, {3, App::Music, 800}, {0, App::Video, 800}};
    for (const auto& c : cases)
        EXPECT_EQ(mainmenu::pip_left_width(c.mode, c.app), c.width) << c.mode;
}

TEST(PipPolicy, GrantsTheRequestedModeWithinWhatTheUnitSupports) {
    struct Case {
        LPARAM requested;
        DWORD current;
        bool quarter;
        DWORD granted;
    };
    const Case cases[] = {{1, 3, false, 1}, {3, 1, false, 3}, {2, 3, true, 2}, {2, 3, false, 1},
                          {0, 3, false, 1}, {0, 1, false, 3}, {0, 0, true, 3}, {7, 3, true, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(mainmenu::choose_pip_mode(c.requested, c.current, c.quarter), c.granted)
            << c.requested << " from " << c.current;
}

TEST_F(MainMenuProcess, WritesTheSystemInfoValuesItOwnsFromOptionsElseTheSeed) {
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_PIP_MODE, 2));
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_MUTE, 1));
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 1049));
    start({"--lang", "1042", "--safe-drive", "1", "--qx-plus", "0x1"});
    struct Want {
        const char16_t* name;
        DWORD value;
    };
    const Want wants[] = {{REG_SYS_DISPLAY_GUI_LANG, 1042},
                          {REG_SYS_MUTE, 1},
                          {REG_SAFE_DRIVE_MODE, 1},
                          {REG_PIP_AVAILABLE, 0},
                          {REG_MAIN_PIP_1_4_SUPPORTED, 0},
                          {REG_PIP_MODE, 2},
                          {REG_BOARD_QX_PLUS, 1}};
    for (const auto& w : wants) {
        DWORD v = 0xDEAD;
        EXPECT_TRUE(ReadSharedDword(REG_KEY_SYSTEMINFO, w.name, &v)) << ce::to_utf8(w.name);
        EXPECT_EQ(v, w.value) << ce::to_utf8(w.name);
    }
}

TEST_F(MainMenuProcess, TheHomeScreenShowsMissingProgramsAndATouchStartsTheRadio) {
    start();
    auto shot = scratch("home.png");
    ASSERT_TRUE(ce::ui::control::shot(shot));
    auto img = ce::gdi::read_png(shot);
    ASSERT_TRUE(img);
    RECT radio = mainmenu::button_rect(mainmenu::App::Radio);
    RECT music = mainmenu::button_rect(mainmenu::App::Music);
    EXPECT_EQ(img->at(radio.left + 10, radio.top + 30), 0x24344Au);  // installed
    EXPECT_EQ(img->at(music.left + 10, music.top + 30), 0x181C22u);  // not installed
    EXPECT_NE(img->at(5, 470), img->at(5, 440));                     // the status strip

    int x = (radio.left + radio.right) / 2, y = (radio.top + radio.bottom) / 2;
    EXPECT_EQ(ce::ui::control::touch(Touch::Down, x, y), menu_hwnd_);
    ce::ui::control::touch(Touch::Up, x, y);
    EXPECT_NE(wait_for_window(ZAL_RADIO), nullptr);
    expect_line(app_log(ZAL_RADIO), {{"msg", "UM_SHOWWINDOW"}, {"wParam", "1"}});
}

TEST_F(MainMenuProcess, UnitKeysBecomeShortAndLongKeyMessagesForTheShownApplication) {
    start();
    show_radio();
    auto radio = app_log(ZAL_RADIO);
    ASSERT_EQ(menu_->command("home"), "ok");
    ASSERT_TRUE(wait_foreground(menu_hwnd_));
    ASSERT_EQ(menu_->command("clock manual"), "ok");

    auto press = [&](const char* name, bool down) {
        UINT vk = standin::find_unit_key(name)->vk;
        ASSERT_EQ(ce::ui::control::key(vk, down), menu_hwnd_);
        expect_line(menu_log_,
                    {{"msg", down ? "WM_KEYDOWN" : "WM_KEYUP"}, {"wParam", std::to_string(vk)}});
    };
    press("play", true);
    press("play", false);
    expect_line(radio, {{"msg", "UM_SWC_HW_KEY"}, {"wParam", "23"}, {"lParam", "1"}});

    // Held past the threshold on the main menu's clock: one long press, nothing on release.
    press("preset1", true);
    ASSERT_EQ(menu_->command("ping"), "ok");  // the key's handling has started its timer
    ASSERT_EQ(menu_->command("clock advance " + std::to_string(standin::kLongPressMs))
                  .value_or("")
                  .substr(0, 2),
              "ok");
    expect_line(radio, {{"msg", "UM_SWC_HW_KEY"}, {"wParam", "1"}, {"lParam", "2"}});
    press("preset1", false);
    press("next", true);
    press("next", false);
    auto next = expect_line(radio, {{"msg", "UM_SWC_HW_KEY"}, {"wParam", "26"}});
    auto lines = read_lines(radio);
    for (size_t i = 0; i < index_of(radio, next); ++i)
        EXPECT_FALSE(
            fields_are({{"msg", "UM_SWC_HW_KEY"}, {"wParam", "1"}, {"lParam", "1"}})(lines[i]))
            << lines[i];

    ASSERT_EQ(menu_->command("key stop long"), "ok");
    expect_line(radio, {{"msg", "UM_SWC_HW_KEY"}, {"wParam", "25"}, {"lParam", "2"}});
    // The list's step keys: a step (kind 4) on every press.
    press("step-down", true);
    press("step-down", false);
    expect_line(radio, {{"msg", "UM_SWC_HW_KEY"}, {"wParam", "18"}, {"lParam", "4"}});
    ASSERT_EQ(menu_->command("key step-up"), "ok");
    expect_line(radio, {{"msg", "UM_SWC_HW_KEY"}, {"wParam", "19"}, {"lParam", "4"}});
}

TEST_F(MainMenuProcess, KeysPressedOnTheScreenReachTheMainMenuAndBecomeTheApplicationsKeys) {
    start();
    show_radio();
    auto radio = app_log(ZAL_RADIO);
    HWND radio_hwnd = FindWindowW(nullptr, ZAL_RADIO);
    ASSERT_TRUE(wait_foreground(radio_hwnd));
    ASSERT_EQ(menu_->command("clock manual"), "ok");
    struct Case {
        const char* key;
        bool held;  // past the long-press time on the main menu's clock (a key not yet used)
        const char* msg;
        const char* wparam;
        const char* lparam;
    };
    const Case cases[] = {
        {"seek-up", false, "UM_HW_KEY_SEEK", "1", "0"},
        {"seek-down", false, "UM_HW_KEY_SEEK", "0", "0"},
        {"preset3", false, "UM_SWC_HW_KEY", "3", "1"},
        {"preset5", true, "UM_SWC_HW_KEY", "5", "2"},
        {"band", false, "UM_SWC_HW_KEY", "11", "1"},
        {"tune-up", false, "UM_SWC_HW_KEY", "57", "4"},
        {"tune-down", true, "UM_SWC_HW_KEY", "58", "4"},
        {"preset-down", false, "UM_SWC_HW_KEY", "17", "4"},
        {"numpad-close", false, "UM_SWC_HW_KEY", "21", "1"},
        {"digit9", false, "UM_SWC_HW_KEY", "9", "1"},
        {"digit0", false, "UM_SWC_HW_KEY", "0", "1"},
        {"delete", false, "UM_SWC_HW_KEY", "13", "1"},
    };
    auto is_key_message = [](const std::string& line) {
        return fields_are({{"dir", "in"}, {"msg", "UM_HW_KEY_SEEK"}})(line) ||
               fields_are({{"dir", "in"}, {"msg", "UM_SWC_HW_KEY"}})(line);
    };
    size_t got = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.held ? " held" : ""));
        UINT vk = standin::find_unit_key(c.key)->vk;
        // As unitctl injects it: the main menu gets it although the radio is in front.
        ASSERT_EQ(ce::ui::control::key(vk, true), menu_hwnd_);
        if (c.held) {
            // The key is logged as it arrives; a command through the main menu's window
            // answers once its handling (the long-press timer) is done.
            expect_line(menu_log_, {{"msg", "WM_KEYDOWN"}, {"wParam", std::to_string(vk)}});
            ASSERT_EQ(menu_->command("ping"), "ok");
            ASSERT_EQ(menu_->command("clock advance " + std::to_string(standin::kLongPressMs))
                          .value_or("")
                          .substr(0, 2),
                      "ok");
            // The long press is sent when the timer fires; the release comes after it.
            expect_line(
                radio, {{"dir", "in"}, {"msg", c.msg}, {"wParam", c.wparam}, {"lParam", c.lparam}});
        }
        ASSERT_EQ(ce::ui::control::key(vk, false), menu_hwnd_);
        auto line = expect_line(
            radio, {{"dir", "in"}, {"msg", c.msg}, {"wParam", c.wparam}, {"lParam", c.lparam}});
        // One message per press, none more on the release: every key message the radio got
        // before this one belongs to an earlier case.
        size_t at = index_of(radio, line);
        auto lines = read_lines(radio);
        size_t before = 0;
        for (size_t i = 0; i < at && i < lines.size(); ++i) before += is_key_message(lines[i]);
        EXPECT_EQ(before, got);
        got = before + 1;
    }
    EXPECT_EQ(GetForegroundWindow(), radio_hwnd);
}

// The Music and Video tiles start the media player in its mode; the second start (video
// while music runs) is the player's hand-over to the running one.
TEST_F(MainMenuProcess, TheMusicAndVideoTilesStartTheMediaPlayerWithItsMode) {
    install_player();
    start();
    tap(mainmenu::App::Music);
    ASSERT_NE(wait_for_window(ZAL_MULTIMEDIA), nullptr);
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "12"}});
    ASSERT_EQ(menu_->command("home"), "ok");
    ASSERT_TRUE(wait_foreground(menu_hwnd_));
    tap(mainmenu::App::Video);
    const auto args = app_logs_ / "ZAL_MULTIMEDIA.args";
    for (int i = 0; i < 2000 && read_lines(args).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read_lines(args), (std::vector<std::string>{"/A", "/V"}));
}

// The media player reports the application it plays as (a video started from the music
// list): the home screen marks that one.
TEST_F(MainMenuProcess, TheHomeScreenMarksTheApplicationThePlayerReports) {
    install_player();
    start();
    ASSERT_EQ(menu_->command("show music"), "ok");
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "12"}});
    auto marked = [](const ce::gdi::Image& img, mainmenu::App app) {
        RECT r = mainmenu::button_rect(app);
        return img.at((r.left + r.right) / 2, r.bottom - 11) == 0xF0A030u;
    };
    for (LPARAM id : {LPARAM{13}, LPARAM{12}}) {
        SCOPED_TRACE(id);
        PostMessageW(menu_hwnd_, UM_APP_ACTIVE_REPORT, 0, id);
        expect_line(
            menu_log_,
            {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", std::to_string(id)}});
        ASSERT_EQ(menu_->command("home"), "ok");
        ASSERT_TRUE(wait_foreground(menu_hwnd_));
        // The home screen may be in front already: its repaint comes after the command.
        std::optional<ce::gdi::Image> img;
        for (int i = 0; i < 500; ++i) {
            auto shot = scratch("home-marked.png");
            ASSERT_TRUE(ce::ui::control::shot(shot));
            img = ce::gdi::read_png(shot);
            ASSERT_TRUE(img);
            if (marked(*img, mainmenu::App::Video) == (id == 13) &&
                marked(*img, mainmenu::App::Music) == (id == 12))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(marked(*img, mainmenu::App::Video), id == 13);
        EXPECT_EQ(marked(*img, mainmenu::App::Music), id == 12);
    }
}

// The media player's own commands go to its window, whichever application is in front.
TEST_F(MainMenuProcess, ThePlayersCommandsReachItsWindowAndNeedIt) {
    install_player();
    start();
    for (const char* command : {"setup-video 1", "repeat", "list", "storage 2 1"})
        EXPECT_EQ(menu_->command(command), "error no window") << command;
    ASSERT_EQ(menu_->command("show music"), "ok");
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "12"}});
    show_radio();
    struct Case {
        const char* command;
        const char* msg;
        const char* wparam;
        const char* lparam;
    };
    const Case cases[] = {{"setup-video 1", "UM_SETUP_VIDEO_SHOW", "1", "0"},
                          {"setup-video 0", "UM_SETUP_VIDEO_SHOW", "0", "0"},
                          {"repeat", "UM_REPEAT_MODE_CHANGE", "0", "0"},
                          {"list", "UM_LIST_TOGGLE", "0", "0"},
                          {"storage 3 1", "UM_STORAGE_DEVICE_CHANGED", "3", "1"},
                          {"storage 0 0", "UM_STORAGE_DEVICE_CHANGED", "0", "0"},
                          {"storage 9 1", "UM_STORAGE_DEVICE_CHANGED", "9", "1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(menu_->command(c.command), "ok") << c.command;
        expect_line(app_log(ZAL_MULTIMEDIA),
                    {{"dir", "in"}, {"msg", c.msg}, {"wParam", c.wparam}, {"lParam", c.lparam}});
    }
    for (const auto& line : read_lines(app_log(ZAL_RADIO)))
        EXPECT_EQ(line.find("UM_STORAGE_DEVICE_CHANGED"), std::string::npos) << line;
}

int unitctl(std::vector<std::string> args) {
    StandinProcess tool(UNITCTL_EXE, args);
    return tool.wait(20000);
}

// unitctl puts a storage in (its root becomes a link to a host folder) and pulls it out
// (the link goes, the folder stays), each time through the main menu's storage command.
TEST_F(MainMenuProcess, UnitctlPutsAStorageInAndPullsItOutThroughTheMainMenu) {
    install_player();
    start({"both"});  // unitctl talks to the control socket
    ASSERT_EQ(menu_->command("show music"), "ok");
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "12"}});
    const auto stick = scratch("stick");
    std::filesystem::create_directories(stick / "Music");
    std::ofstream(stick / "Music" / "a.mp3") << "not really";
    const auto root = ce::runtime::root_dir() / "MUL_USB2";
    const auto player = app_log(ZAL_MULTIMEDIA);
    auto changes = [&] {
        size_t n = 0;
        for (const auto& line : read_lines(player))
            n += fields_are({{"msg", "UM_STORAGE_DEVICE_CHANGED"}})(line);
        return n;
    };

    ASSERT_EQ(unitctl({"storage", "insert", "3", stick.string()}), 0);
    EXPECT_EQ(std::filesystem::read_symlink(root), stick);
    expect_line(player, {{"msg", "UM_STORAGE_DEVICE_CHANGED"}, {"wParam", "3"}, {"lParam", "1"}});
    // Present already, or no storage of the unit: refused, nothing announced.
    EXPECT_EQ(unitctl({"storage", "insert", "3", stick.string()}), 1);
    EXPECT_EQ(unitctl({"storage", "insert", "6", stick.string()}), 2);
    EXPECT_EQ(unitctl({"storage", "insert", "4", (stick / "Music" / "a.mp3").string()}), 1);

    // Pulled mid-play: the media reads fail while the link is still there, then it goes.
    const auto fault = ce::runtime::runtime_dir() / "media-read-fault";
    StandinProcess pull(UNITCTL_EXE, {"storage", "remove", "3", "--fail-reads"});
    bool failed_while_linked = false;
    for (int i = 0; i < 4000 && !failed_while_linked; ++i) {
        std::ifstream f(fault);
        std::string n;
        failed_while_linked = (f >> n) && n == "0" && std::filesystem::is_symlink(root);
        if (!failed_while_linked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(failed_while_linked);
    ASSERT_EQ(pull.wait(20000), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root)));
    EXPECT_FALSE(std::filesystem::exists(fault));
    EXPECT_TRUE(std::filesystem::exists(stick / "Music" / "a.mp3"));
    expect_line(player, {{"msg", "UM_STORAGE_DEVICE_CHANGED"}, {"wParam", "3"}, {"lParam", "0"}});

    // Not there, or a folder of the unit's own: refused, and the folder stays.
    EXPECT_EQ(unitctl({"storage", "remove", "3"}), 1);
    const auto own = ce::runtime::root_dir() / "MUL_USB3";
    std::filesystem::create_directories(own / "keep");
    EXPECT_EQ(unitctl({"storage", "remove", "4"}), 1);
    EXPECT_TRUE(std::filesystem::is_directory(own / "keep"));
    EXPECT_EQ(changes(), 2u);
}

// unitctl post takes the unit's own message names as their numbers (a mistyped one is
// refused, not registered as a message nobody handles), and unitctl menu gives the main
// menu its commands, refusing a malformed one before it is sent.
TEST_F(MainMenuProcess, UnitctlPostsUnitMessagesByNameAndGivesTheMainMenuItsCommands) {
    start({"both"});
    show_radio();
    const auto radio = app_log(ZAL_RADIO);
    EXPECT_EQ(unitctl({"post", "ZAL_RADIO", "UM_SETUP_MODE", "1", "0"}), 0);
    expect_line(radio, {{"dir", "in"}, {"msg", "UM_SETUP_MODE"}, {"wParam", "1"}});
    EXPECT_EQ(unitctl({"post", "ZAL_RADIO", "UM_SETUP_MOD", "1", "0"}), 2);

    EXPECT_EQ(unitctl({"menu", "phone", "1"}), 0);
    expect_line(radio, {{"dir", "in"}, {"msg", "UM_PHONE_START_REPORT"}, {"wParam", "1"}});
    EXPECT_EQ(unitctl({"menu", "setup", "0"}), 0);
    expect_line(radio, {{"dir", "in"}, {"msg", "UM_SETUP_MODE"}, {"wParam", "0"}});
    EXPECT_EQ(unitctl({"menu", "phone", "2"}), 2);
    EXPECT_EQ(unitctl({"menu", "repeat"}), 1);  // the main menu's answer: no media player
}

TEST_F(MainMenuProcess, TheMenuKeyAndAMenuRequestBringTheHomeScreenInFront) {
    start();
    show_radio();
    HWND radio = FindWindowW(nullptr, ZAL_RADIO);
    ASSERT_TRUE(wait_foreground(radio));
    ASSERT_EQ(menu_->command("key menu"), "ok");
    EXPECT_TRUE(wait_foreground(menu_hwnd_));
    EXPECT_TRUE(IsWindowVisible(radio));  // the application stays as it is

    ASSERT_EQ(menu_->command("show radio"), "ok");
    ASSERT_TRUE(wait_foreground(radio));
    ASSERT_TRUE(PostMessageW(menu_hwnd_, UM_MAINMENU_SHOW_REQ, 0, 0));
    EXPECT_TRUE(wait_foreground(menu_hwnd_));
}

TEST_F(MainMenuProcess, APhoneCallsReportsTellTheApplicationsThePhoneStartsAndEnds) {
    start();
    show_radio();
    auto radio = app_log(ZAL_RADIO);
    PostMessageW(menu_hwnd_, UM_APP_ACTIVE_REPORT, 0, APP_ID_BT_CALL);
    expect_line(radio, {{"dir", "in"}, {"msg", "UM_PHONE_START_REPORT"}, {"wParam", "1"}});
    PostMessageW(menu_hwnd_, UM_APP_INACTIVE_REPORT, 0, APP_ID_BT_CALL);
    expect_line(radio, {{"dir", "in"}, {"msg", "UM_PHONE_START_REPORT"}, {"wParam", "0"}});
    // The phone's own activation is no call.
    PostMessageW(menu_hwnd_, UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH);
    ASSERT_EQ(menu_->command("ping"), "ok");
    size_t starts = 0;
    for (const auto& l : read_lines(radio))
        starts += l.find("UM_PHONE_START_REPORT") != std::string::npos;
    EXPECT_EQ(starts, 2u);
}

TEST_F(MainMenuProcess, TheHomeScreenComesInFrontOfTheViewersTopmostWindowAndBackBehindIt) {
    start();
    ASSERT_EQ(menu_->command("show viewer"), "ok");
    ASSERT_TRUE(becomes(ZAL_MANUAL));
    ASSERT_EQ(menu_->command("key menu"), "ok");
    EXPECT_TRUE(becomes(ZAL_MAINMENU));
    // The viewer's timers put its window topmost and in the foreground again: hidden, it
    // stays behind the home screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(front(), ZAL_MAINMENU);
    ASSERT_EQ(menu_->command("show viewer"), "ok");
    EXPECT_TRUE(becomes(ZAL_MANUAL));
    show_radio();
    EXPECT_TRUE(becomes(ZAL_RADIO));
    // Over an application in the plain band the home screen stays there: a window that
    // comes up later (a tool) is in front of it.
    ASSERT_EQ(menu_->command("key menu"), "ok");
    ASSERT_TRUE(becomes(ZAL_MAINMENU));
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ToolStandIn";
    RegisterClassW(&wc);
    HWND tool = CreateWindowExW(0, u"ToolStandIn", u"A tool", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(tool, nullptr);
    SetWindowPos(tool, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(becomes(u"A tool"));
    DestroyWindow(tool);
}

TEST_F(MainMenuProcess, ACallsEndLeavesThePhoneShownWhereItsOwnLeavingBringsHome) {
    start();
    ASSERT_EQ(menu_->command("show bluetooth"), "ok");
    expect_line(app_log(ZAL_BLUETOOTH), {{"msg", "UM_SHOWWINDOW"}, {"wParam", "1"}});
    HWND phone = FindWindowW(nullptr, ZAL_BLUETOOTH);
    ASSERT_TRUE(wait_foreground(phone));
    // A call comes and ends while the phone is shown.
    PostMessageW(menu_hwnd_, UM_APP_ACTIVE_REPORT, 0, APP_ID_BT_CALL);
    PostMessageW(menu_hwnd_, UM_APP_INACTIVE_REPORT, 0, APP_ID_BT_CALL);
    ASSERT_EQ(menu_->command("ping"), "ok");
    EXPECT_EQ(GetForegroundWindow(), phone);
    // The user leaves the phone: the home screen comes back.
    PostMessageW(menu_hwnd_, UM_APP_INACTIVE_REPORT, 0, APP_ID_BLUETOOTH);
    EXPECT_TRUE(wait_foreground(menu_hwnd_));
}

TEST_F(MainMenuProcess, TheViewerTakesNoCloseRequestAndIsClosedForTheRadio) {
    start();
    ASSERT_EQ(menu_->command("show viewer"), "ok");
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "26"}});
    show_radio();
    expect_line(app_log(ZAL_MANUAL), {{"dir", "in"}, {"msg", "WM_CLOSE"}});
    for (const auto& line : read_lines(app_log(ZAL_MANUAL)))
        EXPECT_EQ(line.find("UM_APP_CLOSE_REQ"), std::string::npos) << line;
}

// A viewer chosen again while its last instance is still ending (its window closed, its
// process not yet gone) is started once that process has ended, not handed over to it.
TEST_F(MainMenuProcess, AViewerChosenWhileItsLastInstanceEndsStartsAfterIt) {
    setenv("HU_FAKE_APP_LINGER_MS", "800", 1);
    start();
    unsetenv("HU_FAKE_APP_LINGER_MS");
    ASSERT_EQ(menu_->command("show viewer"), "ok");
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "26"}});
    HWND first = FindWindowW(nullptr, ZAL_MANUAL);
    ASSERT_NE(first, nullptr);
    show_radio();
    ASSERT_EQ(menu_->command("show viewer"), "ok");
    HWND again = nullptr;
    for (int i = 0; i < 1000; ++i) {
        again = FindWindowW(nullptr, ZAL_MANUAL);
        if (again && again != first && IsWindowVisible(again)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_TRUE(wait_foreground(again));
    expect_no_error_logged();
}

// The player takes its mode only as it starts (a second start brings it to the front
// unchanged): music to video closes it and starts it again with "/V", and a home screen asked
// for meanwhile stays in front of the new player. A report of music the closing player sent
// before it took its close (its last activation's) does not take the choice back.
TEST_F(MainMenuProcess, AModeChangeStartsThePlayerAgainInTheOtherModeBehindAHomeScreenAskedFor) {
    install_player();
    setenv("HU_FAKE_APP_CLOSE_ENDS", "1", 1);
    start();
    unsetenv("HU_FAKE_APP_CLOSE_ENDS");
    ASSERT_EQ(menu_->command("show music"), "ok");
    HWND player = wait_for_window(ZAL_MULTIMEDIA);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(wait_foreground(player));
    ASSERT_EQ(menu_->command("show video"), "ok");
    ASSERT_TRUE(PostMessageW(menu_hwnd_, UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC));
    ASSERT_EQ(menu_->command("key menu"), "ok");
    HWND again = nullptr;
    for (int i = 0; i < 1000; ++i) {
        again = FindWindowW(nullptr, ZAL_MULTIMEDIA);
        if (again && again != player) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(again, player);
    ASSERT_NE(again, nullptr);
    const auto args = read_lines(app_logs_ / "ZAL_MULTIMEDIA.args");
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), "/V");
    EXPECT_TRUE(wait_foreground(menu_hwnd_));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(GetForegroundWindow(), menu_hwnd_);
    expect_no_error_logged();
}

// The player shows itself in front as it starts. Left before it came up (for the home screen,
// another application or its other mode), it does not stay over what was asked for since,
// whether its window was there yet or not, and no start is counted as failed.
TEST_F(MainMenuProcess, APlayerLeftWhileItStartsDoesNotStayOverWhatWasAskedForSince) {
    struct Case {
        const char* window_after_ms;
        const char* then;
        const char16_t* front;
        bool player_ends;
    };
    const Case cases[] = {
        {"0", "key menu", ZAL_MAINMENU, false},
        {"300", "key menu", ZAL_MAINMENU, false},
        {"0", "show bluetooth", ZAL_BLUETOOTH, true},
        {"300", "show bluetooth", ZAL_BLUETOOTH, true},
        {"300", "show video", ZAL_MULTIMEDIA, false},
    };
    install_player();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.then) + ", its window after " + c.window_after_ms + " ms");
        setenv("HU_FAKE_APP_CLOSE_ENDS", "1", 1);
        setenv("HU_FAKE_PLAYER_SHOWS_ITSELF_MS", "400", 1);
        setenv("HU_FAKE_APP_WINDOW_AFTER_MS", c.window_after_ms, 1);
        start();
        for (const char* name : {"HU_FAKE_APP_CLOSE_ENDS", "HU_FAKE_PLAYER_SHOWS_ITSELF_MS",
                                 "HU_FAKE_APP_WINDOW_AFTER_MS"})
            unsetenv(name);
        ASSERT_EQ(menu_->command("show music"), "ok");
        ASSERT_EQ(menu_->command(c.then), "ok");
        // Past its own show, and the main menu's look at it.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(c.window_after_ms) + 900));
        EXPECT_TRUE(becomes(c.front)) << ce::to_utf8(front());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(front(), c.front);
        if (c.player_ends) {
            for (int i = 0; i < 500 && FindWindowW(nullptr, ZAL_MULTIMEDIA); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(FindWindowW(nullptr, ZAL_MULTIMEDIA), nullptr);
        }
        if (std::u16string(c.front) == ZAL_MULTIMEDIA) {
            EXPECT_EQ(read_lines(app_logs_ / "ZAL_MULTIMEDIA.args").back(), "/V");
        }
        expect_no_error_logged();
        TearDown();
        std::filesystem::remove(app_logs_ / "ZAL_MULTIMEDIA.args");
    }
}

// Asked what it is starting, it names the application from the start until its window is
// there, and through a change of the player's mode until the player has come back.
TEST_F(MainMenuProcess, ItNamesTheStartUnderWayUntilTheWindowIsThere) {
    install_player();
    setenv("HU_FAKE_APP_CLOSE_ENDS", "1", 1);
    setenv("HU_FAKE_APP_WINDOW_AFTER_MS", "300", 1);
    start();
    unsetenv("HU_FAKE_APP_CLOSE_ENDS");
    unsetenv("HU_FAKE_APP_WINDOW_AFTER_MS");
    auto settles = [&] {
        for (int i = 0; i < 500; ++i) {
            if (menu_->command("starting") == "ok none") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_EQ(menu_->command("starting"), "ok none");
    for (const char* mode : {"music", "video"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(menu_->command(std::string("show ") + mode), "ok");
        EXPECT_EQ(menu_->command("starting"), std::string("ok ") + mode);
        ASSERT_TRUE(settles());
        EXPECT_NE(FindWindowW(nullptr, ZAL_MULTIMEDIA), nullptr);
    }
    EXPECT_EQ(read_lines(app_logs_ / "ZAL_MULTIMEDIA.args").back(), "/V");
    expect_no_error_logged();
}

TEST_F(MainMenuProcess, ChoosingAnotherApplicationClosesTheShownOne) {
    start();
    show_radio();
    ASSERT_EQ(menu_->command("show bluetooth"), "ok");
    expect_line(app_log(ZAL_RADIO), {{"msg", "UM_APP_CLOSE_REQ"}});
    expect_line(app_log(ZAL_BLUETOOTH), {{"msg", "UM_SHOWWINDOW"}, {"wParam", "1"}});
    expect_line(app_log(ZAL_BLUETOOTH), {{"msg", "UM_APP_ACTIVE_REPORT"}, {"lParam", "14"}});
    // The radio's inactive report does not pull the home screen over the new application.
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_APP_INACTIVE_REPORT"}, {"lParam", "1"}});
    ASSERT_EQ(menu_->command("ping"), "ok");
    EXPECT_TRUE(wait_foreground(FindWindowW(nullptr, ZAL_BLUETOOTH)));
}

// Ignition off: a stop signal, or the end of its input, puts the application to sleep and
// closes it (sleep first, so it keeps what it must), and the main menu ends after it.
TEST_F(MainMenuProcess, AStopPutsTheApplicationsToSleepClosesThemAndEndsAfterThem) {
    for (bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "end of input");
        start();
        show_radio();
        HWND radio = FindWindowW(nullptr, ZAL_RADIO);
        ASSERT_NE(radio, nullptr);
        DWORD radio_pid = 0;
        GetWindowThreadProcessId(radio, &radio_pid);
        if (by_signal)
            ::kill(menu_->pid(), SIGTERM);
        else
            menu_->close_input();
        EXPECT_EQ(menu_->wait(), 0);
        auto log = app_log(ZAL_RADIO);
        auto sleep = expect_line(log, {{"dir", "in"}, {"msg", "UM_SLEEP"}, {"wParam", "1"}});
        auto close = expect_line(log, {{"dir", "in"}, {"msg", "UM_APP_CLOSE_REQ"}});
        auto wm_close = expect_line(log, {{"dir", "in"}, {"msg", "WM_CLOSE"}});
        EXPECT_LT(index_of(log, sleep), index_of(log, close));
        EXPECT_LT(index_of(log, close), index_of(log, wm_close));
        // The main menu ended after the radio's process.
        EXPECT_NE(::kill(static_cast<pid_t>(radio_pid), 0), 0);
        std::filesystem::remove(log);
        std::filesystem::remove(menu_log_);
    }
}

TEST_F(MainMenuProcess, AnApplicationWhoseProcessEndsIsNeitherShownNorActiveAnyMore) {
    start();
    show_radio();
    HWND radio = FindWindowW(nullptr, ZAL_RADIO);
    ASSERT_TRUE(wait_foreground(radio));
    EXPECT_EQ(menu_->command("setup 1"), "ok");
    DWORD pid = 0;
    GetWindowThreadProcessId(radio, &pid);
    ASSERT_GT(pid, 0u);
    ::kill(static_cast<pid_t>(pid), SIGKILL);  // it ends without a word
    // The main menu sees the end of the process and forgets the application.
    std::optional<std::string> reply;
    for (int i = 0; i < 1000 && reply != "error no application shown"; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply = menu_->command("setup 1");
    }
    EXPECT_EQ(reply, "error no application shown");
    EXPECT_TRUE(wait_foreground(menu_hwnd_)) << "the home screen did not come back";
    // It starts again when chosen.
    show_radio();
    EXPECT_NE(wait_for_window(ZAL_RADIO), nullptr);
}

TEST_F(MainMenuProcess, TheHomeScreenFollowsALanguageChangeAsTheApplicationsDo) {
    start();
    auto home = [] {
        auto file = scratch("home-lang.png");
        std::optional<ce::gdi::Image> img;
        if (ce::ui::control::shot(file)) img = ce::gdi::read_png(file);
        std::vector<uint32_t> above_strip;
        if (img)
            for (int y = 0; y < 440; ++y)
                for (int x = 0; x < 800; ++x) above_strip.push_back(img->at(x, y));
        return above_strip;
    };
    const auto english = home();
    ASSERT_FALSE(english.empty());
    // Another program changes the language and tells the unit.
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 1049));
    ASSERT_TRUE(PostMessageW(menu_hwnd_, UM_GUI_LANG_CHANGED, 0, 0));
    expect_line(menu_log_, {{"dir", "in"}, {"msg", "UM_GUI_LANG_CHANGED"}});
    ASSERT_EQ(menu_->command("ping"), "ok");
    bool changed = false;
    for (int i = 0; i < 200 && !changed; ++i) {
        changed = home() != english;
        if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(changed) << "the home screen stayed in English";
    ASSERT_EQ(menu_->command("lang 1033"), "ok 0");
    ASSERT_EQ(menu_->command("ping"), "ok");
    bool back = false;
    for (int i = 0; i < 200 && !back; ++i) {
        back = home() == english;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(back);
}

TEST_F(MainMenuProcess, QuitOrTheEndOfItsInputEndsIt) {
    start();
    EXPECT_EQ(menu_->command("quit"), "ok");
    EXPECT_EQ(menu_->wait(), 0);
    start();
    menu_->close_input();
    EXPECT_EQ(menu_->wait(), 0);
}

}  // namespace
