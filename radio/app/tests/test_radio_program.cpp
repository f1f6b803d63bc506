// The radio program started as a process of its own: this test process holds the window
// server and two stand-ins, "ZAL_MAINMENU" and "ZAL_INTMGR", that record what reaches them.
// No tuner is present: the library fails to open the chip and the frame runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ce/kernel.h"
#include "ce/peer_windows.h"
#include "ce/process.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

constexpr const char16_t* kRadioPath = u"\\ZAL\\System\\Radio.exe";

using ce::testing::pump_until;

class RadioProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ce::kernel::register_program(kRadioPath, HU_RADIO_PROGRAM);
        m_hMainMenu = ce::testing::make_peer_window(ZAL_MAINMENU);
        m_hIntMgr = ce::testing::make_peer_window(ZAL_INTMGR);
        ASSERT_NE(m_hMainMenu, nullptr);
        ASSERT_NE(m_hIntMgr, nullptr);
        m_uSystemProc = RegisterWindowMessageW(ZAL_SYSTEM_PROC_NAME);
        ce::testing::heard().clear();
    }
    PROCESS_INFORMATION Start() {
        PROCESS_INFORMATION pi = m_programs.start(kRadioPath);
        EXPECT_NE(pi.hProcess, nullptr) << GetLastError();
        return pi;
    }
    bool Ended(const PROCESS_INFORMATION& pi) {
        return pump_until([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; });
    }
    size_t Count(HWND h, UINT msg, WPARAM wp, LPARAM lp) const {
        size_t n = 0;
        for (const ce::testing::Heard& note : ce::testing::heard())
            if (note.hwnd == h && note.msg == msg && note.wp == wp && note.lp == lp) ++n;
        return n;
    }
    bool PumpUntilCount(HWND h, UINT msg, WPARAM wp, LPARAM lp, size_t n) {
        return pump_until([&] { return Count(h, msg, wp, lp) >= n; });
    }
    HWND WaitRadio() {
        HWND h = nullptr;
        pump_until([&] { return (h = FindWindowW(nullptr, ZAL_RADIO)) != nullptr; });
        return h;
    }

    HWND m_hMainMenu = nullptr;
    HWND m_hIntMgr = nullptr;
    UINT m_uSystemProc = 0;
    ce::testing::StartedPrograms m_programs;
};

TEST_F(RadioProgram, StartsHiddenShowsOnRequestReportsActiveAndASecondStartHandsOver) {
    PROCESS_INFORMATION first = Start();
    HWND hRadio = WaitRadio();
    ASSERT_NE(hRadio, nullptr);

    // The activation's answers prove the message loop runs, so start-up is over.
    PostMessageW(hRadio, UM_APP_ACTIVE_REPORT, 0, 0);
    ASSERT_TRUE(PumpUntilCount(m_hMainMenu, UM_APP_ACTIVE_REPORT, 0, APP_ID_RADIO, 1));
    ASSERT_TRUE(PumpUntilCount(m_hIntMgr, m_uSystemProc, 7, 1, 1));
    EXPECT_FALSE(IsWindowVisible(hRadio));
    // Hidden, although APP_Show was written 1 during creation.
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 99), 1u);

    // (0, non-zero) changes nothing; (1, 0) shows it full screen.
    PostMessageW(hRadio, UM_SHOWWINDOW, 0, 5);
    PostMessageW(hRadio, UM_SHOWWINDOW, 1, 0);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hRadio) != FALSE; }));
    RECT r{};
    GetWindowRect(hRadio, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 480);

    PostMessageW(hRadio, UM_SHOWWINDOW, 0, 0);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hRadio) == FALSE; }));
    pump_until([] { return ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 99) == 0; });
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 99), 0u);

    // A second start posts show and activation to the running radio and ends.
    PROCESS_INFORMATION second = Start();
    ASSERT_TRUE(Ended(second));
    ASSERT_TRUE(PumpUntilCount(m_hMainMenu, UM_APP_ACTIVE_REPORT, 0, APP_ID_RADIO, 2));
    ASSERT_TRUE(PumpUntilCount(m_hIntMgr, m_uSystemProc, 7, 1, 2));
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(hRadio) != FALSE; }));
    EXPECT_EQ(FindWindowW(nullptr, ZAL_RADIO), hRadio);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(RadioProgram, CloseRequestHidesAndReportsInactiveThenDestructionReportsTheUnitFree) {
    PROCESS_INFORMATION pi = Start();
    HWND hRadio = WaitRadio();
    ASSERT_NE(hRadio, nullptr);
    PostMessageW(hRadio, UM_SHOWWINDOW, 1, 0);
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hRadio) != FALSE; }));

    PostMessageW(hRadio, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(PumpUntilCount(m_hMainMenu, UM_APP_INACTIVE_REPORT, 0, APP_ID_RADIO, 1));
    // RDS is off without FactoryInfo, so no RDS service keeps the unit busy.
    ASSERT_TRUE(PumpUntilCount(m_hIntMgr, m_uSystemProc, 7, 0, 1));
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(hRadio) == FALSE; }));

    PostMessageW(hRadio, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended(pi));
    EXPECT_TRUE(PumpUntilCount(m_hIntMgr, m_uSystemProc, 7, 0, 2));
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 99), 0u);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

}  // namespace
