// Indications handed to the link's dispatcher one by one (no line): what it stores, what
// it reports to the frame, and how it bounds what a frame claims.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "BtLink.h"
#include "system/BtLog.h"
#include "ce/clock.h"
#include "ce/storage.h"
#include "ce/text.h"

using namespace btlink;

namespace {

using Report = std::tuple<UINT, WPARAM, LPARAM>;
const BYTE kPaired[6] = {1, 2, 3, 4, 5, 6};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        BT_SetReportSink([this](UINT m, WPARAM w, LPARAM l) { reports.emplace_back(m, w, l); });
        SetLogSink([this](const std::string& l) { log.push_back(l); });
        setup_info.Reset();
        call_info.Reset();
        paired_list = {};
        paired_list.count = 1;  // the phone 01:02:03:04:05:06 is paired
        std::copy(kPaired, kPaired + 6, paired_list.addr[0]);
        g_newFirmware = 0;
    }
    void TearDown() override {
        BT_SetReportSink(nullptr);
        SetLogSink(nullptr);
    }
    void In(BYTE id, std::vector<BYTE> data, int len = -1) {
        T_BT_MSG f;
        f.id = id;
        std::copy_n(data.begin(), std::min<size_t>(data.size(), BT_DATA_MAX), f.data);
        f.len = static_cast<BYTE>(len >= 0 ? len : int(data.size()));
        BT_Dispatch(f);
    }
    std::vector<Report> Take() { return std::exchange(reports, {}); }
    size_t Logged(const std::string& part) const {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    }

    std::vector<Report> reports;
    std::vector<std::string> log;
};

constexpr UINT S = WM_BT_STATE;
constexpr UINT C = WM_BT_CALL_STATE;

TEST_F(Dispatch, IndicationsReportAsTheCatalogueSays) {
    In(BT_CALL_STATE_IND, {0});  // no hands-free: only stored
    EXPECT_TRUE(Take().empty());
    In(BT_CALL_STATE_IND, {1});
    EXPECT_EQ(Take(), (std::vector<Report>{{C, 33, 1}}));
    In(BT_STATE_IND, {5});
    In(BT_STATE_IND, {6});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 8, 6}}));
    EXPECT_EQ(setup_info.state, 6);
    In(BT_EXTRA_PARAM_IND, {0, 4, 5});
    In(BT_EXTRA_PARAM_IND, {1, 4, 5});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 36, 5}, {S, 36, 4 * 65536 + 5}}));
    In(BT_VOICE_CALL, {0, 1});
    In(BT_VOICE_CALL, {0, 2});
    In(BT_PAIR_RSLT, {2});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 34, 1}, {S, 26, 2}}));
    In(BT_INQ_RSLT, {1, 2, 3, 4, 5, 6});
    In(BT_INQ_RSLT, {7, 2, 3, 4, 5, 6});
    In(BT_INQ_CMLT, {});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 94, 0}, {S, 94, 1}, {S, 95, 2}}));
    EXPECT_EQ(paired_list.inquiry[1][0], 7);
    std::string indicator =
        "xx"
        "\x07"
        "x"
        "ABCDEFGHIJKLMNOPQ";
    In(BT_INDICATOR_IND, {indicator.begin(), indicator.end()});
    EXPECT_EQ(ce::to_utf8(call_info.indicator), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 41, 'x'}}));

    In(2, {1});
    In(0, {});
    In(131, {});
    In(35, {});  // ignored without a word
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Logged("Error Not define Msg"), 3u);
}

TEST_F(Dispatch, CallsEndWithTheirProfileAndDropA2dpWhileActive) {
    In(BT_CONNECT_CMLT, {1, 2, 3, 4, 5, 6, bt_profile_hf});
    In(BT_CALL_STATE_IND, {3});
    Take();
    In(AV_STATE_IND, {2});  // during an active call: neither stored nor reported
    EXPECT_EQ(setup_info.av_state, bt_av_none);
    EXPECT_TRUE(Take().empty());
    In(BT_DISCONNECT_IND, {bt_profile_hf, 1});
    EXPECT_EQ(Take(), (std::vector<Report>{{C, 33, 0}, {S, 30, LPARAM(0xFFFF0001u)}}));
    EXPECT_EQ(call_info.state, bt_call_none);
    EXPECT_EQ(setup_info.hf, 0);
    EXPECT_EQ(paired_list.device.addr[0], 0);
    In(BT_DISCONNECT_IND, {bt_profile_hs, 0});  // no call now: only the disconnection
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 30, 2}}));
    In(AV_STATE_IND, {2});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 63, 2}}));
}

// The watch, on the manual clock: a download that stops making progress is given up after
// ten seconds with its entries counted, its file goes and what was still on its way is
// dropped until the next start; a ringing call the module stops repeating ends after ten;
// any call ends when the module reports a state it is never in during a call.
TEST_F(Dispatch, TheWatchEndsAStalledDownloadASilentRingAndACallTheModuleLeft) {
    ce::clock::use_manual();
    CreateDirectoryW(u"\\Temp", nullptr);
    In(BT_CONNECT_CMLT, {1, 2, 3, 4, 5, 6, bt_profile_hf});
    In(BT_CONNECT_CMLT, {1, 2, 3, 4, 5, 6, bt_profile_pbap});
    phone_book.m_listKind = PB_LIST_MISSED;
    auto entry = [&](const std::string& number) {
        In(BT_PB_IND_START, {});
        In(BT_PB_NUMBER_IND, [&] {
            std::vector<BYTE> d{PB_NUM_CELL};
            d.insert(d.end(), number.begin(), number.end());
            return d;
        }());
        In(BT_PB_IND_END, {});
    };
    Take();
    BYTE start[3] = {1, 0, PB_LIST_MISSED};
    BT_SendMsg(BT_PB_DL_START, 3, start);  // no port: only the watch hears it
    ce::clock::advance(9000);
    In(PB_STATE_IND, {bt_pb_downloading});
    entry("0101");
    entry("0102");
    const std::u16string temp =
        PB_ListPath(PB_LIST_MISSED, false, PB_AddrText(paired_list.device.addr));
    EXPECT_EQ(PB_GetFileSize(temp), 600u);
    ce::clock::advance(9999);
    BT_Watch(GetTickCount());
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 56, 1}, {S, 60, 1}, {S, 60, 2}}));
    ce::clock::advance(1);
    BT_Watch(GetTickCount());
    EXPECT_EQ(Take(), (std::vector<Report>{{S, BT_REPORT_PB_FAILED, 2}}));
    EXPECT_EQ(Logged("no progress for 10000 ms after 2 entries: given up"), 1u);
    EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    entry("0103");  // late: dropped, and the watch does not wake for it
    In(PB_STATE_IND, {bt_pb_none});
    ce::clock::advance(20000);
    BT_Watch(GetTickCount());
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    // The next download runs as any other.
    In(PB_STATE_IND, {bt_pb_downloading});
    entry("0104");
    In(PB_STATE_IND, {bt_pb_none});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 56, 1}, {S, 60, 1}, {S, 56, 0}}));
    ce::clock::advance(20000);
    BT_Watch(GetTickCount());
    EXPECT_TRUE(Take().empty());

    // A ringing call, repeated by the module for a while, then silent.
    In(BT_CALL_STATE_IND, {bt_call_incoming_call});
    for (int i = 0; i < 5; ++i) {
        ce::clock::advance(3000);
        BT_Watch(GetTickCount());
        In(BT_CALL_STATE_IND, {bt_call_incoming_call});
    }
    ce::clock::advance(9999);
    BT_Watch(GetTickCount());
    EXPECT_EQ(call_info.state, bt_call_incoming_call);
    ce::clock::advance(1);
    BT_Watch(GetTickCount());
    EXPECT_EQ(call_info.state, bt_call_none);
    std::vector<Report> got = Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Report{C, 33, 0}));
    // Answered calls ring no more: only the module's init or connectable state ends them.
    for (BYTE state : {bt_state_connectable, bt_state_init}) {
        In(BT_CALL_STATE_IND, {bt_call_active});
        ce::clock::advance(60000);
        BT_Watch(GetTickCount());
        In(BT_STATE_IND, {bt_state_sco_connected});
        EXPECT_EQ(call_info.state, bt_call_active);
        Take();
        In(BT_STATE_IND, {state});
        EXPECT_EQ(call_info.state, bt_call_none);
        EXPECT_EQ(Take(), (std::vector<Report>{{C, 33, 0}, {S, 8, state}}));
    }
    ce::clock::use_real();
}

// A connection report whose address a lost byte shifted is no phone's: refused with its
// line, the connected phone and its files stay, nothing is reported and the list is asked
// for again. A phone the link is pairing connects before the list holds it; after a failed
// pairing, an unlisted phone is refused again.
TEST_F(Dispatch, AConnectionFromAnAddressThatIsNotPairedIsRefused) {
    CreateDirectoryW(u"\\Temp", nullptr);
    In(BT_CONNECT_CMLT, {1, 2, 3, 4, 5, 6, bt_profile_hf});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 28, bt_profile_hf}}));
    const BYTE shifted[6] = {2, 3, 4, 5, 6, 0x20};
    In(BT_CONNECT_CMLT, {2, 3, 4, 5, 6, 0x20, bt_profile_pbap});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Logged("BT_CONNECT_CMLT[020304050620] refused: not a paired phone"), 1u);
    EXPECT_EQ(std::memcmp(ConnectedDevice().addr, kPaired, 6), 0);
    EXPECT_EQ(setup_info.pbap, 0);
    EXPECT_EQ(
        GetFileAttributesW(PB_ListPath(PB_LIST_CONTACTS, false, PB_AddrText(shifted)).c_str()),
        INVALID_FILE_ATTRIBUTES);

    const BYTE other[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    In(BT_PIN_CODE_IND, {});
    In(BT_CONNECT_CMLT, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, bt_profile_hf});
    EXPECT_EQ(std::memcmp(ConnectedDevice().addr, other, 6), 0);
    In(BT_PAIR_RSLT, {bt_pair_success});
    // The list, asked for at the success, comes with the new phone: it connects as any.
    In(BT_PAIRED_DEVICE_NUM_RES, {2});
    In(BT_PAIRED_DEVICE_ADDR_RES, {0, 1, 2, 3, 4, 5, 6});
    In(BT_PAIRED_DEVICE_ADDR_RES, {1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    for (BYTE i = 2; i < 8; ++i) In(BT_PAIRED_DEVICE_ADDR_RES, {i, 0, 0, 0, 0, 0, 0});
    In(BT_CONNECT_CMLT, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, bt_profile_a2dp});
    EXPECT_EQ(setup_info.a2dp, 1);
    Take();

    In(BT_PIN_CODE_IND, {});
    In(BT_PAIR_RSLT, {bt_pair_failed});
    In(BT_CONNECT_CMLT, {0x77, 0x22, 0x33, 0x44, 0x55, 0x66, bt_profile_hf});
    EXPECT_EQ(std::memcmp(ConnectedDevice().addr, other, 6), 0);
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 26, bt_pair_failed}}));
}

TEST_F(Dispatch, FrameLengthsNeverReachPastTheirFields) {
    std::vector<BYTE> digits(22, '7');
    In(BT_CALLER_ID_IND, digits, 200);  // len claims more than a frame holds
    EXPECT_EQ(ce::to_utf8(call_info.caller_num), std::string(19, '7'));
    In(BT_CALLER_ID_IND, {});
    EXPECT_EQ(ce::to_utf8(call_info.caller_name), "Hide Caller ID");
    EXPECT_EQ(Take(), (std::vector<Report>{{C, 46, 0}, {C, 46, 0}}));
    std::vector<BYTE> version(22, 'v');
    In(BT_LOCAL_NAME_IND, version, 255);
    EXPECT_EQ(ce::to_utf8(setup_info.bt_local_name), std::string(19, 'v'));
    In(BT_CONNECT_CMLT, {1, 2, 3});  // too short to name a profile
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 13, 0}}));
    EXPECT_EQ(setup_info.hf, 0);

    // A remote name of 16 + 22 bytes keeps its first 30.
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    g_newFirmware = 1;
    setup_info.hf = 1;
    std::vector<BYTE> first = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 16; ++i) first.push_back('a');
    In(BT_RMT_NAME_RES, first);
    In(BT_RMT_NAME_RES_CMLT, std::vector<BYTE>(22, 'b'));
    EXPECT_EQ(ce::to_utf8(paired_list.device.name), std::string(16, 'a') + std::string(13, 'b'));
    EXPECT_EQ(Take().back(), (Report{S, 15, 0}));
}

TEST_F(Dispatch, PairedTablesBeyondEightSlotsComplete) {
    // Newer firmware: item indexes 0 and above 8 are refused; the count's end is slot 8.
    g_newFirmware = 1;
    for (auto& n : paired_list.name) n[0] = u'X';
    In(BT_CONN_DEV_TBL_GET_COUNT_IND, {10});
    for (auto& n : paired_list.name) EXPECT_EQ(n[0], 0);  // all eight cleared
    In(BT_CONN_DEV_TBL_GET_ITEM_IND, {9, 9, 9, 9, 9, 9, 0});
    In(BT_CONN_DEV_TBL_GET_ITEM_IND, {9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(Logged("refused"), 2u);
    In(BT_CONN_DEV_TBL_GET_ITEM_IND, {8, 8, 8, 8, 8, 8, 8});
    EXPECT_EQ(paired_list.addr[7][0], 8);
    for (int i = 0; i < 7; ++i) In(BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT, {});
    EXPECT_TRUE(Take().empty());
    In(BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT, {});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 19, 0}}));

    // Older firmware: a count above 8 completes after index 7.
    g_newFirmware = 0;
    In(BT_PAIRED_DEVICE_NUM_RES, {10});
    for (BYTE i = 0; i < 8; ++i) In(BT_PAIRED_DEVICE_ADDR_RES, {i, 1, BYTE(i + 1), 1, 1, 1, 1});
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 19, 0}}));
    EXPECT_EQ(paired_list.addr[7][1], 8);
    In(BT_PAIRED_DEVICE_NUM_RES, {0});  // none: the names at once
    EXPECT_EQ(Take(), (std::vector<Report>{{S, 19, 0}}));
}

}  // namespace
