// The radio's frame in this process over the simulated TDA7705: touches on the main screen
// and the unit's keys, as the user gives them, and what reaches the chip and the main menu.
// No FactoryInfo is written, so the radio runs in region 0 (FM 87.50-108.00 MHz, step
// 50 kHz) with RDS off.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "RadioSkins.h"
#include "MainFrm.h"
#include "Rad_TDA7705.h"
#include "Tda7705Sim.h"
#include "Tunerlink.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/ui_control.h"
#include "ce/pump.h"
#include "ce/testing.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

using unit::tuner::Station;

struct Posted {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Posted&) const = default;
};
std::vector<Posted> g_menu;  // what reached the main menu

LRESULT MainMenuProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER && msg < 0xC000) {
        g_menu.push_back({msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

void CopyDataFile(const char* name, const WCHAR* to) {
    std::ifstream in(std::string(TUNERLINK_DATA_DIR) + "/" + name, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    HANDLE h = CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

class RadioFrame : public ::testing::Test {
protected:
    void SetUp() override {
        g_menu.clear();
        guitest::InstallRadioSkins();
        CreateDirectoryW(u"\\NAND Flash", nullptr);
        CopyDataFile("TDA7705_BOOT.BIN", TDA_BOOTCODE_PATH);
        CopyDataFile("TDA7705_EEPROM.BIN", TDA_EEPROM_IMAGE_PATH);
        m_rig = unit::tuner::SimulatedTuner::install();
        m_rig.chip->set_eeprom(ReadEeprom());
        Station a, b;
        a.freq_khz = 89300;
        a.fs = 200;
        b.freq_khz = 95700;
        b.fs = 190;
        m_rig.chip->set_stations({a, b});

        WNDCLASSW wc{};
        wc.lpfnWndProc = MainMenuProc;
        wc.lpszClassName = u"FrameTestMainMenu";
        RegisterClassW(&wc);
        m_hMainMenu = CreateWindowExW(0, u"FrameTestMainMenu", ZAL_MAINMENU, WS_POPUP, 0, 0, 1, 1,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hMainMenu, nullptr);
    }
    void TearDown() override {
        if (m_pFrame && IsWindow(m_hFrame)) DestroyWindow(m_hFrame);  // deletes the frame
        DestroyWindow(m_hMainMenu);
    }

    static std::vector<uint8_t> ReadEeprom() {
        std::ifstream in(std::string(TUNERLINK_DATA_DIR) + "/TDA7705_EEPROM.BIN", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void StartRadio() {
        m_pFrame = new CMainFrame;
        ASSERT_TRUE(m_pFrame->LoadFrame(RADIO_FRAME_RESOURCE, WS_OVERLAPPEDWINDOW));
        m_hFrame = m_pFrame->GetSafeHwnd();
        Pump();
        g_menu.clear();
    }

    // Runs this thread's messages through the frame's pre-translation, as the program's
    // loop does. A held step retunes on every timer tick and a retune outlasts the tick,
    // so the queue is never empty then: a call takes a bounded number of messages.
    void Pump() {
        MSG m;
        for (int n = 0; n < 64 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) Handle(m);
    }
    // Everything queued but the timers: what a touch itself sets off, however slowly the
    // machine runs, and not the repeats its timer would add meanwhile.
    void PumpWithoutTimers() {
        MSG m;
        for (int n = 0; n < 64; ++n) {
            if (!PeekMessageW(&m, nullptr, 0, WM_TIMER - 1, PM_REMOVE) &&
                !PeekMessageW(&m, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE))
                break;
            Handle(m);
        }
    }
    void Handle(MSG& m) {
        if (m_pFrame && IsWindow(m_hFrame) && m_pFrame->PreTranslateMessage(&m)) return;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    bool PumpUntil(const std::function<bool()>& done) {
        return ce::testing::pump_until(done, std::chrono::seconds(10), [this] { Pump(); });
    }
    // Lets `ms` of real time pass with the messages running.
    void PumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        ce::testing::wait_until(
            [&] {
                Pump();
                return std::chrono::steady_clock::now() >= end;
            },
            std::chrono::milliseconds(ms));
    }
    void Touch(ce::ui::control::Touch kind, int x, int y) {
        ce::ui::control::touch(kind, x, y);
        PumpWithoutTimers();
    }
    void Tap(int x, int y) {
        Touch(ce::ui::control::Touch::Down, x, y);
        Touch(ce::ui::control::Touch::Up, x, y);
        Pump();
    }
    static POINT PresetPoint(int i) { return {1 + 133 * i + 60, 410}; }

    std::vector<Posted> MenuMessages(UINT msg) const {
        std::vector<Posted> out;
        for (const Posted& p : g_menu)
            if (p.msg == msg) out.push_back(p);
        return out;
    }
    DWORD Freq() { return m_pFrame->FreqMem().GetFreq(); }
    uint32_t ChipKhz() const { return m_rig.chip->tuned_khz(); }

    unit::tuner::SimulatedTuner m_rig;
    HWND m_hMainMenu = nullptr;
    CMainFrame* m_pFrame = nullptr;
    HWND m_hFrame = nullptr;
};

TEST_F(RadioFrame, PresetTapRecallsAndAHoldOfTwoSecondsStoresWithoutRecalling) {
    StartRadio();
    CFreqMem& mem = m_pFrame->FreqMem();
    const DWORD third = mem.GetPreset(2);
    ASSERT_NE(third, 0u);
    ASSERT_NE(third, Freq());

    const POINT p3 = PresetPoint(2);
    Tap(p3.x, p3.y);
    ASSERT_TRUE(PumpUntil([&] { return Freq() == third; }));
    EXPECT_EQ(ChipKhz(), third * 10);
    EXPECT_EQ(m_pFrame->Screen().GetHighlightedPreset(), 3u);
    const std::vector<Posted> tuning = MenuMessages(UM_TUNING_STATE);
    ASSERT_EQ(tuning.size(), 2u);
    EXPECT_EQ(tuning[0], (Posted{UM_TUNING_STATE, 1, 1}));
    EXPECT_EQ(tuning[1], (Posted{UM_TUNING_STATE, 0, 1}));
    EXPECT_EQ(MenuMessages(UM_KEY_TOUCH_NOTIFY).size(), 1u);

    // Hold preset 6 while tuned to preset 3's frequency: it now holds that frequency, and
    // the release tunes nothing.
    g_menu.clear();
    const POINT p6 = PresetPoint(5);
    Touch(ce::ui::control::Touch::Down, p6.x, p6.y);
    ASSERT_TRUE(PumpUntil([&] { return mem.GetPreset(5) == third; }));
    Touch(ce::ui::control::Touch::Up, p6.x, p6.y);
    PumpFor(50);
    EXPECT_EQ(Freq(), third);
    EXPECT_EQ(m_pFrame->Screen().GetHighlightedPreset(), 6u);
    EXPECT_TRUE(MenuMessages(UM_TUNING_STATE).empty());
    EXPECT_EQ(MenuMessages(UM_KEY_TOUCH_NOTIFY).size(), 1u);  // the store's, not a recall's
}

TEST_F(RadioFrame, TuneStepsWrapAtTheBandEndsAndReportTheHold) {
    StartRadio();
    CFreqMem& mem = m_pFrame->FreqMem();
    struct Case {
        DWORD from;
        int x;  // step up at 629, down at 171
        DWORD to;
    } cases[] = {
        {mem.GetCurMax(), 629, mem.GetCurMin()},
        {mem.GetCurMin(), 171, mem.GetCurMax()},
        {9000, 629, 9000 + mem.GetCurStep()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        {
            std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
            mem.SetFreq(c.from);
        }
        g_menu.clear();
        Touch(ce::ui::control::Touch::Down, c.x, 180);
        EXPECT_EQ(Freq(), c.to);  // the press steps at once
        Touch(ce::ui::control::Touch::Up, c.x, 180);
        EXPECT_EQ(ChipKhz(), c.to * 10);
        const std::vector<Posted> tuning = MenuMessages(UM_TUNING_STATE);
        ASSERT_EQ(tuning.size(), 2u);
        EXPECT_EQ(tuning.front().wp, 1u);
        EXPECT_EQ(tuning.back().wp, 0u);
    }

    // Held, the step repeats every 100 ms until the release.
    const DWORD start = Freq();
    Touch(ce::ui::control::Touch::Down, 629, 180);
    ASSERT_TRUE(PumpUntil([&] { return Freq() >= start + 4 * mem.GetCurStep(); }));
    Touch(ce::ui::control::Touch::Up, 629, 180);
    const DWORD released = Freq();
    PumpFor(350);
    EXPECT_EQ(Freq(), released);
}

TEST_F(RadioFrame, ATapOnTheScaleTunesToThePointTapped) {
    StartRadio();
    CFreqMem& mem = m_pFrame->FreqMem();
    const int x = 140 + 259;  // the middle of the scale
    const DWORD expected =
        ScaleFrequencyAt(x, mem.GetBand(), mem.GetCurMin(), mem.GetCurMax(), mem.GetCurStep());
    ASSERT_NE(expected, Freq());
    Tap(x, 340);
    EXPECT_EQ(Freq(), expected);
    EXPECT_EQ(ChipKhz(), expected * 10);

    // Dragged from the right half to the left end and released: the lowest channel plays.
    Touch(ce::ui::control::Touch::Down, 600, 340);
    Touch(ce::ui::control::Touch::Move, 100, 340);
    Touch(ce::ui::control::Touch::Up, 100, 340);
    EXPECT_EQ(Freq(), mem.GetCurMin());
    EXPECT_EQ(ChipKhz(), mem.GetCurMin() * 10);
}

TEST_F(RadioFrame, SteeringWheelKeysPickPresetsAndTheNumberPadTakesThemWhileOpen) {
    StartRadio();
    CFreqMem& mem = m_pFrame->FreqMem();
    const DWORD second = mem.GetPreset(1);

    // 16 counts only as a step key (kind 4); 52 moves to the next preset of any kind.
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, 16, 1);
    PumpFor(20);
    EXPECT_TRUE(MenuMessages(UM_KEY_TOUCH_NOTIFY).empty());
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        mem.SetFreq(mem.GetPreset(0));
    }
    m_pFrame->Screen().HighlightPreset(1);
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, 52, 1);
    ASSERT_TRUE(PumpUntil([&] { return Freq() == second; }));
    EXPECT_EQ(m_pFrame->Screen().GetHighlightedPreset(), 2u);

    // The number pad: 20 opens it, then digits, then 20 tunes what was typed.
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, 20, 1);
    ASSERT_TRUE(PumpUntil([] { return g_Gui_NumberPad.bShow != 0; }));
    for (WPARAM d : {1, 0, 4, 5, 0}) PostMessageW(m_hFrame, UM_SWC_HW_KEY, d, 1);
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, 20, 1);
    ASSERT_TRUE(PumpUntil([&] { return Freq() == 10450; }));
    EXPECT_EQ(g_Gui_NumberPad.bShow, 0);
    EXPECT_EQ(ChipKhz(), 104500u);
}

TEST_F(RadioFrame, NextPresetWithEveryPresetEmptyDoesNothing) {
    StartRadio();
    CFreqMem& mem = m_pFrame->FreqMem();
    for (DWORD i = 0; i < PRESET_COUNT; ++i) mem.SetPreset(i, 0);
    m_pFrame->Screen().HighlightPreset(0);
    const DWORD before = Freq();
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, 52, 1);
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, 53, 1);
    PumpFor(30);
    EXPECT_EQ(Freq(), before);
    EXPECT_TRUE(MenuMessages(UM_TUNING_STATE).empty());
}

TEST_F(RadioFrame, BandKeyFollowsTheCustomersOrderAndTunesTheChip) {
    WriteSharedDword(REG_KEY_FACTORYINFO, REG_BUYER_INFO, 8);
    StartRadio();
    CFreqMem& mem = m_pFrame->FreqMem();
    ASSERT_EQ(mem.GetBand(), BAND_FM1);
    std::vector<DWORD> seen;
    for (int i = 0; i < 4; ++i) {
        PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_BAND, 1);
        const size_t want = seen.size() + 1;
        ASSERT_TRUE(PumpUntil([&] { return MenuMessages(UM_TUNING_STATE).size() >= 2 * want; }));
        seen.push_back(mem.GetBand());
        EXPECT_EQ(m_pFrame->Screen().GetBandOnDisplay(), mem.GetBand());
    }
    EXPECT_EQ(seen, (std::vector<DWORD>{BAND_FM2, BAND_FM3, BAND_AM, BAND_FM1}));
    // The last change tuned the chip back to FM.
    EXPECT_EQ(ChipKhz(), Freq() * 10);
}

TEST_F(RadioFrame, PictureInPictureModesPlaceTheFrameAndOnlyShownModesAreReported) {
    StartRadio();
    struct Case {
        WPARAM mode;
        RECT rect;
        bool half;
    } cases[] = {
        {1, {400, 0, 800, 480}, true},
        {2, {200, 0, 800, 480}, true},  // moved, the layout kept
        {3, {0, 0, 800, 480}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_menu.clear();
        PostMessageW(m_hFrame, UM_M2A_PIP_MODE_SET, c.mode, 0);
        ASSERT_TRUE(PumpUntil([&] { return !MenuMessages(UM_A2M_PIP_MODE_REPORT).empty(); }));
        EXPECT_EQ(MenuMessages(UM_A2M_PIP_MODE_REPORT).front(),
                  (Posted{UM_A2M_PIP_MODE_REPORT, c.mode, 0}));
        RECT r{};
        GetWindowRect(m_hFrame, &r);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_TRUE(IsWindowVisible(m_hFrame));
        EXPECT_EQ(m_pFrame->Screen().IsHalfLayout() != FALSE, c.half);
        EXPECT_EQ(m_pFrame->GetPipMode(), c.mode);
    }
    g_menu.clear();
    PostMessageW(m_hFrame, UM_M2A_PIP_MODE_SET, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_hFrame); }));
    PumpFor(20);
    EXPECT_TRUE(MenuMessages(UM_A2M_PIP_MODE_REPORT).empty());
}

TEST_F(RadioFrame, DestroyedDuringAScanStopsTheWorkerAndSavesTheMemory) {
    StartRadio();
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_PLAY, 1);
    ASSERT_TRUE(PumpUntil([&] { return m_pFrame->RadioMan().GetRunning() == RADIO_RUN_SCAN; }));
    DestroyWindow(m_hFrame);
    m_pFrame = nullptr;
    const auto db = ce::storage::load_file(RADIO_DB_PATH, 4096);
    ASSERT_TRUE(db.has_value());
    EXPECT_TRUE(DecodeRadioDb(*db).has_value());
}

}  // namespace
