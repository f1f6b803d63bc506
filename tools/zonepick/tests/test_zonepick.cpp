// zonepick as a process against a disc loader window in this process: the codes "SET"
// posts, a close message, no loader, a second start, a window of its title already there,
// and its screen with and without its bitmaps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "ToolTest.h"
#include "Zonepick.h"
#include "ce/gdi_golden.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

constexpr char16_t kProgram[] = u"\\ZAL\\System\\zonepick.exe";
std::vector<WPARAM> g_codes;

LRESULT loader_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_LOADER_REGION_SET) g_codes.push_back(wp);
    return DefWindowProcW(h, msg, wp, lp);
}

HWND MakeWindow(LPCWSTR title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = loader_proc;
    wc.lpszClassName = u"LoaderStandIn";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"LoaderStandIn", title, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr);
}
HWND MakeLoader() {
    return MakeWindow(ZAL_LOADER);
}

// A touch at the middle of button i.
void Tap(int i) {
    static const POINT kCentres[kZoneButtons] = {{54, 134},  {54, 234},  {54, 334},
                                                 {54, 434},  {454, 134}, {454, 234},
                                                 {454, 334}, {666, 431}, {752, 36}};
    ce::ui::control::tap(kCentres[i].x, kCentres[i].y);
}

// Handles this thread's messages for a while: what was posted has arrived after it.
void Settle() {
    ce::testing::pump_for(std::chrono::milliseconds(300));
}

// The window once it is shown at the end of its making: its button set's child exists (made
// after the window hid itself) and the window is visible again.
HWND WaitShown() {
    HWND w = nullptr;
    tooltest::pump_until([&] {
        w = FindWindowW(nullptr, ZAL_ZONEPICK);
        if (!w || !IsWindowVisible(w)) return false;
        for (const auto& e : ce::ui::control::windows())
            if (e.parent == w) return true;
        return false;
    });
    return w;
}

// The unit's screen (the program's window in front) against a golden picture.
::testing::AssertionResult ScreenMatches(const std::string& name) {
    const auto file = ce::runtime::runtime_dir() / (name + ".png");
    if (!ce::ui::control::shot(file)) return ::testing::AssertionFailure() << "no shot";
    auto image = ce::gdi::read_png(file);
    if (!image) return ::testing::AssertionFailure() << "no picture";
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "tools/zonepick/tests/golden" / (name + ".png"), *image, 8);
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << *problem;
}

void InstallImages() {
    namespace fs = std::filesystem;
    const fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0";
    fs::create_directories(to);
    fs::copy(HU_SKIN_IMG_ROOT, to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(Zonepick, SetPostsTheChosenCodeAgainAndAgainAndOnlyExitEndsIt) {
    HWND loader = MakeLoader();
    g_codes.clear();
    tooltest::Program program(kProgram, HU_ZONEPICK);
    ASSERT_TRUE(program.started());
    HWND w = WaitShown();
    ASSERT_NE(w, nullptr);
    Tap(kZoneSetButton);  // nothing chosen yet
    Settle();
    EXPECT_TRUE(g_codes.empty());
    Tap(6);  // the seventh box is region 8
    Tap(kZoneSetButton);
    ASSERT_TRUE(tooltest::pump_until([] { return g_codes.size() == 1; }));
    EXPECT_EQ(g_codes, std::vector<WPARAM>{8});
    Tap(5);
    Tap(kZoneSetButton);
    Tap(kZoneSetButton);  // no box shows checked now, the code stays
    ASSERT_TRUE(tooltest::pump_until([] { return g_codes.size() == 3; }));
    EXPECT_EQ(g_codes, (std::vector<WPARAM>{8, 6, 6}));
    PostMessageW(w, WM_CLOSE, 0, 0);
    Settle();
    EXPECT_TRUE(IsWindow(w)) << "a close message changes nothing";
    Tap(kZoneExitButton);
    EXPECT_EQ(program.exit_code(), 0);
    DestroyWindow(loader);
}

TEST(Zonepick, ALoaderStartedAfterItHearsNothingAndNoBitmapsStillDrawTheTexts) {
    g_codes.clear();
    tooltest::Program program(kProgram, HU_ZONEPICK);
    HWND w = WaitShown();
    ASSERT_NE(w, nullptr);
    // The window shows while it is being made; a message it answers comes from its loop,
    // after its one look-up of the loader.
    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer), 0);
    HWND loader = MakeLoader();
    Tap(0);
    Tap(kZoneSetButton);
    Settle();
    EXPECT_TRUE(g_codes.empty());
    EXPECT_TRUE(ScreenMatches("zonepick_no_bitmaps"));
    Tap(kZoneExitButton);
    EXPECT_EQ(program.exit_code(), 0);
    DestroyWindow(loader);
}

TEST(Zonepick, TheScreenWithItsBitmaps) {
    InstallImages();
    tooltest::Program program(kProgram, HU_ZONEPICK);
    HWND w = WaitShown();
    ASSERT_NE(w, nullptr);
    Tap(2);
    Settle();
    EXPECT_TRUE(ScreenMatches("zonepick"));
    Tap(kZoneExitButton);
    EXPECT_EQ(program.exit_code(), 0);
}

TEST(Zonepick, ASecondStartOrAWindowOfItsTitleEndsItAtOnce) {
    {
        tooltest::Program first(kProgram, HU_ZONEPICK);
        HWND w = WaitShown();
        ASSERT_NE(w, nullptr);
        tooltest::Program second(kProgram, HU_ZONEPICK);
        EXPECT_EQ(second.exit_code(), 1);
        Tap(kZoneExitButton);
        EXPECT_EQ(first.exit_code(), 0);
    }
    // A window of its title without the program's mutex: no windowless loop is left running.
    HWND other = MakeWindow(ZAL_ZONEPICK);
    tooltest::Program again(kProgram, HU_ZONEPICK);
    EXPECT_EQ(again.exit_code(), 1);
    DestroyWindow(other);
}

}  // namespace
