// The monitor's dialog in this process on the manual clock, with this test as the shell:
// the panel shows the record each second, the log buttons follow the flag, big and small.
#include <gtest/gtest.h>

#include <cstring>

#include "Skywatch.h"
#include "ToolTest.h"
#include "ce/clock.h"
#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace {

void Pump() {
    ce::testing::drain(ce::testing::Translate::yes);
}

std::string Text(CWnd& w, int id) {
    CString s;
    w.GetDlgItemText(id, s);
    return ce::to_utf8(static_cast<LPCTSTR>(s));
}

TEST(SkywatchDialog, ThePanelShowsTheShellsRecordEachSecond) {
    InitCommonControls();
    ce::clock::use_manual();
    HANDLE shell = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(T_GPS_BASIC_INFO), kGpsBasicInfoMapping);
    ASSERT_NE(shell, nullptr);
    auto* rec = static_cast<T_GPS_BASIC_INFO*>(MapViewOfFile(shell, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(rec, nullptr);
    rec->cStatus = 'V';
    rec->bHour = 9;
    rec->bMinute = 5;
    rec->dSecond = 7.25;
    rec->bSatsUsed = 4;
    rec->dHdop = 1.25;
    rec->dSpeedKmh = 12.3456;
    rec->bLogging = 1;

    CGPSBasicInfo info;
    ASSERT_NE(info.Info(), nullptr);
    CSkywatchDlg dlg(&info, RegisterWindowMessageW(kGpsShellControlMsgName));
    ASSERT_TRUE(dlg.Create(SkywatchTemplate()));
    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(title, CString(ZAL_SKYWATCH));
    EXPECT_FALSE(dlg.GetDlgItem(1008)->IsWindowVisible());  // logging: only "종료" shows
    EXPECT_TRUE(dlg.GetDlgItem(1009)->IsWindowVisible());

    ce::clock::advance(1000);
    Pump();
    CFullPanelDlg& panel = dlg.Panel();
    EXPECT_EQ(Text(panel, 1007), "V");
    EXPECT_EQ(Text(panel, 1002), "9:5:7.250000");
    EXPECT_EQ(Text(panel, 1004), "0 - Invalid, 4, 1.2");
    EXPECT_EQ(Text(panel, kSkywatchBigSpeedId), "12.346 Km/h");
    EXPECT_EQ(panel.Transfers(), 1);
    ce::clock::advance(1000);
    Pump();
    EXPECT_EQ(panel.Transfers(), 1);  // unchanged: nothing transferred
    rec->dSpeedKmh = 50;
    ce::clock::advance(1000);
    Pump();
    EXPECT_EQ(panel.Transfers(), 2);
    EXPECT_EQ(Text(panel, kSkywatchBigSpeedId), "50.000 Km/h");

    // No shell window: the button sends nothing and reads the flag again.
    rec->bLogging = 0;
    dlg.OnLogStop();
    EXPECT_TRUE(dlg.GetDlgItem(1008)->IsWindowVisible());
    EXPECT_FALSE(dlg.GetDlgItem(1009)->IsWindowVisible());

    EXPECT_TRUE(tooltest::matches_golden("gps/skywatch", "skywatch_big", dlg.GetSafeHwnd()));
    dlg.OnSmall();
    EXPECT_FALSE(panel.IsWindowVisible());
    EXPECT_TRUE(tooltest::matches_golden("gps/skywatch", "skywatch_small", dlg.GetSafeHwnd()));
    RECT r{};
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 420);
    EXPECT_EQ(r.bottom - r.top, 80);
    dlg.OnBig();
    EXPECT_TRUE(panel.IsWindowVisible());
    dlg.DestroyWindow();
    UnmapViewOfFile(rec);
    CloseHandle(shell);
}

}  // namespace
