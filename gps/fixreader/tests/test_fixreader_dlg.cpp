// The receiver test's dialog in this process against the simulated receiver on "COM1:":
// the profile, the navigation start, the reset buttons, START on a port that is missing or
// cannot be set up, what a measurement shows against the decoder fed directly, the files,
// the test length, STOP at random moments, the close box, and the program as a process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "FixreaderDlg.h"
#include "GpsReceiverSim.h"
#include "GpsdCheck.h"
#include "NmeaPort.h"
#include "NmeaTestView.h"
#include "ToolTest.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/systime.h"
#include "ce/text.h"
#include "ce/ui_control.h"

namespace {

using namespace std::chrono_literals;

constexpr char16_t kProgramPath[] = u"\\NAND Disk\\fixreader.exe";

class TestDlg : public CFixreaderDlg {
public:
    std::vector<std::u16string> boxes;

protected:
    void ShowBox(LPCTSTR text) override { boxes.emplace_back(text); }
    std::u16string FilesPath() override { return kProgramPath; }
};

bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    tooltest::drain();
    return ce::testing::pump_until(done, std::chrono::milliseconds(ms));
}

std::string Text(CWnd& w, int id) {
    CString s;
    w.GetDlgItemText(id, s);
    return ce::to_utf8(static_cast<LPCTSTR>(s));
}

std::vector<std::u16string> ListLines(CWnd& dlg) {
    auto* list = static_cast<CListBox*>(dlg.GetDlgItem(IDC_NMEA_LIST));
    std::vector<std::u16string> out;
    for (int i = 0; i < list->GetCount(); ++i) {
        CString s;
        list->GetText(i, s);
        out.emplace_back(static_cast<LPCTSTR>(s));
    }
    return out;
}

void Select(CWnd& dlg, UINT id, int index) {
    static_cast<CComboBox*>(dlg.GetDlgItem(id))->SetCurSel(index);
}

// The host file behind a file the dialog wrote beside kProgramPath.
std::filesystem::path HostFile(const std::string& suffix) {
    std::u16string ce = u"\\NAND Disk\\fixreader" + ce::from_utf8(suffix);
    auto host = ce::storage::resolve_path(ce);
    return host ? host->path : std::filesystem::path();
}

// The host folder the dialog writes its files in.
std::filesystem::path FilesDir() {
    return ce::storage::resolve_path(u"\\NAND Disk")->path;
}

// The result file of the last measurement.
std::filesystem::path ResultFile() {
    for (const auto& e : std::filesystem::directory_iterator(FilesDir()))
        if (e.path().string().ends_with("_Result.txt")) return e.path();
    return {};
}

std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    std::erase(s, '\r');
    return s;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A few seconds of a receiver with a fix, a sentence with a bad checksum and a text line.
std::vector<std::string> SyntheticLog(int seconds = 3) {
    std::vector<std::string> v;
    for (int s = 0; s < seconds; ++s) {
        char t[16];
        std::snprintf(t, sizeof t, "14%02d%02d.00", 5 + s / 60, s % 60);
        v.push_back(WithChecksum(std::string("$GPGGA,") + t +
                                 ",3723.2475,N,12158.3416,W,1,05,1.5,10.0,M,0.0,M,,"));
        v.push_back(WithChecksum("$GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,1.3,2.1"));
        v.push_back(
            WithChecksum("$GPGSV,2,1,06,04,45,120,44,05,30,200,41,09,60,045,38,12,15,300,35"));
        v.push_back(WithChecksum("$GPGSV,2,2,06,24,70,010,46,30,05,250,"));
        v.push_back(WithChecksum(std::string("$GPRMC,") + t +
                                 ",A,3723.2475,N,12158.3416,W,0.5,54.7,170326,,"));
        if (s == 1) {
            v.push_back("$GPGSA,A,3,04*00");
            v.push_back(WithChecksum("$PSRFTXT,Version 2.3"));
        }
    }
    return v;
}

std::vector<std::string> GoodSentences(const std::vector<std::string>& lines) {
    std::vector<std::string> good;
    for (const std::string& l : lines) {
        size_t star = l.find('*');
        if (star != std::string::npos && WithChecksum(l.substr(0, star)) == l) good.push_back(l);
    }
    return good;
}

class FixreaderDialog : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        CreateDirectoryW(u"\\NAND Disk", nullptr);
    }
    void TearDown() override {
        if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
        sim_.reset();
    }
    void StartSim(std::vector<std::string> lines, uint32_t rate = 0, bool loop = false) {
        unit::sim::GpsReceiverConfig cfg;
        cfg.lines = std::move(lines);
        cfg.rate = rate;
        cfg.loop = loop;
        cfg.start_paused = true;  // until the port is set up: its purge would eat the start
        sim_ = unit::sim::GpsReceiverSim::start(u"COM1:", std::move(cfg));
        ASSERT_NE(sim_, nullptr);
    }
    void Start() {
        dlg_.OnStart();
        ASSERT_EQ(Text(dlg_, IDC_FR_START), "STOP");
        if (sim_) sim_->pause(false);
    }
    // Waits until the decoder has framed `sentences` and the dialog shows `rmc` $GPRMC.
    bool WaitShown(unsigned sentences, int rmc) {
        return PumpUntil([&] {
            return dlg_.Decoder().GetSentenceCount() >= sentences &&
                   Text(dlg_, IDC_NMEA_RMC_COUNT) == std::to_string(rmc);
        });
    }
    TestDlg dlg_;
    std::unique_ptr<unit::sim::GpsReceiverSim> sim_;
};

TEST_F(FixreaderDialog, AFirstStartWritesTheProfileAndTheNavigationStartsOnceAtSixSeconds) {
    ce::clock::use_manual();
    const auto count = std::filesystem::path(ce::runtime::runtime_dir()) / "nav-starts";
    const auto script = std::filesystem::path(ce::runtime::runtime_dir()) / "nav.sh";
    std::ofstream(script) << "#!/bin/sh\necho start >> '" << count.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ce::kernel::register_program(kFixreaderNavigation, script);

    CWinApp app(u"fixreader");
    app.SetRegistryKey(u"LUMERA");
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    EXPECT_EQ(app.GetProfileInt(u"NMEA", u"COMPORT", 99), 0u);
    EXPECT_EQ(app.GetProfileInt(u"NMEA", u"BAUD", 99), 1u);
    EXPECT_EQ(Text(dlg_, IDC_FR_PORT), "COM1");
    EXPECT_EQ(Text(dlg_, IDC_FR_BAUD), "9600");
    EXPECT_EQ(Text(dlg_, IDC_FR_THRESHOLD), "40");
    EXPECT_EQ(Text(dlg_, IDC_FR_LENGTH), "0");
    EXPECT_EQ(Text(dlg_, IDC_FR_LOG_NUMBER), "0");
    EXPECT_FALSE(dlg_.GetDlgItem(IDC_NMEA_LIST)->IsWindowVisible());
    EXPECT_TRUE(dlg_.GetDlgItem(IDC_NMEA_TOP4)->IsWindowVisible());
    EXPECT_FALSE(dlg_.GetDlgItem(IDC_FR_WARM_RESET)->IsWindowVisible());

    auto starts = [&] { return Count(ReadText(count), "start"); };
    for (int t = 0; t < 5990; t += 10) {
        ce::clock::advance(10);
        tooltest::drain();
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(starts(), 0);
    EXPECT_EQ(dlg_.NavigationState(), 1);
    ce::clock::advance(10);
    tooltest::drain();
    EXPECT_EQ(dlg_.NavigationState(), 2);
    EXPECT_TRUE(PumpUntil([&] { return starts() == 1; }, 5000));
    for (int i = 0; i < 10; ++i) {
        ce::clock::advance(3000);
        tooltest::drain();
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(starts(), 1);
}

TEST_F(FixreaderDialog, LaterTicksLeaveTheNavigationsWindowWhereItIs) {
    ce::clock::use_manual();
    const auto script = std::filesystem::path(ce::runtime::runtime_dir()) / "nav.sh";
    std::ofstream(script) << "#!/bin/sh\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ce::kernel::register_program(kFixreaderNavigation, script);
    CWinApp app(u"fixreader");
    app.SetRegistryKey(u"LUMERA");
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    auto advance = [](int ms) {
        for (int t = 0; t < ms; t += 10) {
            ce::clock::advance(10);
            tooltest::drain();
        }
    };
    advance(6000);
    ASSERT_EQ(dlg_.NavigationState(), 2);
    // The navigation shown over the dialog (by a person, say) stays in front.
    HWND nav = CreateWindowExW(0, u"STATIC", u"Tarn", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nav, nullptr);
    SetForegroundWindow(nav);
    ASSERT_TRUE(PumpUntil([&] { return tooltest::front_window() == nav; }, 5000));
    advance(9000);
    EXPECT_EQ(tooltest::front_window(), nav);
    EXPECT_EQ(dlg_.NavigationState(), 2);
    DestroyWindow(nav);
}

TEST_F(FixreaderDialog, ProfileValuesOutsideTheListsSelectCom1And9600) {
    CWinApp app(u"fixreader");
    app.SetRegistryKey(u"LUMERA");
    app.WriteProfileInt(u"NMEA", u"COMPORT", 12);
    app.WriteProfileInt(u"NMEA", u"BAUD", 6);
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    EXPECT_EQ(Text(dlg_, IDC_FR_PORT), "COM1");
    EXPECT_EQ(Text(dlg_, IDC_FR_BAUD), "9600");
    EXPECT_EQ(app.GetProfileInt(u"NMEA", u"COMPORT", 99), 12u);  // read, not rewritten
}

TEST_F(FixreaderDialog, ASecondCopyClosesAtOnce) {
    HANDLE first = CreateMutexW(nullptr, FALSE, kFixreaderMutex);
    ASSERT_NE(first, nullptr);
    TestDlg second;
    EXPECT_EQ(second.DoModal(), IDOK);
    EXPECT_EQ(FindWindowW(nullptr, FixreaderTemplate().caption), nullptr);
    CloseHandle(first);
}

TEST_F(FixreaderDialog, ResetButtonsBeforeStartFailWithTheirBoxAndStillRestart) {
    tooltest::BoxAnswerer answer;
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    dlg_.SetDlgItemText(IDC_NMEA_TOP4, u"43(4)");
    dlg_.OnFactoryReset();
    dlg_.OnColdReset();
    std::vector<std::u16string> texts = tooltest::box_texts();
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"PortWriteBuffer Error!!!",
                                                  u"PortWriteBuffer Error!!!"}));
    for (UINT id : {IDC_NMEA_TOP4, IDC_NMEA_SAT_USE, IDC_NMEA_TIME_SYNC, IDC_NMEA_CONSTELLATION,
                    IDC_NMEA_FIRST_SIGNAL})
        EXPECT_EQ(Text(dlg_, static_cast<int>(id)), "0") << id;
    EXPECT_TRUE(dlg_.Decoder().Measuring());
}

TEST_F(FixreaderDialog, AFailedStartClosesWhatItOpenedAndALaterStartWorks) {
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    // No port at all, then a device that opens but is no serial line (its set-up fails).
    for (const char16_t* binding : {static_cast<const char16_t*>(nullptr), u"host:/dev/null"}) {
        if (binding) {
            ASSERT_EQ(ce::devices::bind(u"COM1:", binding), ERROR_SUCCESS);
        }
        dlg_.boxes.clear();
        dlg_.OnStart();
        EXPECT_EQ(dlg_.boxes, std::vector<std::u16string>{u"PortInitialize Fails"});
        EXPECT_EQ(Text(dlg_, IDC_FR_START), "START");
        HANDLE h = NmeaPortHandle();
        EXPECT_TRUE(h == nullptr || h == INVALID_HANDLE_VALUE) << "the port stays open";
        EXPECT_TRUE(NmeaReaderWaitEnd(0));
    }
    StartSim(SyntheticLog(1));
    dlg_.boxes.clear();
    Start();
    EXPECT_TRUE(WaitShown(5, 1));
    dlg_.OnStart();  // STOP
    EXPECT_EQ(Text(dlg_, IDC_FR_START), "START");
    EXPECT_TRUE(dlg_.boxes.empty());
}

// What the decoder shows of the sentences fed into it directly, in the parts that do not
// depend on the clock. Made before a measurement starts: the decoder resets the one ring.
struct Shown {
    std::vector<std::u16string> list;
    std::string rmc, top4;
    bool operator==(const Shown&) const = default;
};
Shown Decoded(const std::vector<std::string>& lines) {
    CNmeaDecoder ref;
    RecordingView view;
    ref.SetView(&view);
    ref.MeasureRestart();
    FeedLines(ref, lines);
    std::u16string top4 = view.item(IDC_NMEA_TOP4);
    return {view.list, ce::to_utf8(view.item(IDC_NMEA_RMC_COUNT)),
            top4 == u"<unset>" ? "0" : ce::to_utf8(top4)};
}
Shown ShownBy(CWnd& dlg) {
    return {ListLines(dlg), Text(dlg, IDC_NMEA_RMC_COUNT), Text(dlg, IDC_NMEA_TOP4)};
}
// Waits until the dialog shows what the decoder showed; false (with the difference
// reported) when it does not within the wait.
bool ShowsAsDecoded(CWnd& dlg, const Shown& want) {
    if (PumpUntil([&] { return ShownBy(dlg) == want; })) return true;
    Shown got = ShownBy(dlg);
    EXPECT_EQ(got.list, want.list);
    EXPECT_EQ(got.rmc, want.rmc);
    EXPECT_EQ(got.top4, want.top4);
    return false;
}

TEST_F(FixreaderDialog, AtEachLineSpeedTheListAndFieldsAreTheDecodersAndTheFilesAreWritten) {
    const std::vector<std::string> lines = SyntheticLog();
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    dlg_.CheckDlgButton(IDC_FR_VIEW, BST_CHECKED);
    dlg_.OnViewToggle();
    SYSTEMTIME st{2026, 3, 2, 17, 14, 5, 0, 0};
    ASSERT_TRUE(SetLocalTime(&st));
    for (int baud_index : {0, 1, 5}) {
        SCOPED_TRACE(kNmeaBaudRates[baud_index]);
        const Shown want = Decoded(lines);
        StartSim(lines);
        Select(dlg_, IDC_FR_BAUD, baud_index);
        Select(dlg_, IDC_FR_LOG_NUMBER, 3);
        Start();
        ASSERT_TRUE(ShowsAsDecoded(dlg_, want));
        EXPECT_EQ(sim_->speed(), kNmeaBaudRates[baud_index]);
        dlg_.OnColdReset();  // the receiver hears the command
        ASSERT_TRUE(PumpUntil([&] { return !sim_->received().empty(); }));
        EXPECT_EQ(sim_->received(), std::vector<std::string>{"$PSRF101,0,0,0,000,0,0,12,4*10"});
        dlg_.OnStart();  // STOP

        std::string log;
        for (const std::string& s : GoodSentences(lines)) log += s + "\n";
        EXPECT_EQ(ReadText(HostFile("_3_03171405.log")), log);
        EXPECT_TRUE(std::filesystem::exists(HostFile("_3_03171405.txt")));
        std::string result = ReadText(HostFile("_3_03171405_Result.txt"));
        EXPECT_EQ(Count(result, "GPS UTC:26/03/17 14:05:00"), 1);
        EXPECT_EQ(Count(result, "PRN C/N AZI ELE AVRSN[COUNT]"), 1);  // the stop routine's
        sim_.reset();
    }
}

TEST_F(FixreaderDialog, LogNumberZeroWritesNoFiles) {
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    Select(dlg_, IDC_FR_BAUD, 5);
    StartSim(SyntheticLog(1));
    Start();
    ASSERT_TRUE(WaitShown(5, 1));
    dlg_.OnStart();
    EXPECT_TRUE(std::filesystem::is_empty(FilesDir()));
}

TEST_F(FixreaderDialog, ARecordedLogAtLinePaceShowsWhatTheDecoderShows) {
    const std::filesystem::path dir = NmeaDataDir();
    if (dir.empty()) GTEST_SKIP() << "needs the recorded NMEA logs ($HEADUNIT_TESTDATA/nmea)";
    const std::vector<std::string> lines = ReadLogSentences(dir / "bu353s4.log");
    const Shown want = Decoded(lines);
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    Select(dlg_, IDC_FR_BAUD, 5);
    StartSim(lines);
    Start();
    EXPECT_TRUE(ShowsAsDecoded(dlg_, want));
    dlg_.OnStart();
}

TEST_F(FixreaderDialog, ATestLengthOf30WritesTheReportTwice) {
    std::vector<std::string> lines = SyntheticLog(40);
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    Select(dlg_, IDC_FR_LENGTH, 1);  // "30"
    Select(dlg_, IDC_FR_LOG_NUMBER, 1);
    Select(dlg_, IDC_FR_BAUD, 5);
    StartSim(lines);
    Start();
    // The decoder ends the test at the 30th $GPRMC; timer 2 stops it within a second.
    ASSERT_TRUE(PumpUntil([&] { return Text(dlg_, IDC_FR_START) == "START"; }, 10000));
    EXPECT_GE(dlg_.Decoder().GetRmcCount(), 30);
    EXPECT_FALSE(dlg_.Running());
    std::filesystem::path result = ResultFile();
    ASSERT_FALSE(result.empty());
    std::string text = ReadText(result);
    EXPECT_EQ(Count(text, "PRN C/N AZI ELE AVRSN[COUNT]"), 2);
    EXPECT_EQ(Count(text, "GPS UTC:"), 2);  // the first $GPRMC's clock lines and the end's
    EXPECT_NE(ListLines(dlg_).size(), 0u);
}

TEST_F(FixreaderDialog, StopAtRandomMomentsLeavesEveryReportWhole) {
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    Select(dlg_, IDC_FR_BAUD, 5);
    Select(dlg_, IDC_FR_LOG_NUMBER, 1);
    StartSim(SyntheticLog(20), 0, true);
    std::mt19937 random(12345);
    const int cycles = 200;
    for (int i = 0; i < cycles; ++i) {
        Start();
        ce::testing::pump_for(std::chrono::microseconds(random() % 30000));
        dlg_.OnStart();  // STOP
        ASSERT_EQ(Text(dlg_, IDC_FR_START), "START");
        ASSERT_FALSE(dlg_.Running());
        std::string text = ReadText(ResultFile());
        ASSERT_EQ(Count(text, "PRN C/N AZI ELE AVRSN[COUNT]"), 1) << "cycle " << i;
        size_t last = text.rfind("Percentage of ACQ = ");
        ASSERT_NE(last, std::string::npos) << "cycle " << i;
        ASSERT_EQ(text.back(), '\n');
        ASSERT_EQ(text.find('\n', last), text.size() - 1) << "cycle " << i;
    }
}

TEST_F(FixreaderDialog, TheCloseBoxWhileMeasuringEndsBothThreadsWithoutTheReport) {
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    Select(dlg_, IDC_FR_LOG_NUMBER, 1);
    StartSim(SyntheticLog(5), 0, true);
    Start();
    ASSERT_TRUE(WaitShown(5, 1));
    dlg_.OnCancel();
    EXPECT_EQ(dlg_.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(dlg_.Running());
    EXPECT_TRUE(NmeaReaderWaitEnd(0));
    EXPECT_TRUE(dlg_.Decoder().StopThread(0));
    dlg_.Decoder().CloseFiles();
    ASSERT_FALSE(ResultFile().empty());
    EXPECT_EQ(Count(ReadText(ResultFile()), "PRN C/N"), 0);
}

TEST(FixreaderProgram, TheCloseBoxWhileMeasuringEndsTheProgramWithCodeZero) {
    unit::sim::GpsReceiverConfig cfg;
    cfg.lines = SyntheticLog(5);
    cfg.loop = true;
    auto sim = unit::sim::GpsReceiverSim::start(u"COM1:", std::move(cfg));
    ASSERT_NE(sim, nullptr);
    tooltest::Program program(kProgramPath, FIXREADER_EXE);
    ASSERT_TRUE(program.started());
    HWND dlg = tooltest::wait_window(FixreaderTemplate().caption);
    ASSERT_NE(dlg, nullptr);
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_FR_START, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_FR_START)));
    ASSERT_TRUE(tooltest::pump_until([&] { return sim->speed() == 9600; }));
    // Measuring: the $GPRMC count (`unitctl controls`) has moved on.
    ASSERT_TRUE(tooltest::pump_until([&] {
        for (const std::string& c :
             ce::ui::control::controls(dlg).value_or(std::vector<std::string>{}))
            if (c.find("\"id\":1003,") != std::string::npos)
                return c.find("\"text\":\"0\"") == std::string::npos;
        return false;
    }));
    PostMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.exit_code(), 0);
}

// The navigation program it starts 6 s after it opens comes up behind it: the test stays on
// the screen.
TEST(FixreaderProgram, TheNavigationItStartsComesUpBehindIt) {
    const auto table = std::filesystem::path(ce::runtime::runtime_dir()) / "programs.txt";
    std::ofstream(table) << "\\NAND Disk\\Trailsync.exe = " << NAVIGATION_EXE << "\n";
    ::setenv("HEADUNIT_PROGRAMS", table.c_str(), 1);
    tooltest::Program program(kProgramPath, FIXREADER_EXE);
    ::unsetenv("HEADUNIT_PROGRAMS");
    ASSERT_TRUE(program.started());
    HWND dlg = tooltest::wait_window(FixreaderTemplate().caption);
    ASSERT_NE(dlg, nullptr);
    HWND nav = nullptr;
    ASSERT_TRUE(tooltest::pump_until(
        [&] { return (nav = FindWindowW(u"TarnClass", u"Tarn")) && IsWindowVisible(nav); },
        std::chrono::seconds(60)));
    EXPECT_EQ(tooltest::front_window(), dlg);
    PostMessageW(nav, WM_CLOSE, 0, 0);
    PostMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.exit_code(), 0);
    EXPECT_TRUE(tooltest::pump_until([&] { return !IsWindow(nav); }));
}

}  // namespace

namespace {

// The clock-dependent fields get fixed texts, so the picture does not hang on the host's
// speed: the TTFF seconds and the milestones.
void FixClockFields(CWnd& dlg) {
    std::string ttff = Text(dlg, IDC_NMEA_TTFF);
    ttff = ttff.substr(0, ttff.find("TTFF:")) + "TTFF:0분12초";
    dlg.SetDlgItemText(IDC_NMEA_TTFF, ce::from_utf8(ttff).c_str());
    for (UINT id :
         {IDC_NMEA_SAT_USE, IDC_NMEA_TIME_SYNC, IDC_NMEA_CONSTELLATION, IDC_NMEA_FIRST_SIGNAL})
        dlg.SetDlgItemText(id, u"1");
    tooltest::drain();
}

TEST_F(FixreaderDialog, TheBarsAndTheSkyPlotOfARecordedLog) {
    const std::filesystem::path dir = NmeaDataDir();
    if (dir.empty()) GTEST_SKIP() << "needs the recorded NMEA logs ($HEADUNIT_TESTDATA/nmea)";
    const std::vector<std::string> lines = ReadLogSentences(dir / "garmin25lp.log");
    const Shown want = Decoded(lines);
    ASSERT_TRUE(dlg_.Create(FixreaderTemplate()));
    Select(dlg_, IDC_FR_BAUD, 5);
    StartSim(lines);
    Start();
    ASSERT_TRUE(ShowsAsDecoded(dlg_, want));
    // The sentences after the last $GPRMC change the table too: all of them, then a repaint.
    ASSERT_TRUE(PumpUntil([&] { return dlg_.Decoder().GetSentenceCount() == lines.size(); }));
    dlg_.Invalidate();
    FixClockFields(dlg_);
    EXPECT_TRUE(tooltest::matches_golden("gps/fixreader", "fixreader_bars", dlg_.GetSafeHwnd()));
    dlg_.CheckDlgButton(IDC_FR_VIEW, BST_CHECKED);
    dlg_.OnViewToggle();
    EXPECT_TRUE(tooltest::matches_golden("gps/fixreader", "fixreader_sky", dlg_.GetSafeHwnd()));
    dlg_.OnStart();
}

}  // namespace
