// wheelkeys against a stand-in interface manager window in this process, on the manual
// clock: the key and A/D texts, lookup runs (success, a dropped early answer, a silent
// channel, a restart), records that are short, long or not answers, the port values, and
// the saved table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ToolTest.h"
#include "WheelkeysDlg.h"
#include "ce/clock.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

std::vector<WPARAM> g_requests;  // what reached the interface manager

LRESULT intmgr_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_TEST_DATA_REQ) g_requests.push_back(wp);
    return DefWindowProcW(h, msg, wp, lp);
}

TEST(SwcText, KeyNamesPerChannelAndValues) {
    struct Case {
        WORD key;
        int channel;
        const char16_t* text;
    };
    const Case keys[] = {
        {0, 0, u"0 - Power"},       {11, 0, u"11 - Voice"},     {11, 1, u"11 - Unknown"},
        {12, 0, u"12 - Hangup"},    {12, 1, u"12 - Unknown"},   {10, 1, u"10 - Phone"},
        {200, 0, u"200 - Unknown"}, {200, 1, u"200 - Unknown"}, {255, 0, u"255 - Unknown"},
        {256, 0, u"None"},          {0xFFFF, 1, u"None"},
    };
    for (const Case& c : keys) EXPECT_EQ(SwcKeyName(c.key, c.channel), CString(c.text)) << c.key;
    EXPECT_EQ(SwcAdText(0x0a), CString(u"0a"));
    EXPECT_EQ(SwcAdText(255), CString(u"ff"));
    EXPECT_EQ(SwcAdText(256), CString(u"None"));
    EXPECT_EQ(SwcAdText(0xFFFF), CString(u"None"));
    EXPECT_EQ(SwcPortText(0x3c), CString(u"3c"));
    EXPECT_EQ(SwcPortText(0xFFFF), CString(u"Unknown"));
}

class Wheelkeys : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        InitCommonControls();
        WNDCLASSW wc{};
        wc.lpfnWndProc = intmgr_proc;
        wc.lpszClassName = u"IntmgrStandIn";
        RegisterClassW(&wc);
        intmgr = CreateWindowExW(0, u"IntmgrStandIn", ZAL_INTMGR, WS_POPUP, 0, 0, 1, 1, nullptr,
                                 nullptr, nullptr, nullptr);
        g_requests.clear();
        ASSERT_TRUE(main.Create(IDD_WHEELKEYS_DIALOG));
        tooltest::drain();
    }
    void TearDown() override {
        for (CDialog* d : {static_cast<CDialog*>(&lookup), static_cast<CDialog*>(&port),
                           static_cast<CDialog*>(&main)})
            if (d->GetSafeHwnd()) d->DestroyWindow();
        DestroyWindow(intmgr);
    }
    void open_lookup() {
        ASSERT_TRUE(lookup.Create(IDD_SWC_LOOKUP));
        tooltest::drain();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ce::clock::advance(500);
            tooltest::drain();
        }
    }
    // An answer as the interface manager sends it, to the window titled ZAL_Factory_Tools.
    void send(std::vector<BYTE> record, ULONG_PTR word = CDS_SWC_TEST_DATA) {
        HWND tools = FindWindowW(nullptr, ZAL_FACTORY_TOOLS);
        ASSERT_EQ(tools, main.GetSafeHwnd());
        COPYDATASTRUCT cds{word, static_cast<DWORD>(record.size()),
                           record.empty() ? nullptr : record.data()};
        SendMessageW(tools, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    // A table answer whose pair i is {A/D value base + i, key id i}.
    static std::vector<BYTE> table(BYTE command, BYTE base, size_t size = 28) {
        std::vector<BYTE> r{0, 0, command, 0};
        for (BYTE i = 0; i < 12; ++i) {
            r.push_back(static_cast<BYTE>(base + i));
            r.push_back(i);
        }
        r.resize(size, 0xEE);
        return r;
    }
    int progress() {
        return static_cast<int>(lookup.SendDlgItemMessage(IDC_LK_PROGRESS, PBM_GETPOS));
    }
    CString text(CWnd& dlg, UINT id) {
        CString s;
        dlg.GetDlgItemText(id, s);
        return s;
    }
    static std::vector<WPARAM> reqs(std::initializer_list<unsigned> commands) {
        std::vector<WPARAM> v;
        for (unsigned c : commands) v.push_back(TestDataReq(1, c));
        return v;
    }

    HWND intmgr = nullptr;
    CSwcPortInfoDlg port;
    CSwcLookupTableDlg lookup;
    CWheelkeysDlg main{port, lookup};
};

TEST_F(Wheelkeys, AGetRunFillsAllTwentyFourRows) {
    open_lookup();
    lookup.OnGet();
    EXPECT_EQ(text(lookup, IDC_LK_STATUS), CString(u"Processing..."));
    tick();
    EXPECT_EQ(g_requests, reqs({2}));
    EXPECT_EQ(g_requests[0], WPARAM{0x10020000});
    EXPECT_EQ(progress(), 1);
    send(table(0x82, 0x10));
    EXPECT_EQ(progress(), 2);
    tick();
    EXPECT_EQ(g_requests, reqs({2, 3}));
    EXPECT_EQ(progress(), 3);
    send(table(0x83, 0x40));
    EXPECT_EQ(progress(), 4);
    tick();
    EXPECT_EQ(progress(), 5);
    EXPECT_EQ(text(lookup, IDC_LK_STATUS), CString(u"Success"));
    EXPECT_EQ(text(lookup, IDC_LK_KEY0 + 0), CString(u"0 - Power"));
    EXPECT_EQ(text(lookup, IDC_LK_AD0 + 0), CString(u"10"));
    EXPECT_EQ(text(lookup, IDC_LK_KEY0 + 11), CString(u"11 - Voice"));
    EXPECT_EQ(text(lookup, IDC_LK_KEY0 + 23), CString(u"11 - Unknown"));
    EXPECT_EQ(text(lookup, IDC_LK_AD0 + 23), CString(u"4b"));
    EXPECT_TRUE(tooltest::matches_golden("tools/wheelkeys", "lookup_table", lookup.GetSafeHwnd()));

    // Closed and opened again: the last shown table, the run idle.
    lookup.DestroyWindow();
    open_lookup();
    EXPECT_EQ(text(lookup, IDC_LK_AD0 + 23), CString(u"4b"));
    EXPECT_EQ(lookup.GetState(), CSwcLookupTableDlg::Idle);
}

TEST_F(Wheelkeys, AnEarlyChannelOneAnswerIsDroppedAndChannelZeroAskedAgain) {
    open_lookup();
    lookup.OnGet();
    tick();
    send(table(0x83, 0x40));
    EXPECT_EQ(lookup.GetState(), CSwcLookupTableDlg::WaitChannel0);
    tick(2);
    EXPECT_EQ(g_requests, reqs({2, 2})) << "repeated 1 s after the unanswered one";
}

TEST_F(Wheelkeys, ASilentChannelOneFailsTheRunAfterThreeRequestsAndClearsTheRows) {
    open_lookup();
    lookup.OnGet();
    tick();
    send(table(0x82, 0x10));
    tick();       // asks channel 1
    tick(2 * 3);  // three requests in all, 1 s apart, and the last one's second
    EXPECT_EQ(g_requests, reqs({2, 3, 3, 3}));
    EXPECT_EQ(text(lookup, IDC_LK_STATUS), CString(u"Error : can't get data for channe 1"));
    EXPECT_EQ(progress(), 3);
    for (int row = 0; row < kSwcRows; ++row) {
        EXPECT_EQ(text(lookup, IDC_LK_KEY0 + row), CString(u"None")) << row;
        EXPECT_EQ(text(lookup, IDC_LK_AD0 + row), CString(u"None")) << row;
    }
}

TEST_F(Wheelkeys, GetDuringARunStartsItAgain) {
    open_lookup();
    lookup.OnGet();
    tick();
    send(table(0x82, 0x10));
    lookup.OnGet();
    EXPECT_EQ(progress(), 0);
    tick();
    EXPECT_EQ(g_requests, reqs({2, 2}));
    EXPECT_EQ(lookup.GetState(), CSwcLookupTableDlg::WaitChannel0);
}

TEST_F(Wheelkeys, RecordsThatAreNotWholeAnswersAreIgnoredAndALongOneReadTo258Bytes) {
    open_lookup();
    lookup.OnGet();
    tick();
    send({});
    send({0, 0, 0x82});
    send(table(0x82, 0x10, 27));                     // one byte short
    send(table(0x82, 0x10), CDS_SWC_TEST_DATA + 1);  // another data word
    auto large = table(0x82, 0x10);
    large[0] = 1;  // LARGE_DATA_IND
    send(large);
    send({0, 0, 0x84, 0, 1});  // an unknown command
    EXPECT_EQ(lookup.GetState(), CSwcLookupTableDlg::WaitChannel0);
    send(table(0x82, 0x10, 300));
    EXPECT_EQ(lookup.GetState(), CSwcLookupTableDlg::Channel0);
}

TEST_F(Wheelkeys, TableAnswersWithoutTheLookupDialogAreDropped) {
    send(table(0x82, 0x10));
    open_lookup();
    EXPECT_EQ(text(lookup, IDC_LK_KEY0), CString(u"None"));
}

TEST_F(Wheelkeys, APortAnswerShowsAtOnceOrAtTheNextOpening) {
    send({0, 0, 0x80, 0, 0x3c});
    send({0, 0, 0x81, 0});  // short: ignored
    ASSERT_TRUE(port.Create(IDD_SWC_PORT));
    EXPECT_EQ(text(port, IDC_PORT_VALUE0), CString(u"3c"));
    EXPECT_EQ(text(port, IDC_PORT_VALUE1), CString(u"Unknown"));
    send({0, 0, 0x81, 0, 0x07});
    EXPECT_EQ(text(port, IDC_PORT_VALUE1), CString(u"07"));
    port.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PORT_GET1, BN_CLICKED),
                     reinterpret_cast<LPARAM>(port.GetDlgItem(IDC_PORT_GET1)->GetSafeHwnd()));
    tooltest::drain();
    EXPECT_EQ(g_requests, reqs({1}));
}

TEST_F(Wheelkeys, EachSubDialogOpensInFrontOfTheMainDialog) {
    struct Case {
        const char* name;
        CDialog* dlg;
        UINT id;
    } cases[] = {{"port values", &port, IDD_SWC_PORT}, {"lookup tables", &lookup, IDD_SWC_LOOKUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.dlg->Create(c.id));
        tooltest::drain();
        EXPECT_EQ(tooltest::front_window(), c.dlg->GetSafeHwnd());
        c.dlg->DestroyWindow();
        tooltest::drain();
    }
}

TEST_F(Wheelkeys, SaveWritesTheShownTableOrSaysToInsertTheCard) {
    open_lookup();
    {
        tooltest::BoxAnswerer answer;
        lookup.OnSave();
    }
    EXPECT_EQ(tooltest::box_texts().back(), u"Error : After insert SD Card, Please Retry");

    ASSERT_TRUE(CreateDirectoryW(u"\\SDMMC Card", nullptr));
    lookup.OnSave();
    EXPECT_EQ(text(lookup, IDC_LK_STATUS), CString(u"successfully saved. "));
    FILE* f = _wfopen(u"\\SDMMC Card\\SwcInfo.txt", u"rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    std::string expected;
    for (int row = 0; row < 24; ++row)
        expected += "Index = " + std::to_string(row) + ", KeyID = ffffh, ADValue = ffffh\r\n";
    EXPECT_EQ(bytes, expected);
}

}  // namespace

namespace {

TEST(WheelkeysProgram, TitlesItselfForTheInterfaceManagerAndExitEndsIt) {
    tooltest::Program program(u"\\Windows\\wheelkeys.exe", HU_WHEELKEYS);
    ASSERT_TRUE(program.started());
    HWND h = tooltest::wait_window(ZAL_FACTORY_TOOLS);
    ASSERT_NE(h, nullptr);
    RECT r{};
    bool topmost = false;
    for (const auto& w : ce::ui::control::windows())
        if (w.hwnd == h) {
            r = w.rect;
            topmost = w.exstyle & WS_EX_TOPMOST;
        }
    EXPECT_TRUE(topmost);
    ce::ui::control::tap(r.left + 180, r.top + 198);  // Exit
    EXPECT_EQ(program.exit_code(), 0);
}

}  // namespace

namespace {

// The lookup run against the interface manager stand-in run as its own process: both tables,
// and a table file whose knob keeps channel 1 silent.
class WheelkeysWithIntmgr : public ::testing::Test {
protected:
    void Start(const std::string& extra) {
        file_ =
            std::filesystem::temp_directory_path() / ("swc-" + std::to_string(::getpid()) + ".txt");
        std::ofstream(file_) << "channel 0 port 3c 10:00 11:01 12:02 13:03 14:04 15:05 16:06 17:07 "
                                "18:08 19:09 1a:0a 1b:0b\n"
                                "channel 1 port 07 40:00 41:01 42:02 43:03 44:04 45:05 46:06 47:07 "
                                "48:08 49:09 4a:0a 4b:c8\n"
                             << extra;
        intmgr_ = std::make_unique<tooltest::Program>(u"\\Windows\\intmgr.exe", HU_INTMGR,
                                                      u"--swc " + ce::from_utf8(file_.string()));
        ASSERT_TRUE(intmgr_->started());
        ASSERT_TRUE(
            tooltest::pump_until([] { return FindWindowW(nullptr, ZAL_INTMGR) != nullptr; }));
        InitCommonControls();
        ASSERT_TRUE(main.Create(IDD_WHEELKEYS_DIALOG));
        ASSERT_TRUE(lookup.Create(IDD_SWC_LOOKUP));
    }
    void TearDown() override {
        for (CDialog* d : {static_cast<CDialog*>(&lookup), static_cast<CDialog*>(&port),
                           static_cast<CDialog*>(&main)})
            if (d->GetSafeHwnd()) d->DestroyWindow();
        std::filesystem::remove(file_);
    }
    std::filesystem::path file_;
    std::unique_ptr<tooltest::Program> intmgr_;
    CSwcPortInfoDlg port;
    CSwcLookupTableDlg lookup;
    CWheelkeysDlg main{port, lookup};
};

TEST_F(WheelkeysWithIntmgr, AGetRunTakesBothTablesFromTheStandIn) {
    Start("");
    lookup.OnGet();
    // The real clock: the run ticks every 500 ms.
    EXPECT_TRUE(
        tooltest::pump_until([&] { return lookup.GetState() == CSwcLookupTableDlg::Done; }));
    CString key;
    lookup.GetDlgItemText(IDC_LK_KEY0 + 23, key);
    EXPECT_EQ(key, CString(u"200 - Unknown"));
    ASSERT_TRUE(port.Create(IDD_SWC_PORT));
    port.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PORT_GET0, BN_CLICKED),
                     reinterpret_cast<LPARAM>(port.GetDlgItem(IDC_PORT_GET0)->GetSafeHwnd()));
    EXPECT_TRUE(tooltest::pump_until([&] { return port.Port(0) == 0x3c; }));
}

TEST_F(WheelkeysWithIntmgr, AKnobThatSilencesChannelOneFailsTheRun) {
    Start("knob 3 silent\n");
    lookup.OnGet();
    CString status;
    EXPECT_TRUE(tooltest::pump_until([&] {
        lookup.GetDlgItemText(IDC_LK_STATUS, status);
        return status == CString(u"Error : can't get data for channe 1");
    }));
    CString key;
    lookup.GetDlgItemText(IDC_LK_KEY0, key);
    EXPECT_EQ(key, CString(u"None"));
}

}  // namespace
