// The navigation stand-in as a process: it logs its start, each GPS record it is sent (a
// fix decoded, text as text) and refuses other records; hidden, delayed and hung on command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ce/clock.h"
#include "ce/message.h"
#include "ce/ui_control.h"
#include "ce/window.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/GpsRecords.h"

using namespace standin::test;

namespace {

LRESULT SendRecord(HWND h, ULONG_PTR word, const void* data, DWORD size, UINT timeout_ms,
                   bool* answered) {
    COPYDATASTRUCT cds{word, size, const_cast<void*>(data)};
    DWORD_PTR result = 0;
    *answered = SendMessageTimeoutW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                    timeout_ms, &result) != 0;
    return static_cast<LRESULT>(result);
}

TEST(NavigationProcess, LogsFixesAndTextAndRefusesOtherRecords) {
    RegisterWindowMessageW(u"HU_TEST_HOST");  // this process hosts the window server
    auto log = scratch("navigation.jsonl");
    StandinProcess nav(NAVIGATION_EXE, {"--log", log.string(), "--control"});
    ASSERT_EQ(nav.command("ping"), "ok");
    HWND h = FindWindowW(u"TarnClass", u"Tarn");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(wait_for_line(log, fields_are({{"event", "start"}})));

    T_GPS_FIX fix{};
    fix.lLongitude = 45720000;
    fix.lLatitude = 13500000;
    fix.sSpeed = 512;
    fix.lTime = 123519250;
    fix.bSatsInView = 8;
    fix.bValid = 1;
    bool answered = false;
    EXPECT_EQ(SendRecord(h, CDS_GPS_FIX, &fix, sizeof fix, 3000, &answered), TRUE);
    EXPECT_TRUE(answered);
    auto line = wait_for_line(log, fields_are({{"word", "1030"}, {"size", "32"}}));
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"lon\":45720000"), std::string::npos) << *line;
    EXPECT_NE(line->find("\"time\":123519250"), std::string::npos) << *line;
    EXPECT_NE(line->find("\"valid\":1"), std::string::npos) << *line;

    char text[kNmeaTextRecord] = {};
    std::strcpy(text, "$GPRMC,1*00\r\n");
    EXPECT_EQ(SendRecord(h, CDS_NMEA_TEXT, text, sizeof text, 3000, &answered), TRUE);
    auto tline = wait_for_line(log, fields_are({{"word", "1051"}, {"size", "256"}}));
    ASSERT_TRUE(tline);
    // Byte for byte: the sentence, then the record's zeros.
    std::string zeros;
    for (size_t i = std::strlen(text); i < sizeof text; ++i) zeros += "\\u0000";
    EXPECT_EQ(json_field(*tline, "text"), "$GPRMC,1*00\\r\\n" + zeros);

    // A fix of the wrong size and an unknown word are refused.
    EXPECT_EQ(SendRecord(h, CDS_GPS_FIX, &fix, 31, 3000, &answered), FALSE);
    EXPECT_EQ(SendRecord(h, 0x999, text, 16, 3000, &answered), FALSE);
    EXPECT_TRUE(
        wait_for_line(log, fields_are({{"word", "1030"}, {"size", "31"}, {"refused", "true"}})));
    EXPECT_TRUE(wait_for_line(log, fields_are({{"word", "2457"}, {"refused", "true"}})));

    EXPECT_EQ(nav.command("hide"), "ok");
    EXPECT_TRUE(wait_for_visible(h, false));
    EXPECT_EQ(nav.command("show"), "ok");
    EXPECT_TRUE(wait_for_visible(h, true));
    EXPECT_EQ(nav.command("quit"), "ok");
    EXPECT_EQ(nav.wait(), 0);
}

// Started by a tool (the receiver test starts it), it comes up behind the tool's window,
// still visible, so the tool stays on the screen and a log player still finds its target.
TEST(NavigationProcess, ComesUpBehindTheWindowInFront) {
    RegisterWindowMessageW(u"HU_TEST_HOST");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"NavTestTool";
    RegisterClassW(&wc);
    HWND tool = CreateWindowExW(0, u"NavTestTool", u"a tool", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(tool, nullptr);
    StandinProcess nav(NAVIGATION_EXE, {"--control"});
    ASSERT_EQ(nav.command("ping"), "ok");
    HWND h = FindWindowW(u"TarnClass", u"Tarn");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(IsWindowVisible(h));
    std::vector<HWND> shown;
    for (const auto& w : ce::ui::control::windows())
        if (!w.parent && (w.style & WS_VISIBLE)) shown.push_back(w.hwnd);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), tool);
    EXPECT_EQ(nav.command("quit"), "ok");
    EXPECT_EQ(nav.wait(), 0);
    DestroyWindow(tool);
}

TEST(NavigationProcess, AHungWindowLeavesASenderToItsTimeOut) {
    RegisterWindowMessageW(u"HU_TEST_HOST");
    auto log = scratch("navigation-hang.jsonl");
    StandinProcess nav(NAVIGATION_EXE, {"--log", log.string(), "--control"});
    ASSERT_EQ(nav.command("ping"), "ok");
    HWND h = FindWindowW(nullptr, u"Tarn");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(nav.command("hang"), "ok");
    T_GPS_FIX fix{};
    bool answered = true;
    SendRecord(h, CDS_GPS_FIX, &fix, sizeof fix, 300, &answered);
    EXPECT_FALSE(answered);
}

}  // namespace
