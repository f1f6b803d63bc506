// The system updater as the unit runs it: unit-screen, the launcher stand-in rarezived and
// sysrefresh as processes of their own on a simulated SD card. The test looks at the screen,
// touches it, and reads the launcher's log and the recorded reboot requests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ce/gdi_golden.h"
#include "ce/gdi_image.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "screen_fixture.h"
#include "standin_process.h"
#include "UpdateCard.h"
#include "system/UnitProtocol.h"

namespace fs = std::filesystem;
using namespace standin::test;

namespace {

using namespace updatecard;

size_t LineCount(const fs::path& file) {
    return fs::exists(file) ? read_lines(file).size() : 0;
}

// `count` files of `size` bytes.
void PutJob(int count, size_t size) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i)
        files.push_back(
            {"f" + std::to_string(i) + ".bin", std::string(size, static_cast<char>('a' + i % 26))});
    updatecard::PutJob(files);
}

class UpdaterOnTheUnit : public ::testing::Test {
protected:
    void SetUp() override {
        // Reboot requests are recorded as lines; the command runs without a shell of its
        // own, so the path must hold no blank.
        reboots_ = scratch("reboots.txt");
        ASSERT_EQ(reboots_.string().find(' '), std::string::npos);
        std::string command = "/bin/sh -c echo>>" + reboots_.string();
        setenv("HEADUNIT_REBOOT_COMMAND", command.c_str(), 1);

        server_ = screentest::start_server();
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(screentest::wait_ready(server_)) << "unit-screen did not come up";

        InstallSkins(HU_SKIN_IMG_ROOT);
    }
    void TearDown() override {
        launcher_.reset();
        if (updater_ > 0) {
            kill(updater_, SIGKILL);
            waitpid(updater_, nullptr, 0);
        }
        screentest::stop_server(server_);
        unsetenv("HEADUNIT_REBOOT_COMMAND");
    }

    void StartLauncher() {
        launcher_ = std::make_unique<StandinProcess>(
            RAREZIVED_EXE, std::vector<std::string>{"--log", log_.string(), "--control",
                                                    "--updater", SYSREFRESH_EXE});
        ASSERT_EQ(launcher_->command("ping"), "ok");
    }
    // The updater started by hand, without a launcher.
    void StartUpdaterByHand() {
        char* argv[] = {const_cast<char*>(SYSREFRESH_EXE), nullptr};
        ASSERT_EQ(posix_spawn(&updater_, SYSREFRESH_EXE, nullptr, nullptr, argv, environ), 0);
    }
    bool UpdaterRunning() const {
        int status = 0;
        return updater_ > 0 && waitpid(updater_, &status, WNOHANG) == 0;
    }

    ce::gdi::Image Shot() {
        auto path = scratch("screen.png");
        ce::gdi::Image image;
        if (ce::ui::control::shot(path))
            if (auto read = ce::gdi::read_png(path)) image = std::move(*read);
        return image;
    }
    // Red caption pixels inside the Exit button: the button is shown.
    int ExitPixels() {
        auto image = Shot();
        if (image.width < 800 || image.height < 480) return 0;
        int n = 0;
        for (int y = 348; y < 418; ++y)
            for (int x = 326; x < 474; ++x) {
                uint32_t p = image.at(x, y);
                if (((p >> 16) & 0xFF) > 0xB0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40) ++n;
            }
        return n;
    }
    bool WaitExitShown() {
        for (int i = 0; i < 1000; ++i) {
            if (ExitPixels() > 50) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ::testing::AssertionResult Golden(const std::string& name) {
        auto problem = ce::gdi::compare_golden(
            ce::testing::source_dir() / "update/installer/tests/golden" / (name + ".png"), Shot(),
            48);
        if (!problem) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << ": " << *problem;
    }
    size_t Logged(const std::vector<std::pair<std::string, std::string>>& fields) {
        size_t n = 0;
        auto match = fields_are(fields);
        for (auto& line : read_lines(log_)) n += match(line);
        return n;
    }
    std::optional<std::string> UpdaterExit() {
        return wait_for_line(log_, fields_are({{"event", "updater-exit"}}), 30000);
    }

    pid_t server_ = -1;
    pid_t updater_ = -1;
    fs::path reboots_;
    fs::path log_ = scratch("rarezived.jsonl");
    std::unique_ptr<StandinProcess> launcher_;
};

TEST_F(UpdaterOnTheUnit, StartedByTheLauncherTheJobRunsAndTheUpdaterEndsWithCodeZero) {
    PutJob(3, 20000);
    StartLauncher();
    ASSERT_EQ(launcher_->command("start"), "ok");
    EXPECT_EQ(launcher_->command("start"), "error the updater runs");
    auto line = UpdaterExit();
    ASSERT_TRUE(line);
    EXPECT_EQ(json_field(*line, "code"), "0");
    EXPECT_EQ(Logged({{"msg", "UM_INSTALL_EXIT"}}), 0u) << "a job tells the launcher nothing";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fs::file_size(ce::runtime::root_dir() / "NAND Flash" / "App" /
                                ("f" + std::to_string(i) + ".bin")),
                  20000u);
    EXPECT_EQ(LineCount(reboots_), 0u);
}

TEST_F(UpdaterOnTheUnit, ACloseRequestMidCopyLetsTheJobEndNormallyWithOneExit) {
    PutJob(40, 1 << 20);
    StartLauncher();
    ASSERT_EQ(launcher_->command("start"), "ok");
    ASSERT_NE(wait_for_window(u"SYSREFRESH"), nullptr);
    const fs::path first = ce::runtime::root_dir() / "NAND Flash" / "App" / "f0.bin";
    for (int i = 0; i < 10000 && !fs::exists(first); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(screentest::unitctl("post SYSREFRESH 16 0 0").status, 0);

    auto line = UpdaterExit();
    ASSERT_TRUE(line);
    EXPECT_EQ(json_field(*line, "code"), "0");
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(fs::file_size(ce::runtime::root_dir() / "NAND Flash" / "App" /
                                ("f" + std::to_string(i) + ".bin")),
                  size_t{1} << 20);
    EXPECT_TRUE(fs::exists(App() / "COPYLOG.TXT"));
    EXPECT_TRUE(fs::exists(App() / "CRCLOG.TXT"));
    EXPECT_EQ(Logged({{"event", "updater-exit"}}), 1u);
    EXPECT_EQ(Logged({{"msg", "UM_INSTALL_EXIT"}}), 0u);
}

TEST_F(UpdaterOnTheUnit, WithoutAJobFileExitTellsTheLauncherOnceAndTheUpdaterEnds) {
    StartLauncher();
    ASSERT_EQ(launcher_->command("start"), "ok");
    ASSERT_TRUE(WaitExitShown());
    EXPECT_TRUE(Golden("not-found"));

    // Beside the button, or button 1: nothing.
    EXPECT_EQ(screentest::unitctl("tap 320 383").status, 0);
    EXPECT_EQ(screentest::unitctl("post SYSREFRESH 1034 1 0").status, 0);
    ASSERT_EQ(launcher_->command("ping"), "ok");
    EXPECT_NE(FindWindowW(nullptr, u"SYSREFRESH"), nullptr);

    EXPECT_EQ(screentest::unitctl("tap 400 383").status, 0);
    auto line = UpdaterExit();
    ASSERT_TRUE(line);
    EXPECT_EQ(json_field(*line, "code"), "0");
    EXPECT_EQ(Logged({{"dir", "in"}, {"msg", "UM_INSTALL_EXIT"}, {"wParam", "0"}, {"lParam", "0"}}),
              1u);
    EXPECT_EQ(LineCount(reboots_), 0u);
}

TEST_F(UpdaterOnTheUnit, WithoutTheLauncherExitAsksForOneRebootAndTheUpdaterStays) {
    StartUpdaterByHand();
    ASSERT_TRUE(WaitExitShown());
    EXPECT_EQ(screentest::unitctl("tap 400 383").status, 0);
    for (int i = 0; i < 2000 && LineCount(reboots_) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(LineCount(reboots_), 1u);
    EXPECT_TRUE(UpdaterRunning());
    EXPECT_NE(FindWindowW(nullptr, u"SYSREFRESH"), nullptr);
}

}  // namespace
