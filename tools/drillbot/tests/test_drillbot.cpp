// drillbot in this process on the manual clock, with this test as the interface manager
// (under either title) and the disc loader: the test mode, the play status, the eject
// cycle against the old and the new manager, the application switch, the tilt test and the
// About box.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DrillbotDlg.h"
#include "ToolTest.h"
#include "ce/clock.h"
#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

struct Posted {
    HWND to;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    uint64_t t;
};
std::vector<Posted> g_posted;
T_LOADER_INFO* g_record = nullptr;
bool g_answer_stop = true;  // the unit reports a stop key as stopped
bool g_new = false;         // the interface manager runs under ZAL_INTMGR
uint64_t g_ejected_at = 0;

void Report(WPARAM what, LPARAM raw) {
    PostMessageW(FindWindowW(nullptr, DRILLBOT), UM_AUTOTEST_CMD, what, raw);
}

// The interface manager and the disc: a stop is reported, an eject takes the disc out (it
// comes back a second later, playing), a track key moves the play progress three times.
LRESULT unit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_AUTOTEST_CMD || msg == UM_LOADER_KEY || msg == UM_TEST_DATA_REQ)
        g_posted.push_back({h, msg, wp, lp, ce::clock::now_ms()});
    if (msg == UM_AUTOTEST_CMD && wp == AUTOTEST_KEY) {
        WPARAM key = static_cast<WPARAM>(lp) >> 16;
        if (key == SWC_KEY_STOP && g_answer_stop) Report(AUTOTEST_PLAY_STATUS, g_new ? 2 : 0);
        if (key == SWC_KEY_EJECT) {
            g_record->dwState = LOADER_EJECTED;
            g_ejected_at = ce::clock::now_ms();
        }
        if (key == SWC_KEY_NEXT_TRACK || key == SWC_KEY_PREV_TRACK)
            for (LPARAM v : {1, 2, 3}) Report(AUTOTEST_PLAY_PROGRESS, v);
    }
    return DefWindowProcW(h, msg, wp, lp);
}

std::vector<WPARAM> Keys() {
    std::vector<WPARAM> keys;
    for (const Posted& p : g_posted)
        if (p.msg == UM_AUTOTEST_CMD && p.wp == AUTOTEST_KEY)
            keys.push_back(static_cast<WPARAM>(p.lp) >> 16);
    return keys;
}

std::string Text(CWnd& w, int id) {
    CString s;
    w.GetDlgItemText(id, s);
    return ce::to_utf8(static_cast<LPCTSTR>(s));
}

class Drillbot : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        InitCommonControls();
        WNDCLASSW wc{};
        wc.lpfnWndProc = unit_proc;
        wc.lpszClassName = u"DrillbotUnit";
        RegisterClassW(&wc);
        map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(T_LOADER_INFO), kLoaderInfoMapping);
        g_record = static_cast<T_LOADER_INFO*>(MapViewOfFile(map_, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(g_record, nullptr);
        g_record->dwState = LOADER_LOADED;
        g_posted.clear();
        g_answer_stop = true;
        loader_info_ = std::make_unique<CLoaderInfo>();
        eject_ = std::make_unique<CTestEjectDlg>(loader_info_.get());
        main_ = std::make_unique<CDrillbotDlg>(about_, *eject_, tilt_, appsw_);
    }
    void TearDown() override {
        for (CDialog* d : {static_cast<CDialog*>(eject_.get()), static_cast<CDialog*>(&tilt_),
                           static_cast<CDialog*>(&appsw_), static_cast<CDialog*>(main_.get())})
            if (d && d->GetSafeHwnd()) d->DestroyWindow();
        for (HWND h : {intmgr_, loader_})
            if (h) DestroyWindow(h);
        UnmapViewOfFile(g_record);
        CloseHandle(map_);
    }
    void StartUnit(bool new_intmgr, bool loader = true) {
        g_new = new_intmgr;
        intmgr_ = CreateWindowExW(0, u"DrillbotUnit", new_intmgr ? ZAL_INTMGR : ZAL_INTMGR_OLD,
                                  WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (loader)
            loader_ = CreateWindowExW(0, u"DrillbotUnit", ZAL_LOADER, WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, nullptr, nullptr);
    }
    // Ticks of 100 ms; the disc comes back a second after it went out.
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            ce::clock::advance(100);
            tooltest::drain();
            if (g_record->dwState == LOADER_EJECTED && ce::clock::now_ms() - g_ejected_at >= 1000) {
                g_record->dwState = LOADER_LOADED;
                Report(AUTOTEST_PLAY_STATUS, g_new ? 0 : 1);
                tooltest::drain();
            }
        }
    }
    HANDLE map_ = nullptr;
    HWND intmgr_ = nullptr, loader_ = nullptr;
    std::unique_ptr<CLoaderInfo> loader_info_;
    CAboutDlg about_;
    CTestTiltDlg tilt_;
    CTestAppSwDlg appsw_;
    std::unique_ptr<CTestEjectDlg> eject_;
    std::unique_ptr<CDrillbotDlg> main_;
};

TEST_F(Drillbot, TheMainDialogHoldsTheTestModeAndTranslatesThePlayStatus) {
    StartUnit(true);
    ASSERT_TRUE(main_->Create(DrillbotTemplate(IDD_DRILLBOT)));
    EXPECT_EQ(FindWindowW(nullptr, DRILLBOT), main_->GetSafeHwnd());
    tooltest::drain();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].to, intmgr_);
    EXPECT_EQ(g_posted[1].to, loader_);
    for (const Posted& p : g_posted) EXPECT_EQ(p.wp, WPARAM{AUTOTEST_ENTER});
    struct Case {
        LPARAM raw;
        bool new_intmgr;
        int status;
    } cases[] = {{0, true, 1}, {1, true, 2},  {2, true, 0},  {3, true, 0},
                 {9, true, 4}, {3, false, 3}, {1, false, 1}, {0, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(drillbot::PlayStatusFromRaw(c.raw, c.new_intmgr), c.status) << c.raw;
    Report(AUTOTEST_PLAY_STATUS, 3);
    tooltest::drain();
    EXPECT_EQ(main_->PlayStatus(), 0);
    g_posted.clear();
    main_->DestroyWindow();
    tooltest::drain();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].to, loader_);
    EXPECT_EQ(g_posted[1].to, intmgr_);
    for (const Posted& p : g_posted) EXPECT_EQ(p.wp, WPARAM{AUTOTEST_LEAVE});
}

TEST_F(Drillbot, WithTheOldManagerOneEjectCycleCountsOne) {
    StartUnit(false);
    ASSERT_TRUE(main_->Create(DrillbotTemplate(IDD_DRILLBOT)));
    ASSERT_TRUE(eject_->Create(DrillbotTemplate(IDD_DB_EJECT)));
    eject_->OnStart();
    ASSERT_TRUE(eject_->Running());
    g_posted.clear();
    for (int i = 0; i < 1200 && Text(*eject_, IDC_DB_MESSAGE) != "다음 트랙 재생 대기중 (3)....";
         ++i)
        Run(1);
    EXPECT_EQ(Text(*eject_, IDC_DB_TASK), "Forward...");
    EXPECT_TRUE(tooltest::matches_golden("tools/drillbot", "eject_running", eject_->GetSafeHwnd()));
    for (int i = 0; i < 1200 && eject_->Cycles() == 0; ++i) Run(1);
    EXPECT_EQ(eject_->Cycles(), 1);
    EXPECT_EQ(Text(*eject_, IDC_DB_COUNT), "1");
    std::vector<WPARAM> want{SWC_KEY_STOP, SWC_KEY_EJECT};
    for (int i = 0; i < 5; ++i) want.push_back(SWC_KEY_NEXT_TRACK);
    for (int i = 0; i < 5; ++i) want.push_back(SWC_KEY_PREV_TRACK);  // once per track
    EXPECT_EQ(Keys(), want);
    for (const Posted& p : g_posted)
        if (p.msg == UM_AUTOTEST_CMD && p.wp == AUTOTEST_KEY) {
            EXPECT_EQ(p.lp & 0xFFFF, 1) << "the key flag of " << (p.lp >> 16);
        }
}

TEST_F(Drillbot, WithTheOldManagerAnUnansweredStopEndsAfterThreeSeconds) {
    StartUnit(false);
    g_answer_stop = false;
    ASSERT_TRUE(main_->Create(DrillbotTemplate(IDD_DRILLBOT)));
    ASSERT_TRUE(eject_->Create(DrillbotTemplate(IDD_DB_EJECT)));
    eject_->OnStart();
    g_posted.clear();
    Run(3);  // init, next step, the stop key
    ASSERT_EQ(Keys(), std::vector<WPARAM>{SWC_KEY_STOP});
    EXPECT_EQ(Text(*eject_, IDC_DB_TASK), "Stopping...");
    Run(29);
    EXPECT_EQ(Keys().size(), 1u);
    Run(3);
    EXPECT_EQ(Keys().size(), 2u) << "the eject follows the stop";
}

TEST_F(Drillbot, WithTheNewManagerTheFlagIsZeroAndRewindPressesTwiceASecondApart) {
    StartUnit(true);
    ASSERT_TRUE(main_->Create(DrillbotTemplate(IDD_DRILLBOT)));
    ASSERT_TRUE(eject_->Create(DrillbotTemplate(IDD_DB_EJECT)));
    eject_->OnStart();
    g_posted.clear();
    // The rewind step sleeps on this thread: the clock moves on while it does.
    std::atomic<bool> stop{false};
    std::atomic<int> slept{0};
    std::thread nudge([&] {
        while (!stop) {
            if (ce::clock::sleepers() > 0) {
                // Settled, so a sleep that just ended is not moved on a second time; a
                // sleeper that goes back to its messages ends the wait for it early.
                ce::clock::advance_settled(10, 100);
                slept += 10;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 1500 && eject_->Cycles() == 0; ++i) Run(1);
    stop = true;
    nudge.join();
    EXPECT_EQ(eject_->Cycles(), 1);
    std::vector<Posted> rewinds;
    for (const Posted& p : g_posted) {
        if (p.msg != UM_AUTOTEST_CMD || p.wp != AUTOTEST_KEY) continue;
        WPARAM key = static_cast<WPARAM>(p.lp) >> 16;
        if (key == SWC_KEY_STOP || key == SWC_KEY_NEXT_TRACK) {
            EXPECT_EQ(p.lp & 0xFFFF, 0) << key;
        }
        if (key == SWC_KEY_EJECT) {
            EXPECT_EQ(p.lp & 0xFFFF, 1);
        }
        if (key == SWC_KEY_PREV_TRACK) rewinds.push_back(p);
    }
    ASSERT_EQ(rewinds.size(), 10u);  // two presses a track
    for (const Posted& p : rewinds) EXPECT_EQ(p.lp & 0xFFFF, 0);
    EXPECT_EQ(slept.load(), 5 * 1000) << "a second between the two presses of each track";
}

TEST_F(Drillbot, WithoutADiscTheEjectTestShowsItsErrorAndStaysStopped) {
    StartUnit(false);
    g_record->dwState = LOADER_NO_DISC;
    ASSERT_TRUE(eject_->Create(DrillbotTemplate(IDD_DB_EJECT)));
    eject_->OnStart();
    EXPECT_FALSE(eject_->Running());
    EXPECT_EQ(Text(*eject_, IDC_DB_MESSAGE),
              "Error : No Disc, Please retry after insert the disc!");
    EXPECT_TRUE(eject_->GetDlgItem(IDC_DB_START)->IsWindowVisible());
    Run(50);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(Drillbot, TheSwitchTestCountsAfterItsFourStepsAndIgnoresEscape) {
    StartUnit(false);
    ASSERT_TRUE(appsw_.Create(DrillbotTemplate(IDD_DB_APPSW)));
    EXPECT_TRUE(appsw_.GetDlgItem(IDC_DB_START)->IsWindowVisible());
    EXPECT_FALSE(appsw_.GetDlgItem(IDC_DB_STOP)->IsWindowVisible());
    appsw_.OnStart();
    g_posted.clear();
    Run(69);  // each step: a tick to take it, its delay from the tick that posts it
    EXPECT_EQ(appsw_.Cycles(), 0);
    Run(1);
    EXPECT_EQ(appsw_.Cycles(), 1);
    EXPECT_EQ(Text(appsw_, IDC_DB_COUNT), "1");
    ASSERT_EQ(g_posted.size(), 4u);
    EXPECT_EQ(g_posted[0].to, intmgr_);
    EXPECT_EQ(g_posted[0].lp, AutotestKey(SWC_KEY_APP, 1));
    EXPECT_EQ(g_posted[1].to, loader_);
    EXPECT_EQ(g_posted[1].msg, UM_LOADER_KEY);
    EXPECT_EQ(g_posted[1].wp, 5u);
    EXPECT_EQ(g_posted[3].wp, 10u);
    appsw_.OnCancel();
    EXPECT_NE(appsw_.GetSafeHwnd(), nullptr) << "Escape does not close it";
    appsw_.OnBack();
    EXPECT_EQ(appsw_.GetSafeHwnd(), nullptr);
}

TEST_F(Drillbot, TheTiltTestTogglesOnlyWhenItsRequestWasPosted) {
    ASSERT_TRUE(main_->Create(DrillbotTemplate(IDD_DRILLBOT)));
    ASSERT_TRUE(tilt_.Create(DrillbotTemplate(IDD_DB_TILT)));
    tilt_.OnToggle();  // no interface manager
    EXPECT_FALSE(tilt_.Running());
    StartUnit(true);
    g_posted.clear();
    tilt_.OnToggle();
    EXPECT_TRUE(tilt_.Running());
    PostMessageW(main_->GetSafeHwnd(), UM_TEST_TILT_IND, 1, 17);
    tooltest::drain();
    EXPECT_EQ(Text(tilt_, IDC_DB_TILT_COUNT), "17");
    tilt_.OnCancel();  // closing while running stops the run
    tooltest::drain();
    EXPECT_FALSE(tilt_.Running());
    ASSERT_EQ(g_posted.size(), 2u);
    for (const Posted& p : g_posted) EXPECT_EQ(p.wp, TEST_DATA_TILT);
}

TEST_F(Drillbot, ATestsDialogStaysInFrontOfTheMainDialogWhileItIsOpen) {
    StartUnit(true);
    ASSERT_TRUE(main_->Create(DrillbotTemplate(IDD_DRILLBOT)));
    struct Case {
        const char* name;
        CDialog* dlg;
        UINT id;
    } cases[] = {{"eject", eject_.get(), IDD_DB_EJECT},
                 {"tilt", &tilt_, IDD_DB_TILT},
                 {"application switch", &appsw_, IDD_DB_APPSW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.dlg->Create(DrillbotTemplate(c.id)));
        Run(35);  // the main dialog's timer comes three times
        EXPECT_EQ(tooltest::front_window(), c.dlg->GetSafeHwnd());
        c.dlg->DestroyWindow();
        Run(15);
        EXPECT_EQ(tooltest::front_window(), main_->GetSafeHwnd());
    }
}

TEST_F(Drillbot, TheAboutBoxNamesTheVersion) {
    ASSERT_TRUE(about_.Create(DrillbotTemplate(IDD_DB_ABOUT)));
    EXPECT_EQ(Text(about_, IDC_DB_VERSION), "Drillbot v0.3 Build 2013.2.7");
    CString title;
    about_.GetWindowText(title);
    EXPECT_EQ(title, CString(u"About ZAL Drillbot"));
    about_.DestroyWindow();
}

}  // namespace

namespace {

TEST(DrillbotProgram, EntersTheTestModeAndLeavesItWhenItEnds) {
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = unit_proc;
    wc.lpszClassName = u"DrillbotUnit";
    RegisterClassW(&wc);
    HWND intmgr = CreateWindowExW(0, u"DrillbotUnit", ZAL_INTMGR, WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
    g_posted.clear();
    tooltest::Program program(u"\\Windows\\drillbot.exe", HU_DRILLBOT);
    ASSERT_TRUE(program.started());
    HWND dlg = tooltest::wait_window(DRILLBOT);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(tooltest::pump_until([] { return !g_posted.empty(); }));
    EXPECT_EQ(g_posted[0].wp, WPARAM{AUTOTEST_ENTER});
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_DB_EXIT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_DB_EXIT)));
    EXPECT_EQ(program.exit_code(), 0);
    ASSERT_TRUE(tooltest::pump_until([] { return g_posted.size() >= 2; }));
    EXPECT_EQ(g_posted[1].wp, WPARAM{AUTOTEST_LEAVE});
    DestroyWindow(intmgr);
}

}  // namespace
