// ramprobe: the CPU load from idle times (fixtures of 1, 4 and 16 processors, counters that
// step or are unknown), the texts and refresh periods of its dialog on the manual clock, the
// testing time, and one instance: a second start asks the first to come to the front.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CpuLoad.h"
#include "RamprobeDlg.h"
#include "ToolTest.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/registry.h"
#include "ce/ui_control.h"
#include "system/FactoryTools.h"

namespace {

CString text_of(CWnd& dlg, UINT id) {
    CString s;
    dlg.GetDlgItemText(id, s);
    return s;
}

TEST(CpuLoad, FromFixturesOfOneFourAndSixteenProcessors) {
    const long hz = ::sysconf(_SC_CLK_TCK);
    ASSERT_EQ(hz, 100) << "the fixtures are written in ticks of 10 ms";
    tooltest::ProcFixture proc;
    struct Case {
        int cpus;
        int load;  // what the two readings 2 s apart mean
    };
    for (Case c : {Case{1, 25}, Case{4, 60}, Case{16, 97}, Case{4, 0}, Case{16, 100}}) {
        // 2 s on every processor is 200 ticks each; the idle part of it, half as waiting for IO.
        unsigned long long idle = 200ull * c.cpus * (100 - c.load) / 100;
        proc.stat(c.cpus, 5000, 100000, 700);
        DWORD i1 = GetIdleTime();
        proc.stat(c.cpus, 5000 + 200ull * c.cpus - idle, 100000 + idle / 2, 700 + idle - idle / 2);
        DWORD i2 = GetIdleTime();
        CCpuLoadMeter meter;
        EXPECT_EQ(meter.Measure(10000, i1, 12000, i2), c.load) << c.cpus << " cpus";
    }
}

TEST(CpuLoad, StaysWithinZeroToHundredAndKeepsTheLastValueWhenUnknown) {
    constexpr DWORD kUnknown = CCpuLoadMeter::kUnknown;
    struct Step {
        DWORD t1, i1, t2, i2;
        int load;
        const char* what;
    };
    const Step steps[] = {
        {1000, 500, 3000, 1000, 75, "a quarter idle"},
        {3000, 1000, 5000, 9000, 0, "an idle delta above the tick delta (a counter step)"},
        {5000, 9000, 7000, 9500, 75, "back to normal"},
        {7000, 9500, 9000, kUnknown, 75, "unknown: the last load"},
        {9000, kUnknown, 11000, 12000, 75, "unknown at the start: the last load"},
        {11000, 12000, 11000, 12000, 75, "equal ticks: the previous idle share"},
        {0xFFFFFC18, 100, 1000, 1100, 50, "the tick count wrapped"},
        {13000, 5000, 15000, 4000, 0, "the idle counter went back"},
    };
    CCpuLoadMeter meter;
    for (const Step& s : steps) EXPECT_EQ(meter.Measure(s.t1, s.i1, s.t2, s.i2), s.load) << s.what;
}

TEST(Ramprobe, TestingTimeCountsDaysOfTheMonthFromZero) {
    struct Case {
        WORD month, day, hour, minute, second;
        const char16_t* text;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0, u"Day(00) / 00:00:00"},
        {1, 1, 9, 5, 7, u"Day(00) / 09:05:07"},
        {1, 31, 23, 59, 59, u"Day(30) / 23:59:59"},
        {2, 1, 0, 0, 1, u"Day(00) / 00:00:01"},  // after 31 days the month changes
    };
    for (const Case& c : cases) {
        SYSTEMTIME t{};
        t.wYear = 2011;
        t.wMonth = c.month;
        t.wDay = c.day;
        t.wHour = c.hour;
        t.wMinute = c.minute;
        t.wSecond = c.second;
        EXPECT_EQ(RamprobeTestingTime(t), CString(c.text));
    }
}

class RamprobeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        InitCommonControls();
        proc.meminfo(1024000, 256000);
        proc.stat(4, 1000, 1000);
        ASSERT_TRUE(dlg.Create(IDD_RAMPROBE_DIALOG));
        tooltest::drain();
    }
    void TearDown() override {
        if (IsWindow(dlg.GetSafeHwnd())) dlg.DestroyWindow();
    }
    // Moves the clock in steps the timers see one by one; each step waits for the load
    // thread to take it, so its measurement reads the time it woke at.
    void advance(int ms, int step = 50) {
        for (int done = 0; done < ms; done += step) {
            ASSERT_TRUE(ce::clock::advance_settled(step));
            tooltest::drain();
        }
    }
    tooltest::ProcFixture proc;
    CRamprobeDlg dlg;
};

TEST_F(RamprobeDialog, ShowsMemoryAndRefreshesOnceASecondOrFourTimesWithTheFastBox) {
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_MEM), CString(u"768000 / 1024000 KB (75 %)\r\n"));
    EXPECT_EQ(dlg.SendDlgItemMessage(IDC_RAMPROBE_MEMBAR, PBM_GETPOS), 25);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_CPU), CString(u"0 %"));
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_TIME), CString(u""));
    EXPECT_EQ(dlg.GetExStyle() & WS_EX_TOPMOST, static_cast<DWORD>(WS_EX_TOPMOST));

    int first = dlg.Refreshes();
    proc.meminfo(2048000, 2048000);
    advance(1000);
    EXPECT_EQ(dlg.Refreshes(), first + 1);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_MEM), CString(u"0 / 2048000 KB (0 %)\r\n"));
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_TIME), CString(u"")) << "empty until the second tick";

    dlg.SendDlgItemMessage(IDC_RAMPROBE_FAST, BM_CLICK);
    tooltest::drain();
    advance(1000);  // the period is read when the timer is armed again: one more second
    int fast_from = dlg.Refreshes();
    advance(1000);
    EXPECT_EQ(dlg.Refreshes(), fast_from + 4);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_TIME).Left(17), CString(u"Day(00) / 00:00:0"))
        << "the unit's clock was set to 2011-01-01 00:00:00";
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2011);
}

TEST_F(RamprobeDialog, CpuValueIsNewOnlyEveryTwoSecondsAfterTheFirstThree) {
    dlg.SendDlgItemMessage(IDC_RAMPROBE_FAST, BM_CLICK);
    tooltest::drain();
    // The idle time never grows in the fixture: a full load once measured.
    advance(4900);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_CPU), CString(u"0 %"));
    advance(350);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_CPU), CString(u"100 %"));
    // Half idle from here: the next value comes at 7 s, not before.
    proc.stat(4, 1000, 1000 + 400);
    advance(1500);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_CPU), CString(u"100 %"));
    advance(500);
    EXPECT_EQ(text_of(dlg, IDC_RAMPROBE_CPU), CString(u"50 %"));
    EXPECT_TRUE(tooltest::matches_golden("tools/ramprobe", "ramprobe", dlg.GetSafeHwnd()));
}

// The test holds the instance mutex, so the program it starts is the second instance.
class SecondInstance : public ::testing::Test {
protected:
    void SetUp() override {
        mutex = CreateMutex(nullptr, FALSE, MA_RAMPROBE);
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == UM_ACTIVATE_INSTANCE) heard.push_back({wp, lp});
            return DefWindowProcW(h, m, wp, lp);
        };
        wc.lpszClassName = u"FirstRamprobe";
        RegisterClassW(&wc);
        first = CreateWindowExW(0, u"FirstRamprobe", u"first", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
        heard.clear();
    }
    void TearDown() override {
        DestroyWindow(first);
        CloseHandle(mutex);
    }
    static void store(HWND h) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ZAL\\ramprobe\\data", 0, nullptr,
                                  0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        DWORD value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
        RegSetValueExW(key, u"hwnd", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
    static inline std::vector<std::pair<WPARAM, LPARAM>> heard;
    HANDLE mutex = nullptr;
    HWND first = nullptr;
};

TEST_F(SecondInstance, PostsActivateToTheStoredWindowAndEnds) {
    store(first);
    tooltest::Program second(u"\\Windows\\ramprobe.exe", HU_RAMPROBE);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.exit_code(), 0);
    ASSERT_TRUE(tooltest::pump_until([] { return !heard.empty(); }));
    EXPECT_EQ(heard, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 1}}));
    EXPECT_EQ(FindWindowW(nullptr, MA_RAMPROBE), nullptr) << "it showed no dialog of its own";
}

TEST_F(SecondInstance, WithoutAStoredWindowPostsNothing) {
    tooltest::Program second(u"\\Windows\\ramprobe.exe", HU_RAMPROBE);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.exit_code(), 0);
    tooltest::drain();
    EXPECT_TRUE(heard.empty());
}

TEST(RamprobeProgram, StoresItsWindowAndComesToTheFrontForASecondStart) {
    tooltest::Program program(u"\\Windows\\ramprobe.exe", HU_RAMPROBE);
    ASSERT_TRUE(program.started());
    HWND h = tooltest::wait_window(MA_RAMPROBE);
    ASSERT_NE(h, nullptr);
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof value;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ZAL\\ramprobe\\data", 0, 0, &key),
              ERROR_SUCCESS);
    RegQueryValueExW(key, u"hwnd", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(value)), h);

    InitCommonControls();
    HWND other = CreateWindowExW(0, u"STATIC", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    tooltest::Program second(u"\\Windows\\ramprobe.exe", HU_RAMPROBE);
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_TRUE(tooltest::pump_until([&] { return GetForegroundWindow() == h; }));
    DestroyWindow(other);
}

}  // namespace
