// tapcheck: the marks of presses and releases on the grid, the press colours wrapping after
// 255 presses, CLEAR and EXIT, and the program run as its own process.
#include <gtest/gtest.h>

#include "TapcheckDlg.h"
#include "ToolTest.h"
#include "ce/ui_control.h"

namespace {

namespace control = ce::ui::control;
using tooltest::pixel;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kRed = 0xFF0000;

class Tapcheck : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        ASSERT_TRUE(dlg.Create(IDD_TAPCHECK_DIALOG));
        hwnd = dlg.GetSafeHwnd();
        tooltest::drain();
    }
    void TearDown() override {
        if (IsWindow(hwnd)) dlg.DestroyWindow();
    }
    void down(int x, int y) {
        control::touch(control::Touch::Down, x, y);
        tooltest::drain();
    }
    void up(int x, int y) {
        control::touch(control::Touch::Up, x, y);
        tooltest::drain();
    }
    CTapcheckDlg dlg;
    HWND hwnd = nullptr;
};

TEST_F(Tapcheck, GridThenPressAndReleaseMarks) {
    EXPECT_EQ(pixel(hwnd, 0, 0), 0u);
    EXPECT_EQ(pixel(hwnd, 790, 475), 0u) << "the last vertical line";
    EXPECT_EQ(pixel(hwnd, 795, 470), 0u) << "the last horizontal line";
    EXPECT_EQ(pixel(hwnd, 105, 105), kWhite);

    down(105, 105);
    EXPECT_EQ(pixel(hwnd, 105, 105), 0u) << "the first press's cross is RGB(0, 0, 0)";
    EXPECT_EQ(pixel(hwnd, 104, 105), 0u);
    EXPECT_EQ(pixel(hwnd, 105, 106), 0u);
    EXPECT_EQ(pixel(hwnd, 101, 105), kRed) << "the ring";
    EXPECT_EQ(pixel(hwnd, 105, 108), kRed);
    up(225, 145);
    EXPECT_EQ(pixel(hwnd, 225, 145), kGreen);
    EXPECT_EQ(pixel(hwnd, 225, 146), kGreen);
    EXPECT_EQ(pixel(hwnd, 221, 145), kGreen) << "the release's ring";
    EXPECT_EQ(dlg.PressCount(), 1);

    // A quick second press at one point comes as a double click: marked all the same.
    down(305, 305);
    up(305, 305);
    down(305, 305);
    EXPECT_EQ(pixel(hwnd, 304, 305), 0x020000u);
    EXPECT_EQ(pixel(hwnd, 301, 305), kRed);
    EXPECT_EQ(dlg.PressCount(), 3);
}

TEST_F(Tapcheck, The255thPressIsDarkRedAndThe256thBlackAgain) {
    for (int i = 0; i < 254; ++i) {
        down(15 + (i % 70) * 10, 15);
        up(15 + (i % 70) * 10, 15);
    }
    down(305, 305);
    EXPECT_EQ(pixel(hwnd, 305, 305), 0xFE0000u);
    up(405, 405);
    down(505, 305);
    EXPECT_EQ(pixel(hwnd, 505, 305), 0u);
    EXPECT_EQ(dlg.PressCount(), 1);
}

TEST_F(Tapcheck, ClearRepaintsTheGridWithoutMarks) {
    down(105, 105);
    up(125, 125);
    ASSERT_NE(pixel(hwnd, 125, 125), kWhite);
    HWND clear = dlg.GetDlgItem(IDC_TAPCHECK_CLEAR)->GetSafeHwnd();
    RECT r{};
    GetWindowRect(clear, &r);
    control::tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    tooltest::drain();
    EXPECT_EQ(pixel(hwnd, 105, 105), kWhite);
    EXPECT_EQ(pixel(hwnd, 125, 125), kWhite);
    EXPECT_EQ(pixel(hwnd, 100, 105), 0u) << "the grid is back";
}

TEST_F(Tapcheck, MarksLook) {
    const POINT presses[] = {{40, 40}, {400, 240}, {757, 32}, {123, 401}, {555, 333}};
    for (POINT p : presses) {
        down(p.x, p.y);
        up(p.x + 12, p.y + 7);
    }
    EXPECT_TRUE(tooltest::matches_golden("tools/tapcheck", "tapcheck_marks", hwnd));
}

TEST(TapcheckProgram, ExitEndsTheProgramAtOnce) {
    tooltest::Program program(u"\\Windows\\tapcheck.exe", HU_TAPCHECK);
    ASSERT_TRUE(program.started());
    HWND h = tooltest::wait_window(u"tapcheck");
    ASSERT_NE(h, nullptr);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 480);
    control::tap(745, 440);  // EXIT
    EXPECT_EQ(program.exit_code(), 0);
}

}  // namespace
