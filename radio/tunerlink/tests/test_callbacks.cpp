// The tuner services Tunerlink registers in Datacast, answering from the simulated band;
// the AF-change notice to the radio's window in another process; the tuner lock.
#include <future>

#include "TunerFixture.h"
#include "Tunerlink.h"
#include "ce/testing.h"
#include "ce/ui_messages.h"
#include "ce/window.h"
#include "ce/message.h"

using namespace tltest;

// The tests open the library through the fixture, then call the function pointers the fake
// Datacast was given at initialisation, and compare the answers with the simulated chip's levels,
// tuned frequency and command log. Frequencies passed to the services are in units of 10 kHz,
// while the chip reports kHz. Two tests use a second thread to check when the tuner is held, and
// the last one uses a child process as the radio's window. The pointers are set by OpenAndInit, so
// it has to come first.
TEST_F(TunerTest, InitRegistersFiveServicesAndStartsRdsWithTheCustomer) {
    OpenAndInit(0, 1, 8);
    EXPECT_EQ(FakeDatacast::inits.load(), 1);
    EXPECT_EQ(FakeDatacast::init_spec, 16u);
    EXPECT_EQ(FakeDatacast::init_customer, 8u);
    EXPECT_NE(FakeDatacast::level_chk, nullptr);
    EXPECT_NE(FakeDatacast::af_chk, nullptr);
    EXPECT_NE(FakeDatacast::af_search, nullptr);
    EXPECT_NE(FakeDatacast::af_chg, nullptr);
    EXPECT_NE(FakeDatacast::af_chg_end, nullptr);
}

TEST_F(TunerTest, ServicesAnswerWithTheSimulatedLevels) {
    OpenAndInit();
    SetFm(8930);
    BYTE level = 0;
    EXPECT_EQ(FakeDatacast::level_chk(&level), 1);
    EXPECT_EQ(level, 0xC8);
    // The measured level comes back through the pointer; the return value here is 0 even though
    // the level was filled in.
    EXPECT_EQ(FakeDatacast::af_chk(9570, &level), 0);
    EXPECT_EQ(level, 0xBC);
    // No station sits at 9999, so its slot must come back as the noise level and not be left out,
    // which keeps levels and frequencies in step.
    DWORD freqs[] = {9570, 10110, 9999};
    BYTE levels[3] = {};
    EXPECT_EQ(FakeDatacast::af_search(freqs, 3, levels, 0), 1);
    EXPECT_EQ(std::vector<BYTE>(levels, levels + 3),
              (std::vector<BYTE>{0xBC, 0xC4, unit::tuner::Tda7705Sim::kNoiseLevel}));
    EXPECT_EQ(m_chip->tuned_khz(), 89300u);  // back on the tuned station
    // Unlike the search, a change stays on the new frequency: 10110 leaves the chip at 101100 kHz.
    EXPECT_EQ(FakeDatacast::af_chg(10110, 0), 1);
    EXPECT_EQ(m_chip->tuned_khz(), 101100u);
}

TEST_F(TunerTest, AfSearchOfNothingMeasuresAndWritesNothing) {
    OpenAndInit();
    SetFm(8930);
    DWORD freq = 9570;
    // The service gets levels + 1, so the two filled bytes show a write at the start of its buffer
    // as well as one just before it.
    BYTE levels[2] = {0x77, 0x77};
    EXPECT_EQ(FakeDatacast::af_search(&freq, 0, levels + 1, 0), 1);
    EXPECT_EQ(levels[0], 0x77);
    EXPECT_EQ(levels[1], 0x77);
    // Even an empty search sends command 15, the one that ends a search with frequencies in it.
    EXPECT_EQ(m_chip->command_numbers(), (std::vector<uint32_t>{15}));
}

TEST_F(TunerTest, ServicesOnOtherBandsMeasureNothing) {
    OpenAndInit();
    const DWORD band = 4, min = 6580, max = 7400, freq = 6600;
    ASSERT_EQ(Tunerlink_SetBand(band, min, max, freq), 1);
    // Setting the band sends commands of its own; with the log cleared, the empty check below
    // covers the services alone.
    m_chip->clear_log();
    BYTE level = 0x55;
    EXPECT_EQ(FakeDatacast::level_chk(&level), 1);
    // The level is set to 0 and not left at 0x55, so a caller never takes an old value for a
    // measurement.
    EXPECT_EQ(level, 0);
    EXPECT_EQ(FakeDatacast::af_chg(6700, 0), 0);
    EXPECT_TRUE(m_chip->commands().empty());
}

TEST_F(TunerTest, ServicesAnswerZeroOnceTheLibraryIsClosed) {
    OpenAndInit();
    // The pointers are copied while the library is open and called after the close, as a caller
    // that kept them would do.
    auto levelChk = FakeDatacast::level_chk;
    auto afChgEnd = FakeDatacast::af_chg_end;
    TunerlinkClose();
    BYTE level = 0x55;
    EXPECT_EQ(levelChk(&level), 0);
    EXPECT_EQ(afChgEnd(0), 0);
}

// An AF search is one operation: a stereo poll on another thread waits for its end.
TEST_F(TunerTest, AfSearchIsNotInterleavedWithAStereoPoll) {
    OpenAndInit();
    SetFm(8930);
    std::vector<DWORD> freqs(25);
    // 25 frequencies from 8750 to 8990 make the search long enough for the poll to arrive in the
    // middle of it.
    for (size_t i = 0; i < freqs.size(); ++i) freqs[i] = 8750 + DWORD(i) * 10;
    std::vector<BYTE> levels(freqs.size());
    // Which thread reaches the tuner first is not fixed, so several rounds give the overlap more
    // chances.
    for (int round = 0; round < 5; ++round) {
        m_chip->clear_log();
        auto search = std::async(std::launch::async, [&] {
            return FakeDatacast::af_search(freqs.data(), BYTE(freqs.size()), levels.data(), 0);
        });
        auto stereo = std::async(std::launch::async, [] { return Tunerlink_GetStereo(); });
        EXPECT_EQ(search.get(), 1);
        stereo.get();
        auto cmds = m_chip->command_numbers();
        // The search spans the first 13 to the first 15. The poll's commands may lie before or
        // after that span, but inside it only 13, 19 and 14 may appear.
        auto first = std::find(cmds.begin(), cmds.end(), 13u);
        auto last = std::find(cmds.begin(), cmds.end(), 15u);
        ASSERT_TRUE(first != cmds.end() && last != cmds.end());
        for (auto it = first; it != last; ++it)
            EXPECT_TRUE(*it == 13 || *it == 19 || *it == 14) << "command " << *it;
    }
}

// Datacast's stop waits for its AF thread, which may be inside a tuner service: the RDS
// restart must not hold the tuner while it calls Datacast.
TEST_F(TunerTest, RdsRestartCallsDatacastWithoutTheTunerLock) {
    OpenAndInit(0, 1);
    SetFm(8930);
    // Static storage lets both lambdas use the pointer without capturing it.
    static auto levelChk = FakeDatacast::level_chk;
    // The hook runs inside the restart's call to Datacast and answers 1 only if a level check on
    // another thread finishes meanwhile, which needs the tuner to be free.
    FakeDatacast::on_rds_stop = [] {
        auto other = std::async(std::launch::async, [] {
            BYTE level = 0;
            return levelChk(&level);
        });
        return other.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? 1 : 0;
    };
    EXPECT_EQ(Tuner().RdsStart(8930, 0), 1);
    // The hook is static state of the fake, so it is cleared before later stops can run it.
    FakeDatacast::on_rds_stop = nullptr;
    EXPECT_EQ(FakeDatacast::rds_starts.load(), 1);
}

namespace {
// Passes the message's two parameters to the parent as text, wParam first, which gives lines such
// as "af 9010 0".
LRESULT RadioProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_RDS_AF_CHANGED) {
        ce::testing::tell_parent("af " + std::to_string(wp) + " " + std::to_string(lp));
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}
}  // namespace

HU_CHILD_ROLE(radio_window) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RadioProc;
    wc.lpszClassName = u"TunerlinkTestRadio";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"TunerlinkTestRadio", ZAL_RADIO, 0, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    // A failed creation ends the child without "ready", so the parent's first check fails; "ready"
    // is sent only when there is a window to notify.
    if (!h) return 1;
    ce::testing::tell_parent("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

TEST_F(TunerTest, AfChangeEndTellsTheRadioWindowInAnotherProcess) {
    RegisterWindowMessageW(u"HU_TUNERLINK_TEST");  // this process hosts the window server
    auto radio = ce::testing::Child::spawn("radio_window");
    ASSERT_EQ(radio.read_line(), "ready");
    OpenAndInit();
    SetFm(8930);
    EXPECT_EQ(FakeDatacast::af_chg(9010, 0), 1);
    // The end notice is given no frequency, so the 9010 the window receives comes from the change
    // before it.
    EXPECT_EQ(FakeDatacast::af_chg_end(0), 1);
    EXPECT_EQ(radio.read_line(), "af 9010 0");
}
