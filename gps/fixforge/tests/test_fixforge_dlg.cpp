// The player's dialog in this process on the manual clock, playing into the navigation
// stand-in: timing by the speed slider, the binary and text paths, seeking, a lost target,
// the finder dragged over the stand-in's window, and the profile written by OK only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FixforgeDlg.h"
#include "LogFixtures.h"
#include "ToolTest.h"
#include "ce/clock.h"
#include "ce/ui_control.h"
#include "ce/window.h"
#include "ce/winuser.h"
#include "standin_process.h"

using namespace standin::test;

namespace {

class TestDlg : public CFixforgeDlg {
public:
    std::vector<std::u16string> boxes;

protected:
    void ShowBox(LPCTSTR text, UINT) override { boxes.emplace_back(text); }
};

class FixforgeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterWindowMessageW(u"HU_TEST_HOST");
        InitCommonControls();
        log_ = scratch("navigation.jsonl");
        nav_ = std::make_unique<StandinProcess>(
            NAVIGATION_EXE, std::vector<std::string>{"--log", log_.string(), "--control"});
        ASSERT_EQ(nav_->command("ping"), "ok");
        ce::clock::use_manual();
        ASSERT_TRUE(dlg_.Create(FixforgeTemplate()));
    }
    void TearDown() override {
        if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
    }
    void Pump() { ce::testing::drain(ce::testing::Translate::yes); }
    // Moves the clock by `ms` in steps of `step`, handling what comes due.
    void Run(int ms, int step = 10) {
        for (int t = 0; t < ms; t += step) {
            ce::clock::advance(step);
            Pump();
        }
    }
    int Received(const char* word) {
        int n = 0;
        for (const std::string& l : read_lines(log_))
            if (json_field(l, "word") == std::string(word)) ++n;
        return n;
    }
    int WaitReceived(const char* word, int n) {
        for (int i = 0; i < 500 && Received(word) < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Received(word);
    }
    void SetSpeed(int v) {
        ::SendMessageW(::GetDlgItem(dlg_.GetSafeHwnd(), IDC_FF_SPEED), TBM_SETPOS, TRUE, v);
        dlg_.OnHScroll(TB_ENDTRACK, 0, static_cast<CScrollBar*>(dlg_.GetDlgItem(IDC_FF_SPEED)));
    }
    std::filesystem::path log_;
    std::unique_ptr<StandinProcess> nav_;
    TestDlg dlg_;
};

TEST_F(FixforgeDialog, TheSpeedSliderPacesABinaryLogThatGoesRound) {
    std::u16string path = CePath("play.gps");
    WriteCeFile(path, MakeLog(5, 32, 3));
    dlg_.OpenLog(path.c_str(), kFixforgeBinary);
    EXPECT_EQ(dlg_.GetTotal(), 3);
    dlg_.OnPlay();
    Run(990);
    EXPECT_EQ(WaitReceived("1030", 0), 0);
    Run(20);
    EXPECT_EQ(WaitReceived("1030", 1), 1);  // 1000 ms at the start position 2010
    EXPECT_EQ(dlg_.GetPosition(), 1);
    Run(2000);
    EXPECT_EQ(WaitReceived("1030", 3), 3);
    EXPECT_EQ(dlg_.GetPosition(), 0);  // 0, 1, 2 sent: back at the first
    Run(1000);
    EXPECT_EQ(WaitReceived("1030", 4), 4);

    SetSpeed(3000);  // every 10 ms
    Run(100);
    EXPECT_GE(WaitReceived("1030", 13), 13);
    SetSpeed(10);  // every 3000 ms
    int before = WaitReceived("1030", 0);
    Run(2990, 10);
    EXPECT_EQ(Received("1030"), before);
    Run(20);
    EXPECT_EQ(WaitReceived("1030", before + 1), before + 1);
    EXPECT_TRUE(dlg_.boxes.empty());
}

TEST_F(FixforgeDialog, CompactAndDetailedWithSixRows) {
    std::u16string path = CePath("rows.gps");
    WriteCeFile(path, MakeLog(5, 32, 8));
    dlg_.OpenLog(path.c_str(), kFixforgeBinary);
    dlg_.CheckDlgButton(IDC_FF_TOPMOST, BST_UNCHECKED);
    dlg_.OnTopMost();
    EXPECT_TRUE(tooltest::matches_golden("gps/fixforge", "fixforge_compact", dlg_.GetSafeHwnd()));
    SetSpeed(3000);
    dlg_.OnPlay();
    Run(100);
    dlg_.OnStop();
    ASSERT_GE(WaitReceived("1030", 7), 7);
    dlg_.OnDetailToggle();
    EXPECT_TRUE(tooltest::matches_golden("gps/fixforge", "fixforge_detailed", dlg_.GetSafeHwnd()));
}

TEST_F(FixforgeDialog, ATextLogSendsItsChunksThenNothingAndSeeks) {
    std::string text(1000, 'x');
    std::u16string path = CePath("play.txt");
    WriteCeFile(path, std::vector<BYTE>(text.begin(), text.end()));
    dlg_.CheckDlgButton(IDC_FF_REPEAT, BST_UNCHECKED);
    dlg_.OpenLog(path.c_str(), kFixforgeText);
    EXPECT_EQ(dlg_.GetTotal(), 3);
    SetSpeed(3000);
    dlg_.OnPlay();
    Run(200);
    EXPECT_EQ(WaitReceived("1051", 4), 4);
    EXPECT_EQ(dlg_.GetPosition(), 4);
    dlg_.OnStop();
    dlg_.CheckDlgButton(IDC_FF_REPEAT, BST_CHECKED);
    dlg_.OnStep();  // "GPS" on a text log: one text step, the first chunk again
    EXPECT_EQ(WaitReceived("1051", 5), 5);
    EXPECT_EQ(dlg_.GetPosition(), 1);
}

TEST_F(FixforgeDialog, AHiddenTargetStopsPlaybackWithItsBox) {
    std::u16string path = CePath("hide.gps");
    WriteCeFile(path, MakeLog(5, 32, 3));
    dlg_.OpenLog(path.c_str(), kFixforgeBinary);
    dlg_.OnPlay();
    Run(1000);
    ASSERT_EQ(WaitReceived("1030", 1), 1);
    ASSERT_EQ(nav_->command("hide"), "ok");
    ASSERT_TRUE(wait_for_visible(FindWindowW(u"TarnClass", u"Tarn"), false));
    Run(1000);
    ASSERT_EQ(dlg_.boxes.size(), 1u);
    EXPECT_EQ(dlg_.boxes[0], u"대상 Window를 찾을 수 없습니다.");
    EXPECT_FALSE(dlg_.GetDlgItem(IDC_FF_STOP)->IsWindowEnabled());
    EXPECT_TRUE(dlg_.GetDlgItem(IDC_FF_PLAY)->IsWindowEnabled());
    Run(3000);
    EXPECT_EQ(dlg_.boxes.size(), 1u);  // stopped: no more steps
}

TEST_F(FixforgeDialog, RefusedLogsAndEmptyLogsShowTheirBoxes) {
    std::u16string bad = CePath("v6.gps");
    WriteCeFile(bad, MakeLog(6, 32, 3));
    dlg_.OpenLog(bad.c_str(), kFixforgeBinary);
    ASSERT_EQ(dlg_.boxes.size(), 1u);
    EXPECT_EQ(dlg_.boxes[0], u"읽을 수 없는 파일 형식입니다.");
    EXPECT_FALSE(dlg_.GetDlgItem(IDC_FF_PLAY)->IsWindowEnabled());

    std::u16string empty = CePath("header.gps");
    WriteCeFile(empty, MakeLog(5, 32, 0));
    dlg_.OpenLog(empty.c_str(), kFixforgeBinary);
    dlg_.OnStep();
    ASSERT_EQ(dlg_.boxes.size(), 2u);
    EXPECT_EQ(dlg_.boxes[1], u"GpsData 읽기 오류");
    EXPECT_EQ(WaitReceived("1030", 0), 0);  // no zero fix marked valid
}

TEST_F(FixforgeDialog, TheFinderDraggedOverTheNavigationWindowMakesItTheTarget) {
    namespace control = ce::ui::control;
    HWND dlg = dlg_.GetSafeHwnd();
    HWND nav = FindWindowW(u"TarnClass", u"Tarn");
    ASSERT_NE(nav, nullptr);
    // A title and class that find nothing, so only the finder can name the target.
    dlg_.SetDlgItemText(IDC_FF_TITLE, u"Nowhere");
    dlg_.SetDlgItemText(IDC_FF_CLASS, u"NoClass");
    CRect icon, mine, theirs;
    dlg_.GetDlgItem(IDC_FF_FINDER)->GetWindowRect(&icon);
    GetWindowRect(dlg, &mine);
    GetWindowRect(nav, &theirs);
    POINT over{theirs.right - 10, theirs.bottom - 10};
    ASSERT_FALSE(mine.PtInRect(over)) << "a point of the navigation window the dialog leaves";

    // A press beside the icon (on its label, which lets touches through) starts no drag.
    ASSERT_EQ(control::touch(control::Touch::Down, icon.left - 20, icon.top + 5), dlg);
    Pump();
    EXPECT_FALSE(dlg_.IsFinding());
    control::touch(control::Touch::Up, icon.left - 20, icon.top + 5);
    Pump();

    POINT at{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
    ASSERT_EQ(control::touch(control::Touch::Down, at.x, at.y), dlg);
    Pump();
    EXPECT_TRUE(dlg_.IsFinding());
    EXPECT_EQ(GetCapture(), dlg);
    // The drag holds the touch: moves and the release over the other window still come here.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(control::touch(control::Touch::Move, at.x + (over.x - at.x) * i / 4,
                                 at.y + (over.y - at.y) * i / 4),
                  dlg);
    EXPECT_EQ(control::touch(control::Touch::Up, over.x, over.y), dlg);
    Pump();
    EXPECT_FALSE(dlg_.IsFinding());
    EXPECT_EQ(GetCapture(), nullptr);
    CString title, cls;
    dlg_.GetDlgItemText(IDC_FF_TITLE, title);
    dlg_.GetDlgItemText(IDC_FF_CLASS, cls);
    EXPECT_EQ(std::u16string(title), u"Tarn");
    EXPECT_EQ(std::u16string(cls), u"TarnClass");
    EXPECT_EQ(dlg_.Target().Get(), nav);

    // Playback goes to the window the finder named.
    std::u16string path = CePath("found.gps");
    WriteCeFile(path, MakeLog(5, 32, 3));
    dlg_.OpenLog(path.c_str(), kFixforgeBinary);
    dlg_.OnStep();
    EXPECT_EQ(WaitReceived("1030", 1), 1);
    EXPECT_TRUE(dlg_.boxes.empty());
}

TEST(FixforgeProfile, OnlyOkWritesTheSettingsAndTheDialogStartsFromThem) {
    RegisterWindowMessageW(u"HU_TEST_HOST");
    InitCommonControls();
    CWinApp app(u"fixforge");
    app.SetRegistryKey(u"RQN");
    {
        TestDlg dlg;
        ASSERT_TRUE(dlg.Create(FixforgeTemplate()));
        CString title;
        dlg.GetDlgItemText(IDC_FF_TITLE, title);
        EXPECT_EQ(title, CString(u"Tarn"));  // the default
        EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_FF_TOPMOST), static_cast<UINT>(BST_CHECKED));
        dlg.SetDlgItemText(IDC_FF_TITLE, u"Closed");
        dlg.DestroyWindow();  // "닫 기": nothing written
    }
    EXPECT_EQ(app.GetProfileString(u"FindTarget", u"WndName", u"none"), CString(u"none"));
    {
        TestDlg dlg;
        ASSERT_TRUE(dlg.Create(FixforgeTemplate()));
        dlg.SetDlgItemText(IDC_FF_TITLE, u"Trail");
        dlg.CheckDlgButton(IDC_FF_IGNORE_LOW, BST_UNCHECKED);
        dlg.CheckDlgButton(IDC_FF_TOPMOST, BST_UNCHECKED);
        dlg.OnDetailToggle();
        dlg.OnOK();
    }
    EXPECT_EQ(app.GetProfileString(u"FindTarget", u"WndName", u"none"), CString(u"Trail"));
    EXPECT_EQ(app.GetProfileString(u"FindTarget", u"ClsName", u"none"), CString(u"TarnClass"));
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Option", u"IgnoreLowSpeed", 7)), 0);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Option", u"Detail", 7)), 1);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Option", u"TopMost", 7)), 0);
    TestDlg again;
    ASSERT_TRUE(again.Create(FixforgeTemplate()));
    CString title;
    again.GetDlgItemText(IDC_FF_TITLE, title);
    EXPECT_EQ(title, CString(u"Trail"));
    EXPECT_EQ(again.IsDlgButtonChecked(IDC_FF_IGNORE_LOW), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(again.IsDlgButtonChecked(IDC_FF_TOPMOST), static_cast<UINT>(BST_CHECKED))
        << "TopMost starts checked whatever the profile holds";
    again.DestroyWindow();
}

}  // namespace
