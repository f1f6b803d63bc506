// The link's threads on "COM2:" against the simulated module: the reset pulse and the
// handshake of old and new firmware, the paired table, pairing with the PIN, a connection
// with its long name, a call with the caller from the phone book, a download, and a line
// that trickles, strays and bursts.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "ce/devices.h"
#include "ce/registry.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "system/BoardGpio.h"

using namespace btlink;
using namespace unitsim;

namespace {

const BtAddr kPhone{0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};
const std::string kKoreanName =
    "\xEC\x82\xBC\xEC\x84\xB1 \xEA\xB0\xA4\xEB\x9F\xAD\xEC\x8B\x9C \xEB\x85\xB8\xED\x8A\xB8 "
    "\xEC\x9A\xB8\xED\x8A\xB8\xEB\x9D\xBC";

using Report = std::tuple<UINT, WPARAM, LPARAM>;

class LinkOnLine : public ::testing::Test {
protected:
    void Start(bool newFirmware, std::vector<BtAddr> paired = {kPhone}) {
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(u"\\NAND FLASH", nullptr);
        for (const WCHAR* key : {u"SOFTWARE\\ZAL\\SYSTEM\\VERSION", u"SOFTWARE\\ZAL\\Bluetooth",
                                 u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo"}) {
            HKEY k;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &k,
                                      nullptr),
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
            "BEGIN:VCARD\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=ED=99=8D;=EA=B8=B8=EB=8F=99;;;\r\n"
            "TEL;CELL:01012345678\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:Nobody\r\nEND:VCARD\r\n";
        cfg.phones.push_back(phone);
        host = BtModuleHost::start(u"COM2:", cfg);
        ASSERT_TRUE(host);

        gpio = std::make_shared<unitdev::BoardGpioSim>();
        ce::devices::register_simulator("zal1", gpio->factory());
        ASSERT_EQ(ce::devices::bind(u"ZAL1:", u"sim:zal1"), 0);
        gpio->add_listener(GPIO_PORT_BT_RESET, GPIO_MASK_BT_RESET, [this](const unitdev::GpioEdge& e) {
            if (e.high) host->Reset();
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
    std::shared_ptr<unitdev::BoardGpioSim> gpio;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Report> reports;
    std::vector<std::string> log;
};

TEST_F(LinkOnLine, NewFirmwareHandshakeEndsInThePairedNames) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
    // The reset pulse: low, then high after the pause.
    std::vector<unitdev::GpioEvent> events = gpio->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].value, 0u);
    EXPECT_EQ(events[1].value, 1u);
    EXPECT_EQ(events[0].mask, GPIO_MASK_BT_RESET);
    EXPECT_EQ(Values(WM_BT_STATE, 8), (std::vector<LPARAM>{1}));
    EXPECT_EQ(ce::to_utf8(setup_info.version), "v03.01");
    EXPECT_EQ(g_newFirmware, 1u);
    EXPECT_EQ(RegText(u"SOFTWARE\\ZAL\\SYSTEM\\VERSION", u"BLUETOOTH"), u"v03.01");
    EXPECT_EQ(RegText(u"SOFTWARE\\ZAL\\Bluetooth", u"BtLocalAddr"), u"001A7DDA7113");
    EXPECT_EQ(std::memcmp(paired_list.addr[0], kPhone.data(), 6), 0);
    EXPECT_EQ(ce::to_utf8(paired_list.name[0]), "0A:1B:00:FF:01:20");  // no contact file yet
    EXPECT_EQ(host->CommandCount(BT_CONN_DEV_TBL_GET_ITEM_REQ), 1u);
    EXPECT_EQ(host->CommandCount(BT_PAIRED_DEVICE_NUM_REQ), 0u);
}

TEST_F(LinkOnLine, OldFirmwareAsksEveryPairedSlot) {
    Start(false);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
    EXPECT_EQ(g_newFirmware, 0u);
    ASSERT_TRUE(host->WaitCommand(BT_PAIRED_DEVICE_ADDR_REQ, 8, 5000));
    EXPECT_EQ(host->CommandCount(BT_CONN_DEV_TBL_GET_COUNT_REQ), 0u);
    EXPECT_EQ(std::memcmp(paired_list.addr[0], kPhone.data(), 6), 0);
}

TEST_F(LinkOnLine, PairingAnswersThePinSettingAndNeverLogsIt) {
    EXPECT_FALSE(BT_SetPinCode("12a4"));
    EXPECT_FALSE(BT_SetPinCode("12345"));
    EXPECT_FALSE(BT_SetPinCode(nullptr));
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
    host->With([](BtModuleSim& m) { m.PhoneRequestsPairing(0); });
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 26));
    EXPECT_EQ(Values(WM_BT_STATE, 26), (std::vector<LPARAM>{bt_pair_failed}));  // "0000"
    ASSERT_TRUE(BT_SetPinCode("4711"));
    host->With([](BtModuleSim& m) { m.PhoneRequestsPairing(0); });
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 26, 2));
    EXPECT_EQ(Values(WM_BT_STATE, 26), (std::vector<LPARAM>{bt_pair_failed, bt_pair_success}));
    std::lock_guard guard(lock);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("0000"), std::string::npos) << line;
    }
}

TEST_F(LinkOnLine, AConnectedPhoneRingsWithItsContactsName) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
    ASSERT_TRUE(BT_SendMsg(Connect().id, Connect().len, Connect().data));
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 28, 3));  // the last answer of the connection
    EXPECT_EQ(Values(WM_BT_STATE, 15).size(), 1u);
    EXPECT_EQ(Values(WM_BT_STATE, 28), (std::vector<LPARAM>{1, 3, 4}));
    // The remote-name buffer holds 30 bytes: the name up to its last whole character.
    EXPECT_EQ(ce::to_utf8(paired_list.device.name), kKoreanName.substr(0, 30));
    EXPECT_EQ(Values(WM_BT_STATE, 36), (std::vector<LPARAM>{4 * 65536 + 5}));
    EXPECT_TRUE(setup_info.hf && setup_info.a2dp && setup_info.pbap);

    // The phone book comes down, then is put on the flash the way the popup does it.
    phone_book.m_addrText = PB_AddrText(kPhone.data());
    ASSERT_TRUE(phone_book.PB_CreateTempFile());
    BYTE start[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    BT_SendMsg(BT_PB_DL_START, 8, start);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 56));  // (56, 1)
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 56, 2));
    EXPECT_EQ(Values(WM_BT_STATE, 56), (std::vector<LPARAM>{1, 0}));
    EXPECT_EQ(Values(WM_BT_STATE, 60), (std::vector<LPARAM>{1}));  // the entry without a number left nothing
    phone_book.m_listKind = PB_LIST_CONTACTS;
    ASSERT_TRUE(phone_book.PB_CopyToNand());
    ASSERT_TRUE(phone_book.PB_ListSortName(1));

    host->With([](BtModuleSim& m) { m.IncomingCall("01012345678"); });
    ASSERT_TRUE(WaitReport(WM_BT_CALL_STATE, 46));
    EXPECT_EQ(Values(WM_BT_CALL_STATE, 33), (std::vector<LPARAM>{1, 1}));
    EXPECT_EQ(ce::to_utf8(call_info.caller_num), "010-1234-5678");  // code page 949
    EXPECT_EQ(ce::to_utf8(call_info.caller_name), "\xED\x99\x8D \xEA\xB8\xB8\xEB\x8F\x99");
    BT_SendMsg(BT_ACCEPT_CALL_REQ, 0, nullptr);
    ASSERT_TRUE(WaitReport(WM_BT_CALL_STATE, 33, 3));
    EXPECT_EQ(call_info.state, bt_call_active);
    // A2DP state changes during the call are dropped.
    host->WriteRaw(BtModuleSim::Wire({*BuildFrame(AV_STATE_IND, 1, std::array<BYTE, 1>{2}.data())}));
    BT_SendMsg(BT_HANGUP_REQ, 0, nullptr);
    ASSERT_TRUE(WaitReport(WM_BT_CALL_STATE, 33, 4));
    EXPECT_TRUE(Values(WM_BT_STATE, 63).empty());
}

TEST_F(LinkOnLine, ADamagedBurstingLineLosesNoGoodFrame) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
    std::vector<T_BT_MSG> burst;
    for (int i = 0; i < 200; ++i) {
        BYTE v = static_cast<BYTE>(i);
        burst.push_back(*BuildFrame(BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, 1, &v));
    }
    // Byte by byte: a frame of the module, then ten frames after each fault.
    host->SetTrickle(true);
    host->With([](BtModuleSim& m) { m.PhoneDisconnects(bt_profile_a2dp); });
    for (BtWireFault fault : {BtWireFault::StrayByte, BtWireFault::LenAbove22, BtWireFault::BadIds})
        host->WriteRaw(BtModuleSim::Wire({burst.begin(), burst.begin() + 10}, fault));
    host->SetTrickle(false);
    host->WriteRaw(BtModuleSim::Wire(burst));
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 101, 230));
    std::vector<LPARAM> v = Values(WM_BT_STATE, 101);
    ASSERT_EQ(v.size(), 230u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(v[i], i % 10);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(v[30 + i], i);
    EXPECT_EQ(Values(WM_BT_STATE, 30), (std::vector<LPARAM>{LPARAM(0xFFFF0003u)}));
    std::lock_guard guard(lock);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) {
                  return l.find("Error Not define Msg") != std::string::npos;
              }),
              3);
}

TEST_F(LinkOnLine, CommandsIssuedTogetherArriveWholeOnceAndInOrder) {
    Start(true);
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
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
    ASSERT_TRUE(host->WaitCommand(BT_DTMF_REQ, 100, 5000));
    ASSERT_TRUE(host->WaitCommand(BT_AVRCP_KEY_REQ, 100, 5000));
    std::vector<int> dtmf, keys;
    for (const std::string& line : host->CommandLog()) {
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
    ASSERT_TRUE(WaitReport(WM_BT_STATE, 19));
    EXPECT_TRUE(BT_OpenPort());  // open already: nothing changes
    EXPECT_TRUE(BT_ClosePort());
    size_t before = host->CommandCount(BT_INIT_REQ);
    BT_SendMsg(BT_INIT_REQ, 0, nullptr);  // nobody sends it now
    EXPECT_FALSE(host->WaitCommand(BT_INIT_REQ, before + 1, 200));
    ASSERT_TRUE(BT_OpenPort());
    ASSERT_TRUE(host->WaitCommand(BT_INIT_REQ, before + 1, 5000));
}

}  // namespace
