// The phone program started as a process of its own; this test process is the main menu,
// a window that records what reaches it. First with no module on "COM2:" (the program
// runs on without it, this process holding the window server), then among the unit's real
// processes: the window server (unit-screen), the simulated hardware (unit-devices, the
// Bluetooth module on "COM2:" and the board's reset line) and the mirroring client's
// stand-in, whose "RovEvezavadi" window logs what it hears. The program runs on its own
// clock; every wait is bounded and measures nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BookFixtures.h"
#include "BtScreens.h"
#include "PbFiles.h"
#include "ce/kernel.h"
#include "ce/peer_windows.h"
#include "ce/process.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/UnitProtocol.h"

namespace fs = std::filesystem;
using standin::test::StandinProcess;

namespace {

constexpr const char16_t* kPath = u"\\ZAL\\System\\Bluetooth.exe";

using ce::testing::heard;

// Pumps until `done` holds (the program sends the main menu its reports); the patience is a
// guard against a hang, not a measure.
bool PumpUntil(const std::function<bool()>& done, int patience_s = 10) {
    return ce::testing::pump_until(done, std::chrono::seconds(patience_s));
}

size_t Count(UINT msg, WPARAM wp, LPARAM lp) {
    return ce::testing::heard_count(msg, wp, lp);
}

// The main menu: a window of this process that records what reaches it, from now on.
HWND MakeMainMenu() {
    heard().clear();
    return ce::testing::make_peer_window(ZAL_MAINMENU);
}

class PhoneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ce::kernel::register_program(kPath, HU_BLUETOOTH_PROGRAM);
        CreateDirectoryW(u"\\NAND Flash", nullptr);
        m_hMenu = MakeMainMenu();
        ASSERT_NE(m_hMenu, nullptr);
    }
    PROCESS_INFORMATION Start() {
        PROCESS_INFORMATION pi = m_programs.start(kPath);
        EXPECT_NE(pi.hProcess, nullptr);
        return pi;
    }
    HWND m_hMenu = nullptr;
    ce::testing::StartedPrograms m_programs;
};

TEST_F(PhoneProgram, StartsHiddenShowsOnRequestASecondStartHandsOverAndACloseKeepsItRunning) {
    PROCESS_INFORMATION first = Start();
    HWND hPhone = nullptr;
    ASSERT_TRUE(
        PumpUntil([&] { return (hPhone = FindWindowW(nullptr, ZAL_BLUETOOTH)) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(hPhone));

    PostMessageW(hPhone, UM_SHOWWINDOW, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hPhone) != FALSE; }));
    RECT rc{};
    GetWindowRect(hPhone, &rc);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, 800);
    EXPECT_EQ(rc.bottom, 480);

    // A second start shows the first one again and ends without a report of its own.
    PostMessageW(hPhone, UM_SHOWWINDOW, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hPhone); }));
    PROCESS_INFORMATION second = Start();
    ASSERT_TRUE(
        PumpUntil([&] { return WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0; }));
    ASSERT_TRUE(PumpUntil([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH) == 2; }));
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(hPhone) != FALSE; }));  // after the report
    EXPECT_EQ(FindWindowW(nullptr, ZAL_BLUETOOTH), hPhone);

    // A close request hides it and reports inactive, then closed; the process stays.
    PostMessageW(hPhone, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(UM_APP_CLOSE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    size_t inactive = 0, closed = 0;
    for (size_t i = 0; i < heard().size(); ++i) {
        const ce::testing::Heard& h = heard()[i];
        if (h.wp != 0 || h.lp != APP_ID_BLUETOOTH) continue;
        if (h.msg == UM_APP_INACTIVE_REPORT) inactive = i + 1;
        if (h.msg == UM_APP_CLOSE_REPORT) closed = i + 1;
    }
    EXPECT_GT(inactive, 0u);
    EXPECT_LT(inactive, closed);
    EXPECT_FALSE(IsWindowVisible(hPhone));
    EXPECT_NE(WaitForSingleObject(first.hProcess, 0), WAIT_OBJECT_0);

    // Only WM_CLOSE ends it, with the settings saved.
    PostMessageW(hPhone, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0; }));
    HANDLE f = CreateFileW(u"\\NAND Flash\\Bluetooth.cfg", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(f, nullptr), 32u);
    CloseHandle(f);
}

// A main menu that does not answer: each report gives up after its time-out, and the
// program shows itself all the same.
TEST_F(PhoneProgram, AMainMenuThatDoesNotAnswerStopsNothing) {
    Start();
    HWND hPhone = nullptr;
    ASSERT_TRUE(
        PumpUntil([&] { return (hPhone = FindWindowW(nullptr, ZAL_BLUETOOTH)) != nullptr; }));
    // The main menu's thread (this one) stops taking messages.
    PostMessageW(hPhone, UM_SHOWWINDOW, 1, 0);
    EXPECT_TRUE(ce::testing::wait_until([&] { return IsWindowVisible(hPhone) != FALSE; }));
}

const BYTE kDemoPhone[6] = {0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};  // unit-devices' paired phone

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The module's commands, as unit-devices logs them: {"id":..,"name":..,"data":[..]}, with
// the time each came.
struct Command {
    uint64_t t;
    std::string text;
};

class PhoneInUnit : public ::testing::Test {
protected:
    void SetUp() override {
        logs_ = ce::runtime::root_dir() / "logs";
        fs::create_directories(logs_);
        ::setenv("HEADUNIT_LOG_DIR", logs_.c_str(), 1);  // the phone's log, for its words
        screen_ = std::make_unique<StandinProcess>(UNIT_SCREEN_EXE, std::vector<std::string>{});
        ASSERT_TRUE(Wait([] { return fs::exists(ce::runtime::runtime_dir() / "screen.sock"); }));

        CreateDirectoryW(u"\\NAND Flash", nullptr);
        CreateDirectoryW(u"\\Temp", nullptr);
        for (const WCHAR* key : {REG_KEY_VERSION, REG_KEY_FACTORYINFO}) {
            HKEY k;
            ASSERT_EQ(
                RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &k, nullptr),
                ERROR_SUCCESS);
            if (std::u16string_view(key) == REG_KEY_FACTORYINFO) {
                DWORD cp = 949;  // the Korean unit: raw names are code page 949
                RegSetValueExW(k, REG_CODE_PAGE, 0, REG_DWORD, reinterpret_cast<BYTE*>(&cp), 4);
            }
            RegCloseKey(k);
        }

        devices_log_ = ce::runtime::root_dir() / "devices.jsonl";
        StartDevices();
        mirror_log_ = ce::runtime::root_dir() / "mirrorclient.jsonl";
        mirror_ = std::make_unique<StandinProcess>(
            MIRRORCLIENT_EXE, std::vector<std::string>{"--log", mirror_log_.string(), "--control"});
        ASSERT_EQ(mirror_->command("ping"), std::optional<std::string>("ok"));

        menu_ = MakeMainMenu();
        ASSERT_NE(menu_, nullptr);

        ce::kernel::register_program(kPath, HU_BLUETOOTH_PROGRAM);
        StartPhone();
    }
    void StartDevices() {
        devices_ = std::make_unique<StandinProcess>(
            UNIT_DEVICES_EXE, std::vector<std::string>{"--log", devices_log_.string()});
        ASSERT_EQ(devices_->read_line(), std::optional<std::string>("{\"ready\":true}"));
    }
    void StartPhone() {
        std::u16string args;
        ASSERT_TRUE(CreateProcessW(kPath, args.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   nullptr, &phone_));
        ASSERT_TRUE(
            Wait([&] { return (hPhone_ = FindWindowW(nullptr, ZAL_BLUETOOTH)) != nullptr; }));
        // The handshake is over once the frame has listed the paired table.
        ASSERT_TRUE(Wait([&] { return RegDword(REG_BT_REMOTE_DEV_NUM) == 1; }));
    }
    // Ignition off, as the main menu does it: sleep, then close; the phone ends, and the
    // simulated hardware with it.
    void StopUnit() {
        Post(UM_SLEEP, 1);
        Post(WM_CLOSE, 0);
        ASSERT_TRUE(Wait([&] { return WaitForSingleObject(phone_.hProcess, 0) == WAIT_OBJECT_0; }));
        CloseHandle(phone_.hProcess);
        CloseHandle(phone_.hThread);
        phone_ = {};
        devices_.reset();
    }
    void TearDown() override {
        if (phone_.hProcess) {
            if (WaitForSingleObject(phone_.hProcess, 0) != WAIT_OBJECT_0) {
                PostMessageW(hPhone_, WM_CLOSE, 0, 0);
                Wait([&] { return WaitForSingleObject(phone_.hProcess, 0) == WAIT_OBJECT_0; });
            }
            if (WaitForSingleObject(phone_.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(phone_.hProcess, 1);
            CloseHandle(phone_.hProcess);
            CloseHandle(phone_.hThread);
        }
        if (menu_) DestroyWindow(menu_);
        mirror_.reset();
        devices_.reset();
        screen_.reset();
        ::unsetenv("HEADUNIT_LOG_DIR");
    }

    static bool Wait(const std::function<bool()>& done) { return PumpUntil(done, 60); }

    std::vector<Command> Commands(const std::string& prefix) const {
        std::vector<Command> out;
        for (const std::string& line : Lines(devices_log_)) {
            const size_t cmd = line.find("\"cmd\":");
            if (line.find("\"dev\":\"bt\"") == std::string::npos || cmd == std::string::npos)
                continue;
            std::string text = line.substr(cmd + 6, line.size() - cmd - 7);
            if (text.rfind(prefix, 0) != 0) continue;
            out.push_back({std::stoull(line.substr(line.find("\"t\":") + 4)), text});
        }
        return out;
    }
    size_t Sent(const std::string& prefix) const { return Commands(prefix).size(); }
    size_t PhoneSaid(const std::string& words) const {
        const std::vector<std::string> lines = Lines(logs_ / "bluetooth.log");
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find(words) != std::string::npos;
        }));
    }
    bool MirrorHeard(const char* msg, WPARAM wp, LPARAM lp) const {
        auto wanted = standin::test::fields_are({{"dir", "in"},
                                                 {"msg", msg},
                                                 {"wParam", std::to_string(wp)},
                                                 {"lParam", std::to_string(lp)}});
        const std::vector<std::string> lines = Lines(mirror_log_);
        return std::any_of(lines.begin(), lines.end(), wanted);
    }
    static DWORD RegDword(const WCHAR* name) {
        HKEY k;
        DWORD v = 0xFFFFFFFF, size = 4, type = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k) != ERROR_SUCCESS)
            return v;
        RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return v;
    }
    void Post(UINT msg, WPARAM wp, LPARAM lp = 0) { PostMessageW(hPhone_, msg, wp, lp); }
    // The mirroring client's commands: its address value, then UM_VUZIVAD_CMD to the phone.
    void MirrorAsks(const std::string& addr, int wp, int lp) {
        ASSERT_EQ(mirror_->command("bt-addr " + addr), std::optional<std::string>("ok"));
        ASSERT_EQ(mirror_->command("send ZAL_BLUETOOTH UM_VUZIVAD_CMD " + std::to_string(wp) + " " +
                                   std::to_string(lp)),
                  std::optional<std::string>("ok 0"));
    }

    fs::path logs_, devices_log_, mirror_log_;
    std::unique_ptr<StandinProcess> screen_, devices_, mirror_;
    HWND menu_ = nullptr;
    HWND hPhone_ = nullptr;
    PROCESS_INFORMATION phone_{};
};

// The phone connected when the unit stopped comes back at the next start: the program
// switches the module's automatic reconnection on once the module's settings are through,
// and the module calls the phone it connected last; the program asks for no connection.
TEST_F(PhoneInUnit, ARestartReconnectsThePhoneConnectedAtTheStop) {
    Post(BT_SETUP_UP, 2);  // the connect key: every profile of the paired phone
    ASSERT_TRUE(Wait([&] { return Count(UM_BT_CONNECT_REPORT, 1, 0) == 1; }));
    StopUnit();
    ASSERT_FALSE(HasFatalFailure());

    heard().clear();
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k), ERROR_SUCCESS);
    RegDeleteValueW(k, REG_BT_REMOTE_DEV_NUM);  // so the new handshake is seen
    RegCloseKey(k);
    devices_log_ = ce::runtime::root_dir() / "devices-2.jsonl";
    StartDevices();
    StartPhone();
    ASSERT_TRUE(Wait([&] { return Count(UM_BT_CONNECT_REPORT, 1, 0) == 1; }));
    EXPECT_EQ(Sent("{\"id\":31,\"name\":\"BT_AUTO_CONNECT_REQ\",\"data\":[255,1]}"), 1u);
    EXPECT_EQ(Sent("{\"id\":27"), 0u);
}

// A call made from the dial pad and one taken, then each list downloaded from its tab: the
// outgoing list holds the dialled number, the received one the caller under the name the
// phone's contacts give it.
TEST_F(PhoneInUnit, AMadeAndAReceivedCallAreInTheirLists) {
    Post(BT_SETUP_UP, 2);
    ASSERT_TRUE(Wait([&] { return Count(UM_BT_CONNECT_REPORT, 1, 0) == 1; }));
    Post(UM_SHOWWINDOW, 1);
    ASSERT_TRUE(Wait([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    for (int key : {0, 1, 2}) {  // "1", "2", "3"
        Post(BT_DIAL_DOWN, key);
        Post(BT_DIAL_UP, key);
    }
    Post(BT_DIAL_UP, 12);  // call
    ASSERT_TRUE(Wait([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BT_CALL) == 1; }));
    EXPECT_EQ(Sent("{\"id\":43,\"name\":\"BT_CALL_REQ\",\"data\":[1,49,50,51]}"), 1u);
    Post(BT_DIAL_UP, 13);  // hang up
    ASSERT_TRUE(Wait([&] { return Count(UM_APP_INACTIVE_REPORT, 0, APP_ID_BT_CALL) == 1; }));
    ASSERT_EQ(devices_->command("bt-incoming 0299998888"),
              std::optional<std::string>("{\"ok\":\"bt-incoming\"}"));
    ASSERT_TRUE(Wait([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BT_CALL) == 2; }));
    Post(BT_DIAL_UP, 12);  // answer
    ASSERT_TRUE(Wait([&] { return Sent("{\"id\":48") == 1; }));
    Post(BT_DIAL_UP, 13);
    ASSERT_TRUE(Wait([&] { return Count(UM_APP_INACTIVE_REPORT, 0, APP_ID_BT_CALL) == 2; }));

    Post(BT_HOME_DOWN, 6);  // CONTACT
    struct List {
        int tab;
        BYTE kind;
        const char16_t* name;
        const char16_t* number;
    };
    for (const List& l : {List{3, btlink::PB_LIST_OUTGOING, u"123", u"123"},
                          List{2, btlink::PB_LIST_INCOMING, u"Anna Berg", u"0299998888"}}) {
        SCOPED_TRACE(l.tab);
        const std::u16string file =
            btlink::PB_ListPath(l.kind, true, btlink::PB_AddrText(kDemoPhone));
        Post(BT_PB_UP, l.tab);
        Post(BT_PB_UP, 9);  // download
        ASSERT_TRUE(Wait([&] { return btlink::PB_GetFileSize(file) == btlink::PB_RECORD_SIZE; }));
        btlink::T_PB_CONTACT record;
        ASSERT_TRUE(btlink::PB_ViewList(0, record, file, l.tab));
        EXPECT_EQ(std::u16string(record.name), l.name);
        EXPECT_EQ(std::u16string(record.etc_num), l.number);
        // The popup shows the count a moment and closes: then the next tab.
        ASSERT_TRUE(Wait([&] { return PhoneSaid("Downloaded [1]") == (l.tab == 3 ? 1u : 2u); }));
        ASSERT_TRUE(Wait([] { return !IsWindowVisible(FindWindowW(nullptr, u"BT_POPUP")); }));
    }
}

// The mirroring client pairs its phone by address: an address of 13 characters sends
// nothing after the inquiry; "001122aabbcc" is searched for, paired (the module asks for
// the PIN), asked to connect a second after, and once connected both the main menu and the
// client hear of it.
TEST_F(PhoneInUnit, TheMirroringClientsPhoneIsPairedConnectedAndTheClientTold) {
    MirrorAsks("001122AABBCCD", 2, 0);
    ASSERT_TRUE(Wait([&] { return PhoneSaid("over value"); }));
    EXPECT_EQ(Sent("{\"id\":93,\"name\":\"BT_INQ_REQ\",\"data\":[10]}"), 1u);
    EXPECT_EQ(Sent("{\"id\":97"), 0u);

    MirrorAsks("001122aabbcc", 2, 0);
    const std::string connect =
        "{\"id\":27,\"name\":\"BT_CONNECT_REQ\",\"data\":[255,0,17,34,170,187,204]}";
    ASSERT_TRUE(Wait([&] { return Sent(connect) > 0; }));
    EXPECT_EQ(Sent("{\"id\":93,\"name\":\"BT_INQ_REQ\",\"data\":[10]}"), 2u);
    const std::vector<Command> pair = Commands("{\"id\":97");
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].text, "{\"id\":97,\"name\":\"BT_PAIR_REQ\",\"data\":[0,17,34,170,187,204]}");
    const std::vector<Command> pin = Commands("{\"id\":24");
    ASSERT_EQ(pin.size(), 1u);
    EXPECT_EQ(pin[0].text, "{\"id\":24,\"name\":\"BT_PIN_CODE_RES\",\"data\":\"hidden\"}");
    // The pairing's result comes right after the PIN; the connection a second after it.
    EXPECT_GE(Commands(connect)[0].t, pin[0].t + 950);

    ASSERT_TRUE(Wait([&] { return MirrorHeard("UM_VUZIVAD_BT_STATUS", 28, 1); }));
    ASSERT_TRUE(Wait([&] { return Count(UM_BT_CONNECT_REPORT, 1, 0) == 1; }));
    EXPECT_EQ(Sent(connect), 1u);  // connected: not asked again
}

// A download of our own book through the program's popup: each stored name is the
// fixture's, the entry without a number leaves nothing, the file is sorted behind its
// header; a second, long download stopped by Close sends the stop once.
TEST_F(PhoneInUnit, ADownloadStoresOurNamesSortedAndAStoppedOneKeepsThem) {
    const unit::sim::bookfixtures::Book fixture = unit::sim::bookfixtures::our_book();
    const fs::path book = ce::runtime::root_dir() / "book.vcf";
    std::ofstream(book, std::ios::binary) << fixture.vcf;
    ASSERT_EQ(devices_->command("bt-book " + book.string()),
              std::optional<std::string>("{\"ok\":\"bt-book\",\"phone\":\"Demo phone\"}"));

    Post(BT_SETUP_UP, 2);  // the connect key: every profile of the paired phone
    ASSERT_TRUE(Wait([&] { return Count(UM_BT_CONNECT_REPORT, 1, 0) == 1; }));
    Post(UM_SHOWWINDOW, 1);
    ASSERT_TRUE(Wait([&] { return Count(UM_APP_ACTIVE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    Post(BT_HOME_DOWN, 6);  // CONTACT
    Post(BT_PB_UP, 9);      // download: once the profile is there the popup asks where from
    const std::string asks = "cPopup::SetPBAP() = 1";
    ASSERT_TRUE(Wait([&] { return PhoneSaid(asks) == 1; }));
    Post(BT_POPUP_UP, 8);  // the phone's memory

    const std::u16string flash =
        btlink::PB_ListPath(btlink::PB_LIST_CONTACTS, true, btlink::PB_AddrText(kDemoPhone));
    std::vector<std::u16string> sorted;
    for (const std::string& name : fixture.names) sorted.push_back(ce::from_utf8(name));
    std::sort(sorted.begin(), sorted.end());
    auto names = [&] {
        std::vector<std::u16string> out;
        for (const auto& r : btlink::PB_ReadAllRecords(flash)) out.push_back(r.name);
        return out;
    };
    ASSERT_TRUE(Wait([&] { return names() == sorted; })) << ce::to_utf8(flash);
    EXPECT_EQ(Sent("{\"id\":57,\"name\":\"BT_PB_DL_START\",\"data\":[1,0,0,0,0,0,0,0]}"), 1u);
    EXPECT_EQ(btlink::PB_GetFileSize(flash), 70u + fixture.names.size() * 300u);
    // The header byte for byte: version 10, "ZAL", the address, the phone's name in UTF-16.
    auto bytes = ce::storage::load_file(flash, 1 << 20);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 70u);
    std::vector<uint8_t> want(70, 0);
    want[0] = 10;
    std::memcpy(&want[1], "ZAL", 3);
    std::memcpy(&want[4], kDemoPhone, 6);
    const char* name = "Demo phone";
    for (size_t i = 0; name[i]; ++i) want[10 + 2 * i] = static_cast<uint8_t>(name[i]);
    EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 70), want);
    EXPECT_EQ(Sent("{\"id\":58"), 0u);

    // 2000 contacts take the module some seconds: Close stops them.
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += "BEGIN:VCARD\r\nFN:Contact " + std::to_string(10000 + i) + "\r\nTEL;CELL:010" +
               std::to_string(10000000 + i) + "\r\nEND:VCARD\r\n";
    std::ofstream(book, std::ios::binary | std::ios::trunc) << big;
    ASSERT_EQ(devices_->command("bt-book " + book.string()),
              std::optional<std::string>("{\"ok\":\"bt-book\",\"phone\":\"Demo phone\"}"));
    Post(BT_PB_UP, 9);
    ASSERT_TRUE(Wait([&] { return PhoneSaid(asks) == 2; }));
    Post(BT_POPUP_UP, 8);
    ASSERT_TRUE(Wait([&] { return Sent("{\"id\":57") == 2; }));
    // Close once the first entries have come, while the others come.
    const std::u16string temp =
        btlink::PB_ListPath(btlink::PB_LIST_CONTACTS, false, btlink::PB_AddrText(kDemoPhone));
    ASSERT_TRUE(Wait([&] { return btlink::PB_GetFileSize(temp) >= 70u + 300u; }));
    Post(BT_POPUP_UP, 6);
    ASSERT_TRUE(Wait([&] { return Sent("{\"id\":58") == 1; }));
    // The stop ends the download short of what the phone announced: the part that came
    // goes, and the book stored before stays.
    ASSERT_TRUE(Wait([&] { return PhoneSaid("phone-book download incomplete:") == 1; }));
    ASSERT_TRUE(Wait([&] { return btlink::PB_GetFileSize(temp) == 0; }));
    EXPECT_EQ(names(), sorted);
    EXPECT_EQ(Sent("{\"id\":58"), 1u);
}

}  // namespace
