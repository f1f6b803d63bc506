// Nothing is lost at a stop. However the unit is stopped (Ctrl+C, SIGTERM to the launcher,
// its window closed, the end of a --shot run), it stops as the car does at ignition off:
// the main menu puts the radio to sleep and closes it, waits for it, and only then do the
// stand-ins and the window server stop. So what a person changed (two presets stored, the
// radio text switched off, the traffic-announcement volume raised) is shown again by the
// next start. Each round is two runs of the real launcher on a file system of its own; the
// test works the unit as a person does, through the main menu's keys and `unitctl`.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "ControlChannel.h"
#include "ce/gdi_image.h"
#include "standin_process.h"
#include "unit_processes.h"
#include "unit_run.h"
#include "x_close.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using launchtest::children;
using launchtest::crop;
using launchtest::LauncherRun;
using launchtest::reap_all;
using launchtest::Unit;
using launchtest::until;
using standin::test::fields_are;
using standin::test::json_field;
using standin::test::read_lines;

namespace {

// How long the main menu gives an application to end after its close (kCloseWaitMs).
constexpr auto kCloseBound = std::chrono::milliseconds(3000);

// Touch points of the radio's main and RDS setup screens, and what the RDS setup screen
// shows of the radio text switch and the traffic-announcement volume.
constexpr POINT kRdsSetupButton{471, 36};
constexpr POINT kTextSwitch{286, 351};
constexpr POINT kVolumeUp{694, 353};
constexpr RECT kTextRow{150, 321, 320, 381};    // "TEXT" state and its switch
constexpr RECT kVolumeRow{564, 322, 662, 384};  // the volume's number
constexpr RECT kSetupArea{150, 321, 730, 384};  // both, below the popup screen's box

enum class Stop { Interrupt, Terminate, CloseWindow, ShotEnd };

std::string PrintStop(const ::testing::TestParamInfo<Stop>& info) {
    switch (info.param) {
        case Stop::Interrupt:
            return "CtrlC";
        case Stop::Terminate:
            return "Sigterm";
        case Stop::CloseWindow:
            return "ClosingTheWindow";
        case Stop::ShotEnd:
            return "TheEndOfAShot";
    }
    return "?";
}

class UnitStop : public ::testing::Test {
protected:
    // Orphans of the launcher come to this process, so none escapes the check at the end.
    void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    void TearDown() override {
        EXPECT_TRUE(until([] {
            reap_all();
            return children().empty();
        })) << children().size()
            << " processes left behind";
        for (pid_t p : children()) ::kill(p, SIGKILL);
        reap_all();
    }

    // A launcher on the round's own file system.
    std::unique_ptr<LauncherRun> Start(const std::string& name, std::vector<std::string> args,
                                       std::vector<std::string> env = {}) {
        args.insert(args.begin(), {"--root", root_.string(), "--app", "radio"});
        auto run = std::make_unique<LauncherRun>(args, env, standin::test::scratch(name + ".log"));
        return run;
    }
    void NewRoot(const std::string& name) {
        root_ = standin::test::scratch("root-" + name);
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(root_);
    }

    // Two presets stored (5: 90.10 MHz, 6: 98.10 MHz), the radio text switched and the
    // traffic-announcement volume raised twice. What the RDS setup screen then shows.
    std::optional<ce::gdi::Image> MakeChanges(const Unit& unit) {
        size_t from = unit.popups();
        EXPECT_EQ(unit.menu("key preset2"), "ok");
        EXPECT_TRUE(unit.popup("90.10", from)) << "preset 2 did not tune 90.10 MHz";
        size_t lines = unit.menu_lines();
        EXPECT_EQ(unit.menu("key preset5 long"), "ok");
        EXPECT_TRUE(unit.key_noticed(lines)) << "preset 5 was not stored";
        from = unit.popups();
        EXPECT_EQ(unit.menu("key preset3"), "ok");
        EXPECT_TRUE(unit.popup("98.10", from)) << "preset 3 did not tune 98.10 MHz";
        lines = unit.menu_lines();
        EXPECT_EQ(unit.menu("key preset6 long"), "ok");
        EXPECT_TRUE(unit.key_noticed(lines)) << "preset 6 was not stored";

        auto main_screen = unit.settled(kSetupArea);
        EXPECT_TRUE(unit.tap(kRdsSetupButton));
        auto before = unit.settled(kSetupArea, main_screen);
        if (!before) {
            ADD_FAILURE() << "the RDS setup screen did not open";
            return std::nullopt;
        }
        EXPECT_TRUE(unit.tap(kTextSwitch));
        EXPECT_TRUE(unit.tap(kVolumeUp));
        EXPECT_TRUE(unit.tap(kVolumeUp));
        auto after = unit.settled(kSetupArea, before);
        if (!after) {
            ADD_FAILURE() << "the RDS setup screen did not change";
            return std::nullopt;
        }
        auto part = [](const ce::gdi::Image& image, const RECT& r) {
            return crop(image, RECT{r.left - kSetupArea.left, r.top - kSetupArea.top,
                                    r.right - kSetupArea.left, r.bottom - kSetupArea.top})
                .pixels;
        };
        EXPECT_NE(part(*before, kTextRow), part(*after, kTextRow)) << "TEXT did not switch";
        EXPECT_NE(part(*before, kVolumeRow), part(*after, kVolumeRow)) << "no new TA volume";
        return after;
    }

    // The new start shows them: the presets tune their frequencies, the RDS setup screen
    // shows the switch and the volume as they were left.
    void ExpectShown(const Unit& unit, const ce::gdi::Image& setup) {
        size_t from = unit.popups();
        EXPECT_EQ(unit.menu("key preset5"), "ok");
        EXPECT_TRUE(unit.popup("90.10", from)) << "preset 5 lost 90.10 MHz";
        from = unit.popups();
        EXPECT_EQ(unit.menu("key preset6"), "ok");
        EXPECT_TRUE(unit.popup("98.10", from)) << "preset 6 lost 98.10 MHz";
        EXPECT_TRUE(unit.tap(kRdsSetupButton));
        EXPECT_TRUE(unit.shows(kSetupArea, setup))
            << "the RDS setup screen does not show the switch and volume as they were left";
    }

    fs::path root_;
};

class UnitStopsWithNothingLost : public UnitStop, public ::testing::WithParamInterface<Stop> {};

TEST_P(UnitStopsWithNothingLost, AndTheNextStartShowsWhatWasChanged) {
    const Stop way = GetParam();
    std::vector<std::string> env;
    std::vector<std::string> args{"--headless"};
    screentest::Xvfb x;
    if (way == Stop::CloseWindow) {
        auto xvfb = screentest::find_tool("Xvfb");
        if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        if (!launchtest::can_close_x_windows()) GTEST_SKIP() << "built without Xlib";
        if (!x.start(*xvfb)) GTEST_SKIP() << "Xvfb did not start";
        env = {"DISPLAY=" + x.display(), "HEADUNIT_DISPLAY=sdl"};
        args.clear();
    }
    // The end of a shot: the launcher waits `--after` seconds once the radio is active, and
    // is held (SIGSTOP) meanwhile, so on a loaded machine the shot cannot come first.
    if (way == Stop::ShotEnd)
        args = {"--shot", standin::test::scratch("shot.png").string(), "--after", "3"};

    std::optional<ce::gdi::Image> setup;
    for (int attempt = 1; attempt <= 3 && !setup; ++attempt) {
        NewRoot(PrintStop({way, 0}) + std::to_string(attempt));
        auto first = Start("first-" + std::to_string(attempt), args, env);
        ASSERT_TRUE(first->up()) << first->output();
        if (way == Stop::ShotEnd) {
            ::kill(first->pid(), SIGSTOP);
            if (first->said("started unitctl")) {
                ::kill(first->pid(), SIGCONT);
                first->wait();
                std::printf("the shot came before the changes; again\n");
                continue;
            }
        }
        Unit unit(first->runtime());
        setup = MakeChanges(unit);
        if (HasFailure()) {
            if (way == Stop::ShotEnd) ::kill(first->pid(), SIGCONT);
            std::printf("%s", first->output().c_str());
            return;
        }
        switch (way) {
            case Stop::Interrupt:
                ::kill(first->pid(), SIGINT);
                break;
            case Stop::Terminate:
                ::kill(first->pid(), SIGTERM);
                break;
            case Stop::CloseWindow:
                ASSERT_TRUE(launchtest::close_x_window(x.display(), "Head unit"))
                    << "no SDL window \"Head unit\" on " << x.display() << "\n"
                    << first->output();
                break;
            case Stop::ShotEnd:
                ::kill(first->pid(), SIGCONT);
                break;
        }
        ASSERT_EQ(first->wait(), 0) << first->output();
        EXPECT_TRUE(first->unit_said("ignition off: 2 applications")) << first->output();
        if (way == Stop::CloseWindow) {
            EXPECT_TRUE(first->said("its screen was closed")) << first->output();
        }
        if (way == Stop::ShotEnd) {
            EXPECT_TRUE(first->said("screen written to")) << first->output();
        }
    }
    ASSERT_TRUE(setup) << "no round got its changes in before the shot";

    auto second = Start("second", {"--headless"});
    ASSERT_TRUE(second->up()) << second->output();
    ExpectShown(Unit(second->runtime()), *setup);
    ::kill(second->pid(), SIGTERM);
    EXPECT_EQ(second->wait(), 0) << second->output();
    if (HasFailure()) std::printf("%s", second->output().c_str());
}

INSTANTIATE_TEST_SUITE_P(Stops, UnitStopsWithNothingLost,
                         ::testing::Values(Stop::Interrupt, Stop::Terminate, Stop::CloseWindow,
                                           Stop::ShotEnd),
                         PrintStop);

TEST_F(UnitStop, ARadioThatIgnoresItsCloseIsEndedAfterTheBoundAndTheLogSaysSo) {
    NewRoot("stuck");
    auto run = Start("stuck", {"--headless"});
    ASSERT_TRUE(run->up()) << run->output();
    // The radio stops answering anything.
    const std::string what = "started \\ZAL\\System\\Radio.exe, process ";
    ASSERT_TRUE(until([&] { return run->unit_said(what); })) << run->output();
    const pid_t radio = std::atoi(run->unit_line(what).c_str() + what.size());
    ASSERT_GT(radio, 0);
    ASSERT_EQ(::kill(radio, SIGSTOP), 0);

    const auto asked = std::chrono::steady_clock::now();
    ::kill(run->pid(), SIGTERM);
    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kCloseBound);
    EXPECT_TRUE(run->unit_said("Radio.exe did not end within 3000 ms of its close; ended"))
        << run->output();
    EXPECT_NE(::kill(radio, 0), 0) << "the radio is still there";
}

// A launcher killed outright cannot stop the unit in order; its programs still end, and the
// radio's files are whole (they are saved by replacing them).
TEST_F(UnitStop, AKilledLauncherLeavesWholeFiles) {
    NewRoot("killed");
    auto run = Start("killed", {"--headless"});
    ASSERT_TRUE(run->up()) << run->output();
    Unit unit(run->runtime());
    const size_t lines = unit.menu_lines();
    EXPECT_EQ(unit.menu("key preset5 long"), "ok");
    EXPECT_TRUE(unit.key_noticed(lines));
    ::kill(run->pid(), SIGKILL);
    run->wait();
    EXPECT_TRUE(until([] {
        reap_all();
        return children().empty();
    })) << "the unit's programs did not end with the launcher";

    const fs::path flash = root_ / "NAND Flash";
    if (fs::exists(flash / "Radio.DB")) {
        std::ifstream in(flash / "Radio.DB", std::ios::binary);
        std::vector<uint8_t> db{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(db.size(), 200u);
        uint8_t x = 0;
        for (uint8_t b : db) x ^= b;
        EXPECT_EQ(x, 0) << "Radio.DB fails its check";
    }
    if (fs::exists(flash / "Rds.cfg")) {
        std::ifstream in(flash / "Rds.cfg", std::ios::binary);
        std::vector<uint8_t> cfg{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(datacast::DecodeCfg(cfg)) << "Rds.cfg is not whole";
    }
}

}  // namespace
