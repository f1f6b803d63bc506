// The link's threads on "COM2:" against the simulated module: the reset pulse and the
// handshake of old and new firmware, the paired table, pairing with the PIN, a connection
// with its long name, a call with the caller from the phone book, a download, a line
// that trickles, strays and bursts, and a bad line of lost, doubled and changed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "BoardGpioSim.h"
#include "BtLink.h"
#include "system/BtLog.h"
#include "BtModuleHost.h"
#include "PbVCard.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "system/BoardGpio.h"

using namespace btlink;
using namespace unit::sim;

namespace {

const BtAddr kPhone{0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};
const std::string kKoreanName =
    "\xEC\x82\xBC\xEC\x84\xB1 \xEA\xB0\xA4\xEB\x9F\xAD\xEC\x8B\x9C \xEB\x85\xB8\xED\x8A\xB8 "
    "\xEC\x9A\xB8\xED\x8A\xB8\xEB\x9D\xBC";

using Report = std::tuple<UINT, WPARAM, LPARAM>;

class LinkOnLine : public ::testing::Test {
protected:
    void Start(bool newFirmware, std::vector<BtAddr> paired = {kPhone}, std::string book = {}) {
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(u"\\NAND FLASH", nullptr);
        for (const WCHAR* key : {u"SOFTWARE\\ZAL\\SYSTEM\\VERSION", u"SOFTWARE\\ZAL\\Bluetooth",
                                 u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo"}) {
            HKEY k;
            ASSERT_EQ(
                RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &k, nullptr),
                ERROR_SUCCESS);
            if (std::u16string_view(key).ends_with(u"FactoryInfo")) {
                DWORD cp = 949;
                RegSetValueExW(k, u"CodePage", 0, REG_DWORD, reinterpret_cast<BYTE*>(&cp), 4);
            }
            RegCloseKey(k);
        }
        BtModuleConfig cfg;
        cfg.new_firmware = newFirmware;
        cfg.paired = std::move(paired);
        BtPhone phone;
        phone.addr = kPhone;
        phone.name = kKoreanName;
        phone.pin = "4711";
        phone.books[0] =
            "BEGIN:VCARD\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=ED=99=8D;=EA=B8=B8=EB=8F=99;"
            ";;\r\n"
            "TEL;CELL:01012345678\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:Nobody\r\nEND:VCARD\r\n";
        if (!book.empty()) phone.books[0] = book;
        cfg.phones.push_back(phone);
        host = BtModuleHost::start(u"COM2:", cfg);
        ASSERT_TRUE(host);

        gpio = std::make_shared<unit::dev::BoardGpioSim>();
        ce::devices::register_simulator("zal1", gpio->factory());
        ASSERT_EQ(ce::devices::bind(u"ZAL1:", u"sim:zal1"), 0);
        gpio->add_listener(GPIO_PORT_BT_RESET, GPIO_MASK_BT_RESET,
                           [this](const unit::dev::GpioEdge& e) {
                               if (e.high) host->reset();
                           });
        BT_SetReportSink([this](UINT m, WPARAM w, LPARAM l) {
            std::lock_guard guard(lock);
            reports.emplace_back(m, w, l);
            wake.notify_all();
        });
        SetLogSink([this](const std::string& line) {
            std::lock_guard guard(lock);
            log.push_back(line);
        });
        ASSERT_TRUE(BT_OpenPort());
    }
    void TearDown() override {
        BT_ClosePort();
        BT_SetReportSink(nullptr);
        SetLogSink(nullptr);
        host.reset();
        ce::devices::unregister_simulator("zal1");
        ce::clock::use_real();
    }
    bool WaitReport(UINT msg, WPARAM w, size_t count = 1, int timeout_ms = 5000) {
        std::unique_lock guard(lock);
        return wake.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
            return size_t(std::count_if(reports.begin(), reports.end(), [&](const Report& r) {
                       return std::get<0>(r) == msg && std::get<1>(r) == w;
                   })) >= count;
        });
    }
    std::vector<LPARAM> Values(UINT msg, WPARAM w) {
        std::lock_guard guard(lock);
        std::vector<LPARAM> v;
        for (auto& r : reports)
            if (std::get<0>(r) == msg && std::get<1>(r) == w) v.push_back(std::get<2>(r));
        return v;
    }
    std::u16string RegText(const WCHAR* key, const WCHAR* value) {
        HKEY k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return u"?";
        WCHAR text[64] = {};
        DWORD size = sizeof text - 2, type = 0;
        RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(k);
        return text;
    }
    T_BT_MSG Connect() {
        BYTE data[7] = {bt_profile_all};
        std::copy(kPhone.begin(), kPhone.end(), data + 1);
        return *BuildFrame(BT_CONNECT_REQ, 7, data);
    }

    std::unique_ptr<BtModuleHost> host;
    std::shared_ptr<unit::dev::BoardGpioSim> gpio;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Report> reports;
    std::vector<std::string> log;
};

TEST_F(LinkOnLine, NewFirmwareHandshakeEndsInThePairedNames) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    // The reset pulse: low, then high after the pause.
    std::vector<unit::dev::GpioEvent> events = gpio->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].value, 0u);
    EXPECT_EQ(events[1].value, 1u);
    EXPECT_EQ(events[0].mask, GPIO_MASK_BT_RESET);
    EXPECT_EQ(Values(WM_BT_STATE, BT_STATE_IND), (std::vector<LPARAM>{1}));
    EXPECT_EQ(ce::to_utf8(setup_info.version), "v03.01");
    EXPECT_EQ(g_newFirmware, 1u);
    EXPECT_EQ(RegText(u"SOFTWARE\\ZAL\\SYSTEM\\VERSION", u"BLUETOOTH"), u"v03.01");
    EXPECT_EQ(RegText(u"SOFTWARE\\ZAL\\Bluetooth", u"BtLocalAddr"), u"001A7DDA7113");
    EXPECT_EQ(std::memcmp(paired_list.addr[0], kPhone.data(), 6), 0);
    EXPECT_EQ(ce::to_utf8(paired_list.name[0]), "0A:1B:00:FF:01:20");  // no contact file yet
    EXPECT_EQ(host->command_count(BT_CONN_DEV_TBL_GET_ITEM_REQ), 1u);
    EXPECT_EQ(host->command_count(BT_PAIRED_DEVICE_NUM_REQ), 0u);
}

TEST_F(LinkOnLine, OldFirmwareAsksEveryPairedSlot) {
    Start(false);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    EXPECT_EQ(g_newFirmware, 0u);
    ASSERT_TRUE(host->wait_command(BT_PAIRED_DEVICE_ADDR_REQ, 8, 5000));
    EXPECT_EQ(host->command_count(BT_CONN_DEV_TBL_GET_COUNT_REQ), 0u);
    EXPECT_EQ(std::memcmp(paired_list.addr[0], kPhone.data(), 6), 0);
}

TEST_F(LinkOnLine, PairingAnswersThePinSettingAndNeverLogsIt) {
    EXPECT_FALSE(BT_SetPinCode("12a4"));
    EXPECT_FALSE(BT_SetPinCode("12345"));
    EXPECT_FALSE(BT_SetPinCode(nullptr));
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    host->with([](BtModuleSim& m) { m.phone_requests_pairing(0); });
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIR_RSLT));
    EXPECT_EQ(Values(WM_BT_STATE, BT_PAIR_RSLT), (std::vector<LPARAM>{bt_pair_failed}));  // "0000"
    ASSERT_TRUE(BT_SetPinCode("4711"));
    host->with([](BtModuleSim& m) { m.phone_requests_pairing(0); });
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIR_RSLT, 2));
    EXPECT_EQ(Values(WM_BT_STATE, BT_PAIR_RSLT),
              (std::vector<LPARAM>{bt_pair_failed, bt_pair_success}));
    std::lock_guard guard(lock);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("0000"), std::string::npos) << line;
    }
}

TEST_F(LinkOnLine, AConnectedPhoneRingsWithItsContactsName) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    ASSERT_TRUE(BT_SendMsg(Connect().id, Connect().len, Connect().data));
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_CONNECT_CMLT, 3));  // the last answer of the connection
    EXPECT_EQ(Values(WM_BT_STATE, BT_RMT_NAME_RES).size(), 1u);
    EXPECT_EQ(Values(WM_BT_STATE, BT_CONNECT_CMLT), (std::vector<LPARAM>{1, 3, 4}));
    // The remote-name buffer holds 30 bytes: the name up to its last whole character.
    EXPECT_EQ(ce::to_utf8(paired_list.device.name), kKoreanName.substr(0, 30));
    EXPECT_EQ(Values(WM_BT_STATE, BT_EXTRA_PARAM_IND), (std::vector<LPARAM>{4 * 65536 + 5}));
    EXPECT_TRUE(setup_info.hf && setup_info.a2dp && setup_info.pbap);

    // The phone book comes down, then is put on the flash the way the popup does it.
    phone_book.m_addrText = PB_AddrText(kPhone.data());
    ASSERT_TRUE(phone_book.PB_CreateTempFile());
    BYTE start[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    BT_SendMsg(BT_PB_DL_START, 8, start);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, PB_STATE_IND));  // (56, 1)
    ASSERT_TRUE(WaitReport(WM_BT_STATE, PB_STATE_IND, 2));
    EXPECT_EQ(Values(WM_BT_STATE, PB_STATE_IND), (std::vector<LPARAM>{1, 0}));
    // The entry without a number left nothing.
    EXPECT_EQ(Values(WM_BT_STATE, BT_PB_NAME_IND), (std::vector<LPARAM>{1}));
    phone_book.m_listKind = PB_LIST_CONTACTS;
    ASSERT_TRUE(phone_book.PB_CopyToNand());
    ASSERT_TRUE(phone_book.PB_ListSortName(1));

    host->with([](BtModuleSim& m) { m.incoming_call("01012345678"); });
    ASSERT_TRUE(WaitReport(WM_BT_CALL_STATE, 46));
    EXPECT_EQ(Values(WM_BT_CALL_STATE, 33), (std::vector<LPARAM>{1, 1}));
    EXPECT_EQ(ce::to_utf8(call_info.caller_num), "010-1234-5678");  // code page 949
    EXPECT_EQ(ce::to_utf8(call_info.caller_name), "\xED\x99\x8D \xEA\xB8\xB8\xEB\x8F\x99");
    BT_SendMsg(BT_ACCEPT_CALL_REQ, 0, nullptr);
    ASSERT_TRUE(WaitReport(WM_BT_CALL_STATE, 33, 3));
    EXPECT_EQ(call_info.state, bt_call_active);
    // A2DP state changes during the call are dropped.
    host->write_raw(
        BtModuleSim::wire({*BuildFrame(AV_STATE_IND, 1, std::array<BYTE, 1>{2}.data())}));
    BT_SendMsg(BT_HANGUP_REQ, 0, nullptr);
    ASSERT_TRUE(WaitReport(WM_BT_CALL_STATE, 33, 4));
    EXPECT_TRUE(Values(WM_BT_STATE, AV_STATE_IND).empty());
}

TEST_F(LinkOnLine, ADamagedBurstingLineLosesNoGoodFrame) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    std::vector<T_BT_MSG> burst;
    for (int i = 0; i < 200; ++i) {
        BYTE v = static_cast<BYTE>(i);
        burst.push_back(*BuildFrame(BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, 1, &v));
    }
    // Byte by byte: a frame of the module, then ten frames after each fault.
    host->set_trickle(true);
    host->with([](BtModuleSim& m) { m.phone_disconnects(bt_profile_a2dp); });
    for (BtWireFault fault : {BtWireFault::StrayByte, BtWireFault::LenAbove22, BtWireFault::BadIds})
        host->write_raw(BtModuleSim::wire({burst.begin(), burst.begin() + 10}, fault));
    host->set_trickle(false);
    host->write_raw(BtModuleSim::wire(burst));
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, 230));
    std::vector<LPARAM> v = Values(WM_BT_STATE, BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND);
    ASSERT_EQ(v.size(), 230u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(v[i], i % 10);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(v[30 + i], i);
    EXPECT_EQ(Values(WM_BT_STATE, BT_DISCONNECT_IND), (std::vector<LPARAM>{LPARAM(0xFFFF0003u)}));
    std::lock_guard guard(lock);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("Error Not define Msg") != std::string::npos;
                            }),
              3);
}

TEST_F(LinkOnLine, CommandsIssuedTogetherArriveWholeOnceAndInOrder) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    // Two threads, as the screens and the receive thread are: each command is one frame.
    std::thread other([] {
        for (int i = 0; i < 100; ++i) {
            BYTE key[2] = {static_cast<BYTE>(i), 1};
            BT_SendMsg(BT_AVRCP_KEY_REQ, 2, key);
        }
    });
    for (int i = 0; i < 100; ++i) {
        BYTE digit = static_cast<BYTE>(i);
        BT_SendMsg(BT_DTMF_REQ, 1, &digit);
    }
    other.join();
    ASSERT_TRUE(host->wait_command(BT_DTMF_REQ, 100, 5000));
    ASSERT_TRUE(host->wait_command(BT_AVRCP_KEY_REQ, 100, 5000));
    std::vector<int> dtmf, keys;
    for (const std::string& line : host->command_log()) {
        if (line.find("\"id\":53,") != std::string::npos)
            dtmf.push_back(std::stoi(line.substr(line.find('[') + 1)));
        if (line.find("\"id\":64,") != std::string::npos)
            keys.push_back(std::stoi(line.substr(line.find('[') + 1)));
    }
    ASSERT_EQ(dtmf.size(), 100u);
    ASSERT_EQ(keys.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(dtmf[i], i);
        EXPECT_EQ(keys[i], i);
    }
    EXPECT_FALSE(BT_SendMsg(BT_DTMF_REQ, 23, std::array<BYTE, 23>{}.data()));  // no such frame
}

TEST_F(LinkOnLine, ClosingJoinsBothThreadsAndTheLinkOpensAgain) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    EXPECT_TRUE(BT_OpenPort());  // open already: nothing changes
    EXPECT_TRUE(BT_ClosePort());
    size_t before = host->command_count(BT_INIT_REQ);
    BT_SendMsg(BT_INIT_REQ, 0, nullptr);  // nobody sends it now
    EXPECT_FALSE(host->wait_command(BT_INIT_REQ, before + 1, 200));
    ASSERT_TRUE(BT_OpenPort());
    ASSERT_TRUE(host->wait_command(BT_INIT_REQ, before + 1, 5000));
}

// The book of the bad line: short Latin names, Korean names in UTF-8 and one folded in
// quoted-printable, each with one number in the usual shapes.
struct BookEntry {
    std::string line;  // the name line as the phone writes it
    std::string name;  // the name it stores (UTF-8)
    std::string number;
};
std::vector<BookEntry> BadLineBook() {
    const char* const latin[] = {"Anna", "Bert", "Carla", "Dora", "Emil", "Fritz", "Gina",
                                 "Hugo", "Ines", "Jan",   "Karl", "Lena", "Mia",   "Nils",
                                 "Olga", "Paul", "Rita",  "Sven", "Tina", "Uwe"};
    const char* const korean[] = {"\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99",
                                  "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98",
                                  "\xEC\x9D\xB4\xEC\x98\x81\xED\x9D\xAC"};
    std::vector<BookEntry> book;
    int i = 0;
    for (const char* n : latin)
        book.push_back({std::string("N:") + n + ";Muster;;;", std::string(n) + " Muster",
                        "+49 30 555" + std::to_string(1000 + i++)});
    for (const char* n : korean)
        book.push_back(
            {std::string("FN;CHARSET=UTF-8:") + n, n, "010-5555-" + std::to_string(1000 + i++)});
    book.push_back({"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=ED=99=8D;=EA=B8=B8=EB=8F=99;;;",
                    "\xED\x99\x8D \xEA\xB8\xB8\xEB\x8F\x99",
                    "0105555" + std::to_string(1000 + i++)});
    return book;
}
std::string Vcf(const std::vector<BookEntry>& book) {
    std::string vcf;
    for (const BookEntry& e : book)
        vcf += "BEGIN:VCARD\r\nVERSION:2.1\r\n" + e.line + "\r\nTEL;CELL:" + e.number +
               "\r\nEND:VCARD\r\n";
    return vcf;
}

class BadLine : public LinkOnLine, public ::testing::WithParamInterface<double> {
protected:
    static constexpr uint64_t kStepMs = 100;  // the test's step, and one entry per step
    // One step of the manual clock: the host takes its turns, the link reads what came,
    // and the frame's once-a-second watch runs on every tenth step.
    void Step() {
        ce::clock::advance(kStepMs);
        ASSERT_TRUE(host->wait_turns(2, 5000));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (ce::clock::now_ms() % 1000 == 0) BT_Watch(GetTickCount());
    }
    size_t Seen(UINT msg, WPARAM w) { return Values(msg, w).size(); }
    // A report the link reaches only across its sleeps on the platform clock (the module's
    // reset, the local name it sets): the clock steps until it comes.
    bool WaitReportStepping(UINT msg, WPARAM w, size_t count = 1) {
        for (int i = 0; i < 100; ++i) {
            if (WaitReport(msg, w, count, 50)) return true;
            ce::clock::advance(kStepMs);
        }
        return false;
    }
};

// At 0.2% and 1% of the bytes lost, doubled or changed in both directions, seeded: every
// download ends, complete, incomplete or given up, within the book's time and the watch's
// bound of simulated time; a complete one holds every entry, each passing the checks and
// none with a number for its name; every call whose remote hangs up ends within the ring
// watch's bound. The entries
// changed where no check can see (a byte doubled or changed into one of its kind) are
// counted, not judged: without a checksum nothing can tell them.
TEST_P(BadLine, DownloadsAndCallsEndAndNoGarbleTheChecksCanSeeIsStored) {
    const double rate = GetParam();
    ce::clock::use_manual();
    const std::vector<BookEntry> book = BadLineBook();
    Start(true, {kPhone}, Vcf(book));
    ASSERT_TRUE(WaitReportStepping(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    ASSERT_TRUE(BT_SendMsg(Connect().id, Connect().len, Connect().data));
    ASSERT_TRUE(WaitReportStepping(WM_BT_STATE, BT_CONNECT_CMLT, 3));
    host->set_entry_interval(kStepMs);
    host->set_line_faults(rate, 36);

    const int kDownloads = 10, kCalls = 24;
    const uint64_t bound = book.size() * kStepMs + BT_PB_STALL_MS + 2000;
    int complete = 0, incomplete = 0, failed = 0;
    size_t stored = 0, unseeable = 0;
    uint64_t longest = 0;
    const std::u16string flash = PB_ListPath(PB_LIST_CONTACTS, true, PB_AddrText(kPhone.data()));
    for (int d = 0; d < kDownloads; ++d) {
        phone_book.m_addrText = PB_AddrText(kPhone.data());
        phone_book.m_listKind = PB_LIST_CONTACTS;
        ASSERT_TRUE(phone_book.PB_CreateTempFile());
        const size_t ends = Seen(WM_BT_STATE, PB_STATE_IND),
                     fails = Seen(WM_BT_STATE, BT_REPORT_PB_FAILED),
                     partial = Seen(WM_BT_STATE, BT_REPORT_PB_INCOMPLETE);
        auto ended = [&] {
            std::vector<LPARAM> v = Values(WM_BT_STATE, PB_STATE_IND);
            return Seen(WM_BT_STATE, BT_REPORT_PB_FAILED) > fails ||
                   Seen(WM_BT_STATE, BT_REPORT_PB_INCOMPLETE) > partial ||
                   std::find(v.begin() + ends, v.end(), 0) != v.end();
        };
        const uint64_t from = ce::clock::now_ms();
        BYTE start[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        BT_SendMsg(BT_PB_DL_START, 8, start);
        while (!ended() && ce::clock::now_ms() - from <= bound) ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_TRUE(ended()) << "download " << d << " at " << rate;
        longest = std::max(longest, ce::clock::now_ms() - from);
        if (Seen(WM_BT_STATE, BT_REPORT_PB_FAILED) > fails) {
            ++failed;
            continue;
        }
        if (Seen(WM_BT_STATE, BT_REPORT_PB_INCOMPLETE) > partial) {
            ++incomplete;  // its file went: nothing to store
            EXPECT_EQ(GetFileAttributesW(
                          PB_ListPath(PB_LIST_CONTACTS, false, PB_AddrText(kPhone.data())).c_str()),
                      INVALID_FILE_ATTRIBUTES);
            continue;
        }
        ++complete;
        if (phone_book.PB_CopyToNand()) {  // as the popup does with what came
            // Judged whole: every entry the phone sent is there.
            EXPECT_EQ(PB_ReadAllRecords(flash).size(), book.size()) << "download " << d;
            for (const T_PB_CONTACT& r : PB_ReadAllRecords(flash)) {
                ++stored;
                const std::u16string name(r.name, ce::wide_length(r.name, 50));
                const std::u16string number(r.cell_num, ce::wide_length(r.cell_num, 20));
                // What the checks see holds for every stored entry; above all no number
                // is stored as a name.
                EXPECT_TRUE(PB_IsCleanName(name)) << ce::to_utf8(name);
                EXPECT_TRUE(PB_IsDialText(number)) << ce::to_utf8(number);
                EXPECT_FALSE(name.empty() || PB_IsDialText(name)) << ce::to_utf8(name);
                bool exact = false;
                for (const BookEntry& e : book)
                    exact = exact ||
                            (name == ce::from_utf8(e.name) && number == ce::from_utf8(e.number));
                if (!exact) ++unseeable;  // a change no check can see (see the README)
            }
        }
    }

    int callsEnded = 0, byWatch = 0;
    uint64_t longestEnd = 0;
    for (int c = 0; c < kCalls; ++c) {
        host->with([&](BtModuleSim& m) { m.incoming_call("0105555" + std::to_string(1000 + c)); });
        for (int i = 0; i < 40; ++i) ASSERT_NO_FATAL_FAILURE(Step());  // rings for four seconds
        host->with([](BtModuleSim& m) { m.remote_hangs_up(); });
        const uint64_t from = ce::clock::now_ms();
        while (call_info.state != bt_call_none &&
               ce::clock::now_ms() - from <= BT_RING_SILENCE_MS + 1000)
            ASSERT_NO_FATAL_FAILURE(Step());
        EXPECT_EQ(call_info.state, bt_call_none) << "call " << c << " at " << rate;
        if (call_info.state == bt_call_none) ++callsEnded;
        longestEnd = std::max(longestEnd, ce::clock::now_ms() - from);
        if (ce::clock::now_ms() - from > kStepMs) ++byWatch;  // its end reports were lost
        for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(Step());
    }
    const BtLineFaultCounts in = host->faults_to_host(), out = host->faults_to_module();
    std::printf(
        "[bad line %.1f%%] downloads: %d complete, %d incomplete, %d given up, the longest %llu ms "
        "of "
        "simulated time (bound %llu); %zu entries stored, %zu of them changed where no "
        "check sees; calls ended %d of %d (%d by the ring watch), the longest %llu ms after "
        "the hang-up; "
        "line to the host: %zu bytes, %zu lost, %zu doubled, %zu changed; to the "
        "module: %zu bytes, %zu lost, %zu doubled, %zu changed\n",
        rate * 100, complete, incomplete, failed, static_cast<unsigned long long>(longest),
        static_cast<unsigned long long>(bound), stored, unseeable, callsEnded, kCalls, byWatch,
        static_cast<unsigned long long>(longestEnd), in.passed, in.lost, in.doubled, in.changed,
        out.passed, out.lost, out.doubled, out.changed);
    EXPECT_EQ(callsEnded, kCalls);
}

// Connections made and ended again and again over the bad line: a connection report whose
// address the line damaged never becomes the current device, so no list file is made for
// an address that is no phone's.
TEST_P(BadLine, ConnectionsKeepThePairedPhonesAddress) {
    const double rate = GetParam();
    ce::clock::use_manual();
    Start(true);
    ASSERT_TRUE(WaitReportStepping(WM_BT_STATE, BT_PAIRED_DEVICE_ADDR_RES));
    host->set_line_faults(rate, 36);
    int strange = 0, connected = 0;
    const int kConnections = 60;
    for (int i = 0; i < kConnections; ++i) {
        ASSERT_TRUE(BT_SendMsg(Connect().id, Connect().len, Connect().data));
        for (int k = 0; k < 10; ++k) ASSERT_NO_FATAL_FAILURE(Step());
        const T_BT_DEVICE_INFO device = ConnectedDevice();
        const bool none = std::all_of(std::begin(device.addr), std::end(device.addr),
                                      [](BYTE b) { return b == 0; });
        if (std::equal(kPhone.begin(), kPhone.end(), device.addr))
            ++connected;
        else if (!none)
            ++strange;
        const BYTE all = bt_profile_all;
        ASSERT_TRUE(BT_SendMsg(BT_DISCONNECT_REQ, 1, &all));
        for (int k = 0; k < 10; ++k) ASSERT_NO_FATAL_FAILURE(Step());
    }
    std::string others;  // list files named after another address
    for (const char* folder : {"NAND FLASH", "Temp"}) {
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(ce::runtime::root_dir() / folder, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("[", 0) == 0 && name.find(ce::to_utf8(PB_AddrText(kPhone.data()))) != 1)
                others += " " + name;
        }
    }
    std::printf(
        "[bad line %.1f%%] %d connections: %d to the paired phone, %d to another "
        "address; list files of other addresses:%s\n",
        rate * 100, kConnections, connected, strange, others.empty() ? " none" : others.c_str());
    EXPECT_EQ(strange, 0);
    EXPECT_EQ(others, "");
}

INSTANTIATE_TEST_SUITE_P(Rates, BadLine, ::testing::Values(0.002, 0.01),
                         [](const ::testing::TestParamInfo<double>& i) {
                             return i.param < 0.005 ? std::string("TwoPerThousand")
                                                    : std::string("OnePercent");
                         });

}  // namespace
