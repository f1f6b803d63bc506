// The phone program started as a process of its own: this test process holds the window
// server and a main menu that records what reaches it. No module answers on "COM2:": the
// program runs on without it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/storage.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

constexpr const char16_t* kPath = u"\\ZAL\\System\\Bluetooth.exe";

struct Note {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Note&) const = default;
};
std::vector<Note> g_notes;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER && msg < 0xC000) {
        g_notes.push_back({msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Pumps until `done` holds; the ten seconds are a guard against a hang, not a measure.
bool PumpUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t Count(UINT msg, WPARAM wp, LPARAM lp) {
    size_t n = 0;
    for (const Note& note : g_notes) n += note == Note{msg, wp, lp};
    return n;
}

class PhoneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ce::kernel::register_program(kPath, HU_BLUETOOTH_PROGRAM);
        CreateDirectoryW(u"\\NAND Flash", nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"PhoneMenu";
        RegisterClassW(&wc);
        m_hMenu = CreateWindowExW(0, u"PhoneMenu", ZAL_MAINMENU, WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(m_hMenu, nullptr);
        g_notes.clear();
    }
    void TearDown() override {
        for (auto& pi : m_started) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    PROCESS_INFORMATION Start() {
        PROCESS_INFORMATION pi{};
        std::u16string args;
        EXPECT_TRUE(CreateProcessW(kPath, args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &pi));
        m_started.push_back(pi);
        return pi;
    }
    HWND m_hMenu = nullptr;
    std::vector<PROCESS_INFORMATION> m_started;
};

TEST_F(PhoneProgram, StartsHiddenShowsOnRequestASecondStartHandsOverAndACloseKeepsItRunning) {
    PROCESS_INFORMATION first = Start();
    HWND hPhone = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (hPhone = FindWindowW(nullptr, ZAL_BLUETOOTH)) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(hPhone));

    PostMessageW(hPhone, UM_SHOWWINDOW, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hPhone) != FALSE; }));
    RECT rc{};
    GetWindowRect(hPhone, &rc);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, 800);
    EXPECT_EQ(rc.bottom, 480);

    // A second start shows the first one again and ends without a report of its own.
    PostMessageW(hPhone, UM_SHOWWINDOW, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hPhone); }));
    PROCESS_INFORMATION second = Start();
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0; }));
    ASSERT_TRUE(PumpUntil([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH) == 2; }));
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(hPhone) != FALSE; }));  // after the report
    EXPECT_EQ(FindWindowW(nullptr, ZAL_BLUETOOTH), hPhone);

    // A close request hides it and reports inactive, then closed; the process stays.
    PostMessageW(hPhone, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(UM_APP_CLOSE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    size_t inactive = 0, closed = 0;
    for (size_t i = 0; i < g_notes.size(); ++i) {
        if (g_notes[i] == Note{UM_APP_INACTIVE_REPORT, 0, APP_ID_BLUETOOTH}) inactive = i + 1;
        if (g_notes[i] == Note{UM_APP_CLOSE_REPORT, 0, APP_ID_BLUETOOTH}) closed = i + 1;
    }
    EXPECT_GT(inactive, 0u);
    EXPECT_LT(inactive, closed);
    EXPECT_FALSE(IsWindowVisible(hPhone));
    EXPECT_NE(WaitForSingleObject(first.hProcess, 0), WAIT_OBJECT_0);

    // Only WM_CLOSE ends it, with the settings saved.
    PostMessageW(hPhone, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0; }));
    HANDLE f = CreateFileW(u"\\NAND Flash\\Bluetooth.cfg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(f, nullptr), 32u);
    CloseHandle(f);
}

// A main menu that does not answer: each report gives up after its time-out, and the
// program shows itself all the same.
TEST_F(PhoneProgram, AMainMenuThatDoesNotAnswerStopsNothing) {
    Start();
    HWND hPhone = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (hPhone = FindWindowW(nullptr, ZAL_BLUETOOTH)) != nullptr; }));
    // The main menu's thread (this one) stops taking messages.
    PostMessageW(hPhone, UM_SHOWWINDOW, 1, 0);
    bool shown = false;
    for (int i = 0; i < 1000 && !shown; ++i) {
        shown = IsWindowVisible(hPhone) != FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown);
}

}  // namespace
