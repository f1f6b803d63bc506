// Seek, scan and auto-store against the simulated TDA7705 in this process: Tunerlink drives
// the chip, Datacast decodes the RDS that the simulated driver plays for the frequency the
// seek stands on (our encoder's programmes), and the manual clock runs the waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "CRadioMan.h"
#include "CRdsProc.h"
#include "DatacastLink.h"
#include "FreqMem.h"
#include "RdsDriverSim.h"
#include "Rad_TDA7705.h"
#include "Tda7705Sim.h"
#include "Tunerlink.h"
#include "ce/clock.h"
#include "ce/storage.h"
#include "ce/testing.h"
#include "ce/winuser.h"

namespace {

using unit::tuner::Station;

std::vector<BYTE> ReadDataFile(const char* name) {
    std::ifstream in(std::string(TUNERLINK_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteCeFile(const WCHAR* path, const std::vector<BYTE>& bytes) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

// Datacast as the library binds it, except that starting RDS on a frequency also points
// the simulated driver there: the chip's seek stands on it while the station is checked.
int RdsStartFollowing(DWORD freq, int flag) {
    unit::rdsdrv::tune(freq);
    return Datacast_RdsStart(freq, flag);
}
const T_DATACAST_LINK kFollowingDatacast = {
    Datacast_Init,
    Datacast_DeInit,
    RdsStartFollowing,
    Datacast_RdsStop,
    Datacast_RegisterTunerFuncLevelChk,
    Datacast_RegisterTunerFuncAfChk,
    Datacast_RegisterTunerFuncAfSearch,
    Datacast_RegisterTunerFuncAfChg,
    Datacast_RegisterTunerFuncAfChgEnd,
    Datacast_SetTunerAfRefLevel,
};

struct StationSpec {
    DWORD freq;  // 10 kHz
    uint8_t fs;
    uint16_t pi;
    bool tp;
    uint8_t pty;
};

struct Seen {
    WPARAM what;
    LPARAM value;
};

class RadioManTest : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        m_clock = std::thread([this] {
            // The manual clock moves while something waits on it, slowly enough that the
            // decoder keeps up with the simulated driver between two steps.
            while (!m_stop) {
                if (ce::clock::sleepers() > 0) ce::clock::advance(1);
                std::this_thread::sleep_for(std::chrono::microseconds(30));
            }
        });
        CreateDirectoryW(u"\\ZAL", nullptr);
        CreateDirectoryW(u"\\ZAL\\System", nullptr);
        CreateDirectoryW(u"\\NAND Flash", nullptr);
        WriteCeFile(TDA_BOOTCODE_PATH, ReadDataFile("TDA7705_BOOT.BIN"));
        WriteCeFile(TDA_EEPROM_IMAGE_PATH, ReadDataFile("TDA7705_EEPROM.BIN"));
        m_rig = unit::tuner::SimulatedTuner::install();
        m_rig.chip->set_eeprom(ReadDataFile("TDA7705_EEPROM.BIN"));
        m_rig.chip->on_tuned([](uint32_t khz, const Station*) { unit::rdsdrv::tune(khz / 10); });
        unit::rdsdrv::install(unit::rdsdrv::Pace::kFast);
        SetDatacastLink(&kFollowingDatacast);

        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"FrameStandIn";
        RegisterClassW(&wc);
        m_frame = CreateWindowExW(0, u"FrameStandIn", u"frame", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(m_frame, nullptr);
    }

    void TearDown() override {
        m_man.reset();
        m_proc.reset();
        Tunerlink_DeInit();  // Datacast's threads and the driver end here
        TunerlinkClose();
        SetDatacastLink(nullptr);
        m_stop = true;
        m_clock.join();
        DestroyWindow(m_frame);
    }

    // Europe, RDS on, FM1 87.50-108.00 MHz tuned to 87.50 with the default presets.
    void Open(const std::vector<StationSpec>& band, BOOL taOn = FALSE, BOOL afOn = FALSE) {
        std::vector<Station> stations;
        for (const StationSpec& s : band) {
            Station st;
            st.freq_khz = s.freq * 10;
            st.fs = s.fs;
            unit::rds::Programme p;
            p.pi = s.pi;
            p.ps = {"STATION "};
            p.tp = s.tp;
            p.pty = s.pty;
            unit::rdsdrv::set_programme_for_frequency(s.freq, unit::rdsdrv::encoder_source(p));
            stations.push_back(st);
        }
        m_rig.chip->set_stations(stations);
        TunerlinkOpen(0, 1, 0, TUNER_CHIP_TDA7705, 0);
        ASSERT_EQ(Tunerlink_Init(), 1);
        Tunerlink_Datacast_SetConfigAfOn(afOn);
        Tunerlink_Datacast_SetConfigTaOn(taOn);
        m_mem.SetRegion(0, 1);
        m_mem.SetDefault();
        const DWORD band1 = BAND_FM1, min = 8750, max = 10800, freq = 8750;
        ASSERT_EQ(Tunerlink_SetBand(band1, min, max, freq), 1);
        m_proc = std::make_unique<CRdsProc>(m_mem);
        m_man = std::make_unique<CRadioMan>(m_mem, *m_proc);
        m_proc->SetRadioMan(m_man.get());
        ASSERT_TRUE(m_man->CreateEvents());
        m_man->SetFrameWnd(m_frame);
    }

    // Takes what the workers posted to the frame so far.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, m_frame, 0, 0, PM_REMOVE))
            if (m.message == UM_RADIOMAN_SHOW) m_seen.push_back({m.wParam, m.lParam});
    }
    // Until the running operation has ended by itself.
    void WaitIdle() {
        ce::testing::wait_until(
            [&] {
                Pump();
                return m_man->GetRunning() == RADIO_RUN_NONE;
            },
            std::chrono::seconds(100));
        ASSERT_EQ(m_man->GetRunning(), RADIO_RUN_NONE);
        // The running mark clears before the worker's last post: wait for the thread itself
        // to end, then for a marker posted after everything it posted.
        for (HANDLE h : {m_man->m_hThrdSeek, m_man->m_hThrdScan, m_man->m_hThrdAutoSave})
            if (h) WaitForSingleObject(h, INFINITE);
        PostMessageW(m_frame, UM_RADIOMAN_SHOW, 999, 0);
        ce::testing::wait_until(
            [&] {
                Pump();
                return !m_seen.empty() && m_seen.back().what == 999;
            },
            std::chrono::seconds(60));
        ASSERT_FALSE(m_seen.empty());
        ASSERT_EQ(m_seen.back().what, 999u);
        m_seen.pop_back();
    }
    // Frequencies the screen was asked to show where a highlight followed: the stations a
    // scan played.
    std::vector<LPARAM> Dwells() const {
        std::vector<LPARAM> out;
        for (size_t i = 1; i < m_seen.size(); ++i)
            if (m_seen[i].what == RMS_PRESET_HIGHLIGHT && m_seen[i - 1].what == RMS_FREQ)
                out.push_back(m_seen[i - 1].value);
        return out;
    }
    bool Saw(WPARAM what) const {
        for (const Seen& s : m_seen)
            if (s.what == what) return true;
        return false;
    }

    unit::tuner::SimulatedTuner m_rig;
    CFreqMem m_mem;
    std::unique_ptr<CRdsProc> m_proc;
    std::unique_ptr<CRadioMan> m_man;
    HWND m_frame = nullptr;
    std::vector<Seen> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_clock;
};

// 89.30 plain, 95.70 traffic, 101.10 news with traffic, 104.00 without RDS.
const std::vector<StationSpec> kBand = {
    {8930, 0xC8, 0xD301, false, 10},
    {9570, 0xBC, 0xD303, true, 10},
    {10110, 0xC4, 0xD304, true, 1},
    {10400, 0xC0, 0, false, 0},
};

struct SeekCase {
    const char* name;
    DWORD mode, pty;
    BOOL taOn, afOn;
    DWORD expect;
};

class SeekUp : public RadioManTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekUp, StopsOnTheNextStationThatPassesTheCheck) {
    const SeekCase& c = GetParam();
    Open(kBand, c.taOn, c.afOn);
    ASSERT_EQ(m_man->StartSeek(1, c.mode, c.pty), 1);
    WaitIdle();
    EXPECT_EQ(m_rig.chip->tuned_khz(), c.expect * 10);
    EXPECT_EQ(m_mem.GetFreq(), c.expect);
    ASSERT_FALSE(m_seen.empty());
    EXPECT_EQ(m_seen.front().what, RMS_STATUS);
    EXPECT_EQ(m_seen.front().value, LPARAM(RADIO_RUN_SEEK | c.mode << 8));
    // The last frequency shown is where the seek stayed.
    LPARAM last = 0;
    for (const Seen& s : m_seen)
        if (s.what == RMS_FREQ) last = s.value;
    EXPECT_EQ(last, LPARAM(c.expect));
    EXPECT_FALSE(m_proc->IsStopped());  // polling again on the new station
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeekUp,
    ::testing::Values(SeekCase{"NormalTakesTheFirstStation", SEEK_MODE_NORMAL, 0, 0, 0, 8930},
                      SeekCase{"TpSeekNeedsTp", SEEK_MODE_TP, 0, 0, 0, 9570},
                      SeekCase{"TaOnNeedsPiAndTp", SEEK_MODE_NORMAL, 0, 1, 0, 9570},
                      SeekCase{"AfOnNeedsAValidPi", SEEK_MODE_NORMAL, 0, 0, 1, 8930},
                      SeekCase{"PtySeekNeedsThePty", SEEK_MODE_PTY, 1, 0, 0, 10110}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RadioManTest, APtySeekWithoutAMatchStopsAtTheBandEdgeAndSaysNotFound) {
    Open(kBand);
    ASSERT_EQ(m_man->StartSeek(1, SEEK_MODE_PTY, 20), 1);
    WaitIdle();
    EXPECT_TRUE(Saw(RMS_NOT_FOUND));
}

TEST_F(RadioManTest, APtyOf32IsRefused) {
    Open(kBand);
    EXPECT_EQ(m_man->StartSeek(1, SEEK_MODE_PTY, 32), 0);
    EXPECT_EQ(m_man->GetRunning(), RADIO_RUN_NONE);
}

TEST_F(RadioManTest, ASecondRequestStopsARunningSeekWhereTheTunerStands) {
    // Traffic announcements on and no traffic programme on air: the seek never stops.
    Open({{8930, 0xC8, 0xD301, false, 0}, {9570, 0xBC, 0xD303, false, 0}}, TRUE);
    ASSERT_EQ(m_man->StartSeek(1, SEEK_MODE_NORMAL, 0), 1);
    // Let it pass both stations.
    ce::testing::wait_until(
        [&] {
            Pump();
            int shown = 0;
            for (const Seen& s : m_seen) shown += s.what == RMS_FREQ && s.value == 9570;
            return shown >= 1;
        },
        std::chrono::seconds(100));
    ASSERT_EQ(m_man->GetRunning(), RADIO_RUN_SEEK);
    EXPECT_EQ(m_man->StartSeek(1, SEEK_MODE_NORMAL, 0), 0);  // stops, starts nothing
    EXPECT_EQ(m_man->GetRunning(), RADIO_RUN_NONE);
    EXPECT_EQ(m_man->m_hThrdSeek, nullptr);
    // Stopped while it checked 95.70, it stays there (95.70 is no preset).
    EXPECT_EQ(m_mem.GetFreq(), 9570u);
    EXPECT_EQ(m_rig.chip->tuned_khz(), 95700u);
    EXPECT_EQ(m_mem.GetPresetIndex(), 0u);
    // And the next request starts again.
    EXPECT_EQ(m_man->StartSeek(0, SEEK_MODE_NORMAL, 0), 1);
    m_man->StopRunning(FALSE);
}

TEST_F(RadioManTest, ATrafficSeekSurvivesAStopThatKeepsIt) {
    Open({{8930, 0xC8, 0xD301, false, 0}});
    ASSERT_EQ(m_man->StartSeek(1, SEEK_MODE_TP, 0), 1);
    EXPECT_EQ(m_man->StopRunning(TRUE), 0);
    EXPECT_EQ(m_man->GetRunning(), RADIO_RUN_SEEK);
    EXPECT_EQ(m_man->StopRunning(FALSE), 1);
    EXPECT_EQ(m_man->GetRunning(), RADIO_RUN_NONE);
}

TEST_F(RadioManTest, ScanPlaysEachStationAndAStopLeavesItOnTheStationPlaying) {
    Open({{8930, 0xC8, 0xD301, false, 0},
          {9570, 0xBC, 0xD303, false, 0},
          {10110, 0xC4, 0xD304, false, 0}});
    ASSERT_EQ(m_man->StartScan(1), 1);
    ce::testing::wait_until(
        [&] {
            Pump();
            return Dwells().size() >= 4;
        },
        std::chrono::seconds(200));
    ASSERT_EQ(Dwells(), (std::vector<LPARAM>{8930, 9570, 10110, 8930}));
    EXPECT_EQ(m_man->StopRunning(FALSE), 1);
    EXPECT_EQ(m_man->GetRunning(), RADIO_RUN_NONE);
    EXPECT_EQ(m_rig.chip->tuned_khz(), 89300u);
    EXPECT_EQ(m_mem.GetFreq(), 8930u);
}

TEST_F(RadioManTest, AutoStoreFillsThePresetsWithTheStrongestStations) {
    // Seven stations; 91.00 is the weakest of the first six and makes room for 106.70.
    Open({{8930, 200, 0xD301, false, 0},
          {9100, 176, 0xD302, false, 0},
          {9570, 188, 0xD303, false, 0},
          {9900, 208, 0xD304, false, 0},
          {10110, 196, 0xD305, false, 0},
          {10400, 184, 0xD306, false, 0},
          {10670, 192, 0xD307, false, 0}});
    ASSERT_EQ(m_man->StartAutoStore(), 1);
    WaitIdle();
    std::vector<DWORD> presets;
    for (DWORD i = 0; i < PRESET_COUNT; ++i) presets.push_back(m_mem.GetPreset(i));
    EXPECT_EQ(presets, (std::vector<DWORD>{8930, 9570, 9900, 10110, 10400, 10670}));
    // It ends on preset 1, unmuted.
    EXPECT_EQ(m_rig.chip->tuned_khz(), 89300u);
    EXPECT_EQ(m_mem.GetFreq(), 8930u);
    EXPECT_EQ(m_mem.GetPresetIndex(), 1u);
    EXPECT_TRUE(Saw(RMS_BLANK_CAPTIONS));
    EXPECT_TRUE(Saw(RMS_PRESET_CAPTIONS));
}

TEST_F(RadioManTest, WithoutAKillEventASeekEndsAtOnceWhereItBegan) {
    Open(kBand);
    // Without events every loop ends at once; the seek goes back where it began.
    CloseHandle(m_man->m_hEventKillThrdSeek);
    m_man->m_hEventKillThrdSeek = nullptr;
    ASSERT_EQ(m_man->StartSeek(1, SEEK_MODE_NORMAL, 0), 1);
    WaitIdle();
    EXPECT_EQ(m_mem.GetFreq(), 8750u);
    EXPECT_EQ(m_rig.chip->tuned_khz(), 87500u);
}

TEST(RadioManStatus, TextsPerOperationAndLanguage) {
    struct {
        DWORD running, mode, lang;
        std::u16string text;
    } cases[] = {
        {RADIO_RUN_SEEK, SEEK_MODE_TP, 0, u"TP SEEKING"},
        {RADIO_RUN_SEEK, SEEK_MODE_PTY, 3, u"BUSCANDO PTY"},
        {RADIO_RUN_SEEK, SEEK_MODE_NORMAL, 1, u"탐색중"},
        {RADIO_RUN_SCAN, 0, 2, u"СКАНИРОВАНИЕ"},
        {RADIO_RUN_AUTOSTORE, 0, 1, u"방송검색중"},
        {RADIO_RUN_NONE, 0, 0, u" "},
    };
    for (auto& c : cases) EXPECT_EQ(CRadioMan::StatusText(c.running, c.mode, c.lang), c.text);
}

}  // namespace
