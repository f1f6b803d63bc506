// The updater's frame in the test process: created by its document template, "Ready..."
// for one second on the manual clock, the job on its worker thread with the frame showing
// what it reports, the close that waits for the job, the Exit button and its two ways out.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MainFrm.h"
#include "SysrefreshApp.h"
#include "UpdateCard.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "ce/gdi_golden.h"
#include "ce/runtime.h"
#include "ce/pump.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace fs = std::filesystem;

namespace {

using namespace updatecard;

struct Posted {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
std::vector<Posted> g_launcher;

// Records only messages from WM_USER up, so the system messages of creating and destroying the
// window do not count and a test can expect an exact number of entries.
LRESULT LauncherProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER) g_launcher.push_back({msg, wp, lp});
    return DefWindowProcW(h, msg, wp, lp);
}

// Runs the real application object in the test process. Two kinds of time meet here: the frame's
// timer follows the manual clock and moves only on advance(), while the job runs on a real thread,
// so its results have to be awaited with PumpUntil. Nothing is dispatched unless a test pumps,
// because the test's thread is also the frame's thread.
class SysrefreshFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        g_launcher.clear();
        // The images must be on the card before Start, since the screen chooses between the card's
        // and the unit's by looking for the background file.
        InstallSkins(HU_SKIN_IMG_ROOT);
    }
    void TearDown() override {
        // Many tests end with the frame already destroyed, hence the IsWindow check before
        // destroying it.
        if (m_hFrame && IsWindow(m_hFrame)) DestroyWindow(m_hFrame);
        if (m_hLauncher) DestroyWindow(m_hLauncher);
    }

    void Start() {
        ASSERT_TRUE(m_app.InitInstance());
        ASSERT_NE(m_app.m_pMainWnd, nullptr);
        m_pFrame = dynamic_cast<CMainFrame*>(m_app.m_pMainWnd);
        ASSERT_NE(m_pFrame, nullptr);
        // Kept apart from the frame object so that IsWindow can still be asked once the window is
        // gone.
        m_hFrame = m_pFrame->m_hWnd;
        Pump();
    }
    void Launcher() {
        m_hLauncher = LauncherWindow(LauncherProc);
        ASSERT_NE(m_hLauncher, nullptr);
    }
    // Drains the queue without blocking. WM_QUIT is counted instead of ending the loop, so
    // messages behind it are still dispatched and a second quit would show up in m_quits.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                ++m_quits;
                m_quitCode = static_cast<int>(m.wParam);
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The ten seconds guard against a hang; they measure nothing.
    bool PumpUntil(const std::function<bool()>& done) {
        return ce::testing::pump_until(done, std::chrono::seconds(10), [this] { Pump(); });
    }
    bool FrameGone() {
        return PumpUntil([&] { return !IsWindow(m_hFrame); });
    }
    // Pumps between the press and the release so that the screen handles the press before the
    // finger lifts.
    void Tap(int x, int y) {
        ce::ui::control::touch(ce::ui::control::Touch::Down, x, y);
        Pump();
        ce::ui::control::touch(ce::ui::control::Touch::Up, x, y);
        Pump();
    }
    // The last recorded change is what the line shows now; the record outlives the frame's window,
    // so results can be read after FrameGone.
    std::u16string Status() const {
        auto& shown = UpdateShownStatuses();
        return shown.empty() ? u"" : shown.back().first;
    }
    COLORREF StatusColour() const {
        auto& shown = UpdateShownStatuses();
        return shown.empty() ? 0 : shown.back().second;
    }
    // The first shown status that starts with `prefix`, and its colour.
    const std::pair<std::u16string, COLORREF>* Shown(std::u16string_view prefix) const {
        // Matching by prefix finds "Copy (" whatever percentage came first. The pointer leads into
        // the live list, so it must not be kept across a new status, which may move the entries.
        for (auto& s : UpdateShownStatuses())
            if (s.first.starts_with(prefix)) return &s;
        return nullptr;
    }
    ::testing::AssertionResult Golden(const std::string& name) {
        // Pending messages are handled and the screen is forced to paint before its pixels are
        // read; otherwise the picture could still hold the previous text.
        Pump();
        UpdateWindow(g_UpdateScreen.GetSafeHwnd());
        Pump();
        ce::ui::PixelBuffer pb = ce::ui::window_pixels(m_hFrame);
        auto image = ce::gdi::image_of({pb.pixels, pb.width, pb.height, pb.stride});
        auto problem = ce::gdi::compare_golden(
            ce::testing::source_dir() / "update/installer/tests/golden" / (name + ".png"), image,
            48);
        if (!problem) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << ": " << *problem;
    }

    CSysrefreshApp m_app;
    CMainFrame* m_pFrame = nullptr;
    HWND m_hFrame = nullptr;
    HWND m_hLauncher = nullptr;
    int m_quits = 0;  // the program's end: the main window's destruction quits the loop
    // Starts at -1 so that an exit code of 0 can only come from a received WM_QUIT.
    int m_quitCode = -1;
};

// Follows a good job from start to exit. The launcher window is present because without one the
// frame would keep the result on the screen instead of closing.
TEST_F(SysrefreshFrame, ReadyForOneSecondThenTheJobOnItsWorkerThenTheResultAndOneClose) {
    PutJob({{"app.exe", std::string(300000, 'a')}, {"sub/data.bin", std::string(5000, 'd')}});
    Launcher();
    Start();

    WCHAR title[32] = {};
    GetWindowTextW(m_hFrame, title, 32);
    EXPECT_EQ(std::u16string(title), u"SYSREFRESH");
    RECT r{};
    GetWindowRect(m_hFrame, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 480);
    EXPECT_TRUE(GetWindowLongW(m_hFrame, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(m_hFrame));
    HWND hScreen = GetDlgItem(m_hFrame, UPDATE_SCREEN_ID);
    ASSERT_NE(hScreen, nullptr);
    EXPECT_EQ(hScreen, g_UpdateScreen.GetSafeHwnd());
    EXPECT_EQ(Status(), u"Ready...");
    EXPECT_EQ(StatusColour(), UPDATE_COLOR_READY);
    EXPECT_TRUE(Golden("ready"));

    // One millisecond short of the delay the timer must not have fired, so "Ready..." is still the
    // only status; the single millisecond added below then starts the job.
    ce::clock::advance(TID_START_UPDATE_MS - 1);
    Pump();
    EXPECT_FALSE(m_pFrame->IsJobRunning());
    EXPECT_EQ(UpdateShownStatuses().size(), 1u);

    ce::clock::advance(1);
    ASSERT_TRUE(FrameGone());
    EXPECT_EQ(Status(), u"Copy and verifying finished.(Success)");
    EXPECT_EQ(StatusColour(), UPDATE_COLOR_SUCCESS);
    // The percentages depend on how the copy proceeds, so only the beginning of the text and its
    // colour are checked.
    auto* copy = Shown(u"Copy (");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->second, UPDATE_COLOR_COPY);
    auto* verify = Shown(u"Verifying CRC32 : ");
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->second, UPDATE_COLOR_VERIFY);
    // Each change is shown once: no status follows an equal one.
    auto& shown = UpdateShownStatuses();
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]);

    auto unit = ce::runtime::root_dir() / "NAND Flash" / "App";
    EXPECT_EQ(Get(unit / "app.exe"), std::string(300000, 'a'));
    EXPECT_EQ(Get(unit / "sub" / "data.bin"), std::string(5000, 'd'));
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(m_quitCode, 0);
    EXPECT_TRUE(g_launcher.empty()) << "a normal job tells the launcher nothing";
    EXPECT_EQ(ce::devices::reboot_requests(), 0);
}

// No launcher exists here, so the frame would normally hold the result. That it disappears shows
// that the earlier close request was remembered and carried out when the job ended.
TEST_F(SysrefreshFrame, ACloseDuringTheJobWaitsForItsEndAndTheFrameClosesOnce) {
    // Large enough that the job is still copying when the close arrives.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 24; ++i)
        files.push_back({"f" + std::to_string(i) + ".bin", std::string(1 << 20, char('a' + i))});
    // 24 files of 1 MiB each, 24 MiB in all.
    PutJob(files);
    Start();
    ce::clock::advance(TID_START_UPDATE_MS);
    // The close has to arrive while the worker is busy; posted before that, it would test an
    // ordinary close.
    ASSERT_TRUE(PumpUntil([&] { return m_pFrame->IsJobRunning(); }));
    m_pFrame->PostMessage(WM_CLOSE);
    Pump();
    EXPECT_TRUE(IsWindow(m_hFrame)) << "the frame stays while its job runs";

    ASSERT_TRUE(FrameGone());
    EXPECT_EQ(Status(), u"Copy and verifying finished.(Success)");
    // Complete sizes, and both logs below, show that the close did not cut the copy or the
    // verification short.
    for (auto& [name, bytes] : files)
        EXPECT_EQ(fs::file_size(ce::runtime::root_dir() / "NAND Flash" / "App" / name),
                  bytes.size());
    EXPECT_TRUE(fs::exists(App() / "COPYLOG.TXT"));
    EXPECT_TRUE(fs::exists(App() / "CRCLOG.TXT"));
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(m_quitCode, 0);
}

// Takes both ways out of UpdateExit in one run: first the reboot, which leaves the updater open,
// then the hand-over to a launcher that has appeared since.
TEST_F(SysrefreshFrame, WithoutAJobFileExitRebootsWithoutTheLauncherAndHandsOverWithIt) {
    Start();
    ce::clock::advance(TID_START_UPDATE_MS);
    ASSERT_TRUE(PumpUntil([&] { return Status() == u"Not Found Upgrade.ini."; }));
    // The status can be seen before the worker has finished, so the end of the job is awaited
    // separately.
    ASSERT_TRUE(PumpUntil([&] { return !m_pFrame->IsJobRunning(); }));
    EXPECT_EQ(g_UpdateScreen.m_info.button[UPDATE_EXIT_BUTTON].bUse, 1);
    EXPECT_TRUE(Golden("not-found"));

    // Beside the button, or another button's index: nothing.
    Tap(320, 383);
    Tap(400, 345);
    // Posted directly, since the screen has no second button to tap; UpdateExit must ignore any
    // index but the Exit button's.
    m_pFrame->PostMessage(UM_UPDATE_BUTTON, 1, 0);
    Pump();
    EXPECT_EQ(ce::devices::reboot_requests(), 0);
    EXPECT_TRUE(IsWindow(m_hFrame));

    // No launcher: the unit reboots (through the platform's hook) and the updater stays.
    int reboots = 0;
    ce::devices::set_reboot_hook([&] { ++reboots; });
    // Inside the button, at half its height: 348 + 35 = 383.
    Tap(400, 383);
    EXPECT_EQ(ce::devices::reboot_requests(), 1);
    EXPECT_EQ(reboots, 1);
    EXPECT_TRUE(IsWindow(m_hFrame));
    // The hook refers to the local counter, so it is removed before that counter goes out of
    // scope.
    ce::devices::set_reboot_hook({});

    // With the launcher: one UM_INSTALL_EXIT (0, 0) and the updater closes.
    Launcher();
    Tap(400, 383);
    ASSERT_TRUE(FrameGone());
    ASSERT_EQ(g_launcher.size(), 1u);
    EXPECT_EQ(g_launcher[0].msg, UM_INSTALL_EXIT);
    // The number is pinned as well as the name, because the message passes between two programs
    // that must agree on it.
    EXPECT_EQ(g_launcher[0].msg, 0x5BDu);
    EXPECT_EQ(g_launcher[0].wp, 0u);
    EXPECT_EQ(g_launcher[0].lp, 0);
    // Still the one request from the first tap: handing over to the launcher must not reboot as
    // well.
    EXPECT_EQ(ce::devices::reboot_requests(), 1);
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(m_quitCode, 0);
}

// A card made by hand carries the job but not the updater's images: the screen is drawn
// with the unit's own copy of them; a job file that is no INI file says so, with Exit.
TEST_F(SysrefreshFrame, ACardWithoutImagesIsDrawnWithTheUnitsAndAnUnreadableJobSaysSo) {
    // Removing the card's images makes UpdateSkinDraw fall back to the unit's folder, which is
    // filled just below.
    fs::remove_all(App() / "System");
    const auto unit = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0" / "Update";
    fs::create_directories(unit.parent_path());
    fs::copy(fs::path(HU_SKIN_IMG_ROOT) / "Update", unit, fs::copy_options::recursive);
    // The length is given because the bytes are raw data and not text.
    Put(App() / "Upgrade.ini", std::string("\x01\x9c\xff=\n\x07[\xfe\n", 9));
    Start();
    // The same picture as with the card's images, since both folders are copies of one drawn set;
    // the fallback must not change the look.
    EXPECT_TRUE(Golden("ready"));
    ce::clock::advance(TID_START_UPDATE_MS);
    ASSERT_TRUE(PumpUntil([&] { return Status() == u"Cannot read Upgrade.ini."; }));
    ASSERT_TRUE(PumpUntil([&] { return !m_pFrame->IsJobRunning(); }));
    EXPECT_EQ(g_UpdateScreen.m_info.button[UPDATE_EXIT_BUTTON].bUse, 1);
    EXPECT_TRUE(Golden("cannot-read"));
}

TEST_F(SysrefreshFrame, AFailingJobShowsItsErrorCountInRed) {
    // PutJob spoils the CRC of the first file only, so one of the two fails and the count reads 1.
    PutJob({{"a.bin", "alpha"}, {"b.bin", "beta"}}, true);
    // With a launcher present even a failed job closes the frame; the status is then read from the
    // record.
    Launcher();
    Start();
    ce::clock::advance(TID_START_UPDATE_MS);
    ASSERT_TRUE(FrameGone());
    EXPECT_EQ(Status(), u"CRC Error occurred.(Failure)(Error : 1 files)");
    EXPECT_EQ(StatusColour(), UPDATE_COLOR_FAILURE);
}

// With no update launcher to hand back to, the result stays on the screen with the Exit
// button until the person leaves it, and Exit reboots the unit.
struct HeldResult {
    // Whether the card's CRC list is spoiled, then the text and colour the screen must hold at the
    // end.
    bool broken;
    const char16_t* result;
    COLORREF colour;
};
class SysrefreshWithoutLauncher : public SysrefreshFrame,
                                  public ::testing::WithParamInterface<HeldResult> {};

// Runs once with a good card and once with a spoiled one: success and failure must both wait for
// the person.
TEST_P(SysrefreshWithoutLauncher, TheResultStaysUntilExitReboots) {
    PutJob({{"a.bin", "alpha"}, {"b.bin", "beta"}}, GetParam().broken);
    Start();
    ce::clock::advance(TID_START_UPDATE_MS);
    ASSERT_TRUE(PumpUntil([&] { return Status() == GetParam().result; }));
    ASSERT_TRUE(PumpUntil([&] { return !m_pFrame->IsJobRunning(); }));
    // Handles whatever the end of the job left in the queue, so a wrongly posted close would take
    // effect before the window is checked.
    Pump();
    EXPECT_TRUE(IsWindow(m_hFrame)) << "the result stays";
    EXPECT_EQ(StatusColour(), GetParam().colour);
    EXPECT_EQ(g_UpdateScreen.m_info.button[UPDATE_EXIT_BUTTON].bUse, 1);

    int reboots = 0;
    ce::devices::set_reboot_hook([&] { ++reboots; });
    Tap(400, 383);
    EXPECT_EQ(ce::devices::reboot_requests(), 1);
    EXPECT_EQ(reboots, 1);
    ce::devices::set_reboot_hook({});
    // Exit leaves the result on the line, as UpdateExit sets no status of its own.
    EXPECT_EQ(Status(), GetParam().result);
}

// The suffix after the test's name comes from the flag, so a failing case can be told by name.
INSTANTIATE_TEST_SUITE_P(
    Results, SysrefreshWithoutLauncher,
    ::testing::Values(
        HeldResult{false, u"Copy and verifying finished.(Success)", UPDATE_COLOR_SUCCESS},
        HeldResult{true, u"CRC Error occurred.(Failure)(Error : 1 files)", UPDATE_COLOR_FAILURE}),
    [](const auto& info) { return info.param.broken ? "AWrongCrc" : "AGoodCard"; });

// The phases as the job shows them, one picture each.
TEST_F(SysrefreshFrame, GoldenPicturesOfThePhases) {
    // The clock is never advanced, so the job does not start and cannot overwrite the statuses set
    // by hand below.
    Start();
    struct Case {
        const char* golden;
        const char16_t* text;
        COLORREF colour;
    } cases[] = {
        {"copying", u"Copy (42%)", UPDATE_COLOR_COPY},
        {"verifying", u"Verifying CRC32 : 63%", UPDATE_COLOR_VERIFY},
        {"success", u"Copy and verifying finished.(Success)", UPDATE_COLOR_SUCCESS},
        {"failure", u"CRC Error occurred.(Failure)(Error : 3 files)", UPDATE_COLOR_FAILURE},
    };
    for (const Case& c : cases) {
        // Allowed without the queue because the test runs on the frame's own thread.
        UpdateSetStatus(c.text, c.colour);
        EXPECT_TRUE(Golden(c.golden));
    }
}

TEST_F(SysrefreshFrame, MissingSkinFilesStillShowTheTexts) {
    // The card loses its images and this test puts none in the unit's folder, so the text has to
    // be drawn without a background.
    fs::remove_all(App() / "System");
    Start();
    UpdateSetStatus(u"Copy (42%)", UPDATE_COLOR_COPY);
    Pump();
    UpdateWindow(g_UpdateScreen.GetSafeHwnd());
    Pump();
    ce::ui::PixelBuffer pb = ce::ui::window_pixels(m_hFrame);
    auto image = ce::gdi::image_of({pb.pixels, pb.width, pb.height, pb.stride});
    int text = 0;
    // The status field's own area: 600 by 46 pixels from (100, 200).
    for (int y = 200; y < 246; ++y)
        for (int x = 100; x < 700; ++x) {
            // Read as 0xRRGGBB, full cyan is 0x00FFFF: red 0 lies below 0x40 and green and blue
            // 0xFF lie above 0xC0, so it counts, while black or white pixels do not.
            uint32_t p = image.at(x, y);
            // The copy colour 0x00FFFF00 (BBGGRR) is cyan on the screen.
            if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0) ++text;
        }
    EXPECT_GT(text, 100) << "no text on a screen without its images";
}

}  // namespace
