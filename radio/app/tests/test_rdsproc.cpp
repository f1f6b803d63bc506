// The RDS poller's announcement rules (traffic, news, alarm), their ends, the volume it
// reports and the traffic-programme loss warning, against a scripted RDS library.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CRadioMan.h"
#include "CRdsProc.h"
#include "FreqMem.h"
#include "ce/clock.h"
#include "ce/testing.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

// What the scripted library answers.
struct Script {
    T_RDS_FUNC_CONFIG cfg{};
    BYTE tp = 0, ta = 0, quality = 0, pty = 0, volume = 10;
    int rdsStarts = 0, quitEonTa = 0;
    bool eonTa = false;
};
Script g;

const T_RDS_POLL_LINK kFake = {
    [](DWORD, int) { return ++g.rdsStarts, 1; },
    [] { return 1; },
    [](T_RDS_FUNC_CONFIG* p) { return *p = g.cfg, 1; },
    [](BYTE* p) { return *p = g.volume, 1; },
    [] { return 0; },
    [](char*, BYTE) { return 0; },
    [] { return 0; },
    [](char*, BYTE) { return 0; },
    [](BYTE* p) { return *p = g.tp, 1; },
    [](BYTE* p, BYTE* q) {
        *p = g.ta;
        if (q) *q = g.quality;
        return 1;
    },
    [](char* name, BYTE, BYTE* q) {
        if (q) *q = g.quality;
        name[0] = 'P';
        return int(g.pty);
    },
    [](BYTE* p) { return *p = 1, 1; },
    [] { return g.eonTa ? 1 : 0; },
    [] { return ++g.quitEonTa, 1; },
};

struct Seen {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Seen&) const = default;
};

class Recorder : public IRdsScreen {
public:
    void ShowTpLost(BOOL bOn) override { tpLost.push_back(bOn); }
    std::vector<BOOL> tpLost;
};

class RdsProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        g = Script{};
        m_mem.SetRegion(0, 1);  // Europe, RDS on; the memory starts on FM1
        m_proc.SetScreen(&m_screen);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"MenuStandIn";
        RegisterClassW(&wc);
        m_menu = CreateWindowExW(0, u"MenuStandIn", ZAL_MAINMENU, WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(m_menu, nullptr);
    }
    void TearDown() override {
        StopClock();
        DestroyWindow(m_menu);
    }

    // The poller just started, the 3-second start hold-off run out with nothing on air.
    void StartAndWaitHoldOff() {
        m_proc.Start(9010, 0);
        Poll(30);
    }
    void Poll(int n) {
        for (int i = 0; i < n; ++i) m_proc.OnTimer();
    }
    // Everything posted to the main menu so far (a marker of our own closes the list).
    std::vector<Seen> Menu() {
        constexpr UINT kMarker = WM_USER + 999;
        PostMessageW(m_menu, kMarker, 0, 0);
        std::vector<Seen> out;
        bool all = false;
        ce::testing::wait_until(
            [&] {
                MSG m;
                while (!all && PeekMessageW(&m, m_menu, 0, 0, PM_REMOVE)) {
                    if (m.message == kMarker)
                        all = true;
                    else if (m.message >= WM_USER)
                        out.push_back({m.message, m.wParam, m.lParam});
                }
                return all;
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(all) << "the marker never came back";
        return out;
    }
    // Runs the manual clock whenever something sleeps on it.
    void RunClock() {
        m_clock = std::thread([this] {
            while (!m_stop) {
                if (ce::clock::sleepers() > 0) ce::clock::advance(1);
                std::this_thread::yield();
            }
        });
    }
    void StopClock() {
        m_stop = true;
        if (m_clock.joinable()) m_clock.join();
    }

    CFreqMem m_mem;
    CRdsProc m_proc{m_mem, kFake};
    Recorder m_screen;
    HWND m_menu = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_clock;
};

const Seen kBegin10{UM_RDS_EVENT, 1, 10};
const Seen kEnd{UM_RDS_EVENT, 0, 0};

struct RuleCase {
    const char* name;
    BOOL taOn, newsOn;
    BYTE tp, ta, quality, pty;
    bool begins;
};

class AnnouncementRules : public RdsProcTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(AnnouncementRules, StartOnlyWhenTheRuleHolds) {
    const RuleCase& c = GetParam();
    g.cfg.bTaOn = c.taOn;
    g.cfg.bNewsOn = c.newsOn;
    g.tp = c.tp;
    StartAndWaitHoldOff();
    // The edge: TA and the programme type change after the hold-off.
    g.ta = c.ta;
    g.quality = c.quality;
    g.pty = c.pty;
    Poll(1);
    EXPECT_EQ(Menu(), c.begins ? std::vector<Seen>{kBegin10} : std::vector<Seen>{});
    EXPECT_EQ(m_proc.IsTaActive() || m_proc.IsNewsActive() || m_proc.IsAlarmActive(), c.begins);
}

INSTANTIATE_TEST_SUITE_P(Table, AnnouncementRules,
                         ::testing::Values(RuleCase{"TaOnWithTp", 1, 0, 1, 1, 25, 0, true},
                                           RuleCase{"TaOnQuality24", 1, 0, 1, 1, 24, 0, false},
                                           RuleCase{"TaOnWithoutTp", 1, 0, 0, 1, 40, 0, false},
                                           RuleCase{"TaOff", 0, 0, 1, 1, 40, 0, false},
                                           RuleCase{"NewsOnPty1", 0, 1, 0, 0, 30, 1, true},
                                           RuleCase{"NewsOffPty1", 1, 0, 1, 0, 30, 1, false},
                                           RuleCase{"NewsOnOtherPty", 0, 1, 0, 0, 30, 2, false},
                                           RuleCase{"AlarmPty31", 0, 0, 0, 0, 25, 31, true},
                                           RuleCase{"AlarmPty31Quality24", 0, 0, 0, 0, 24, 31,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RdsProcTest, TaSetBeforeTheHoldOffEndsNeedsAFreshEdgeButAnAlarmDoesNot) {
    g.cfg.bTaOn = 1;
    m_proc.Start(9010, 0);
    g.tp = g.ta = 1;
    g.quality = 40;
    Poll(40);
    EXPECT_EQ(Menu(), std::vector<Seen>{});
    g.pty = 31;  // the alarm needs no rising edge
    Poll(1);
    EXPECT_EQ(Menu(), std::vector<Seen>{kBegin10});
    EXPECT_TRUE(m_proc.IsAlarmActive());
}

TEST_F(RdsProcTest, AnEndedAnnouncementIsHeldOffForSixtySeconds) {
    g.cfg.bTaOn = 1;
    g.tp = 1;
    g.quality = 40;
    StartAndWaitHoldOff();
    g.ta = 1;
    Poll(1);
    g.ta = 0;
    Poll(1);
    EXPECT_EQ(Menu(), (std::vector<Seen>{kBegin10, kEnd}));
    g.ta = 1;  // a new edge 0.1 s later: held off
    Poll(1);
    g.ta = 0;
    Poll(597);
    g.ta = 1;  // 59.9 s after the end, still held
    Poll(1);
    EXPECT_EQ(Menu(), std::vector<Seen>{});
    g.ta = 0;
    Poll(1);
    g.ta = 1;
    Poll(1);
    EXPECT_EQ(Menu(), std::vector<Seen>{kBegin10});
}

TEST_F(RdsProcTest, AnOpenAnnouncementEndsWhenTheBandLeavesFm) {
    g.cfg.bTaOn = 1;
    g.tp = 1;
    g.quality = 40;
    StartAndWaitHoldOff();
    g.ta = 1;
    Poll(1);
    ASSERT_TRUE(m_proc.IsTaActive());
    m_proc.Stop();
    m_mem.SetBand(BAND_AM);
    m_proc.Start(603, 0);  // nothing off FM
    Poll(1);
    EXPECT_EQ(Menu(), (std::vector<Seen>{kBegin10, kEnd}));
    EXPECT_FALSE(m_proc.IsTaActive());
    Poll(5);
    EXPECT_EQ(Menu(), std::vector<Seen>{});  // ended once
}

TEST_F(RdsProcTest, AnOpenAnnouncementEndsOnSleep) {
    g.cfg.bNewsOn = 1;
    g.quality = 40;
    StartAndWaitHoldOff();
    g.pty = 1;
    Poll(1);
    ASSERT_TRUE(m_proc.IsNewsActive());
    m_proc.Stop();
    m_proc.EndInterruption();
    EXPECT_EQ(Menu(), (std::vector<Seen>{kBegin10, kEnd}));
    EXPECT_FALSE(m_proc.IsNewsActive());
    EXPECT_EQ(m_proc.GetDisplay().byPty, 0);
}

TEST_F(RdsProcTest, AnOtherNetworkAnnouncementIsQuitAtItsEnd) {
    g.cfg.bTaOn = 1;
    g.tp = 1;
    g.quality = 40;
    g.eonTa = true;
    StartAndWaitHoldOff();
    g.ta = 1;
    Poll(1);
    EXPECT_TRUE(m_proc.GetDisplay().bEonTa);
    g.ta = 0;
    Poll(1);
    EXPECT_EQ(g.quitEonTa, 1);
    EXPECT_FALSE(m_proc.GetDisplay().bEonTa);
}

TEST_F(RdsProcTest, TheReportedVolumeIsAtMostThirty) {
    struct {
        BYTE stored;
        LPARAM reported;
    } cases[] = {{0, 0}, {20, 20}, {30, 30}, {31, 30}, {255, 30}};
    for (auto c : cases) {
        SCOPED_TRACE(int(c.stored));
        g.volume = c.stored;
        m_proc.NotifyRdsEvent(TRUE);
        EXPECT_EQ(Menu(), (std::vector<Seen>{{UM_RDS_EVENT, 1, c.reported}}));
    }
}

TEST_F(RdsProcTest, TheTaIndicatorBlinksDuringAnAnnouncement) {
    g.cfg.bTaOn = 1;
    g.tp = 1;
    g.quality = 40;
    StartAndWaitHoldOff();
    g.ta = 1;
    Poll(1);
    ASSERT_TRUE(m_proc.IsTaActive());
    std::vector<BOOL> shown;
    for (int i = 0; i < 24; ++i) {
        Poll(1);
        shown.push_back(m_proc.GetDisplay().bTaShown);
        if (i >= 5) {
            EXPECT_FALSE(m_proc.GetDisplay().bTpShown);  // TP is off once it blinks
        }
    }
    // 600 ms on, 600 ms off.
    EXPECT_EQ(shown[4], TRUE);
    EXPECT_EQ(shown[5], FALSE);
    EXPECT_EQ(shown[10], FALSE);
    EXPECT_EQ(shown[11], TRUE);
}

TEST_F(RdsProcTest, LosingTheTrafficProgrammeWarnsAfterFiftyOnePolls) {
    RunClock();  // the two key notices are 100 ms apart
    g.cfg.bTaOn = 1;
    g.tp = 1;
    StartAndWaitHoldOff();
    m_screen.tpLost.clear();  // TP came: "NO TP" was hidden
    g.tp = 0;
    Poll(50);
    EXPECT_TRUE(m_screen.tpLost.empty());
    EXPECT_EQ(Menu(), std::vector<Seen>{});
    Poll(1);
    EXPECT_EQ(m_screen.tpLost, std::vector<BOOL>{TRUE});
    const Seen key{UM_KEY_TOUCH_NOTIFY, 0, 0};
    EXPECT_EQ(Menu(), (std::vector<Seen>{key, key}));
    Poll(100);  // counting stays off until TP returns
    EXPECT_EQ(m_screen.tpLost.size(), 1u);
    g.tp = 1;
    Poll(1);
    EXPECT_EQ(m_screen.tpLost, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST_F(RdsProcTest, NothingIsReportedWithRdsOff) {
    m_mem.SetRegion(0, 0);
    m_proc.NotifyRdsEvent(TRUE);
    m_proc.NotifyRdsEvent(FALSE);
    m_proc.Start(9010, 0);
    EXPECT_EQ(g.rdsStarts, 0);
    EXPECT_TRUE(m_proc.IsStopped());
    EXPECT_EQ(Menu(), std::vector<Seen>{});
}

}  // namespace
