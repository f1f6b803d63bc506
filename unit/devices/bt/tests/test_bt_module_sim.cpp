// The simulated Bluetooth module driven directly: handshake, paired table, pairing with a
// PIN, connections per profile, calls, downloads from vCard texts and AVRCP, and the line
// faults as the link's frame reader sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/BtFrame.h"
#include "system/BtMessages.h"
#include "BookFixtures.h"
#include "BtLineFaults.h"
#include "BtModuleSim.h"
#include "PbFiles.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/testing.h"
#include "ce/text.h"

using namespace btlink;
using namespace unit::sim;

namespace {

// The module tests build a BtModuleSim from Config, send it command frames made by Cmd or Connect,
// and compare what Out drains with the exact frames expected. Output gathers in the module until
// it is taken, so a test that does not care about some answers still calls Out to drop them before
// its next comparison. The phone-book test hands the frames on to a real CPhoneBook, and the
// line-fault test runs the module's bytes through BtFrameReader. The last test exercises
// BtLineFaults alone, without a module.
const BtAddr kPhone{0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};
// Differs from kPhone in every byte position, so a mixed-up or shifted address shows in any
// comparison.
const BtAddr kOther{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// "삼성 갤럭시 노트 울트라" in UTF-8: longer than the 16 bytes of the first name frame.
const std::string kKoreanName =
    "\xEC\x82\xBC\xEC\x84\xB1 \xEA\xB0\xA4\xEB\x9F\xAD\xEC\x8B\x9C \xEB\x85\xB8\xED\x8A\xB8 "
    "\xEC\x9A\xB8\xED\x8A\xB8\xEB\x9D\xBC";

// Builds a command as the host would. BuildFrame's result is dereferenced unchecked, so the data
// must have a length it accepts; the longest used here is the eight bytes of BT_PB_DL_START.
T_BT_MSG Cmd(uint8_t id, std::vector<uint8_t> data = {}) {
    return *BuildFrame(id, static_cast<BYTE>(data.size()), data.data());
}

using Frames = std::vector<std::pair<int, std::vector<uint8_t>>>;
// Takes the pending frames out of the module, so a second call in a row gives an empty list. Each
// frame becomes a pair of id and data bytes, which lets one EXPECT_EQ check order, ids, lengths
// and contents together.
Frames Out(BtModuleSim& sim) {
    Frames frames;
    for (const T_BT_MSG& f : sim.take_output()) {
        auto d = FrameData(f);
        frames.emplace_back(f.id, std::vector<uint8_t>(d.begin(), d.end()));
    }
    return frames;
}
// Reduces frames to their ids, for checks where the order of the answers matters and their data is
// checked separately or not at all.
std::vector<int> Ids(const Frames& frames) {
    std::vector<int> ids;
    for (auto& f : frames) ids.push_back(f.first);
    return ids;
}
// Puts extra bytes after the address: Addr(kPhone, {bt_profile_hf}) is the seven data bytes of a
// BT_CONNECT_CMLT. The new table's item answer has the same layout with the slot last, while the
// old one carries the slot first and is written out by hand.
std::vector<uint8_t> Addr(const BtAddr& a, std::vector<uint8_t> more = {}) {
    std::vector<uint8_t> v(a.begin(), a.end());
    for (uint8_t b : more) v.push_back(b);
    return v;
}

// The request carries the profile before the address, the reverse of the BT_CONNECT_CMLT that
// answers it.
T_BT_MSG Connect(uint8_t profile, const BtAddr& a) {
    std::vector<uint8_t> d{profile};
    for (uint8_t b : a) d.push_back(b);
    return Cmd(BT_CONNECT_REQ, d);
}

// Two phones in reach, addressed by index: 0 is kPhone with PIN 4711 and the long name, 1 is
// kOther with the default PIN 0000. The paired table and the memory path stay empty, so a test
// that needs either sets it on the returned copy.
BtModuleConfig Config(bool newFirmware) {
    BtModuleConfig cfg;
    cfg.new_firmware = newFirmware;
    BtPhone phone;
    phone.addr = kPhone;
    phone.name = kKoreanName;
    phone.pin = "4711";
    cfg.phones.push_back(phone);
    BtPhone old;
    old.addr = kOther;
    old.name = "Old phone";
    // Gives the connection test a phone that has to stay silent when asked for the phone-book
    // profile.
    old.pbap = false;
    cfg.phones.push_back(old);
    return cfg;
}

TEST(BtModuleSim, HandshakeGivesStateAddressAndVersion) {
    for (bool newFw : {true, false}) {
        SCOPED_TRACE(newFw ? "new firmware" : "old firmware");
        BtModuleSim sim(Config(newFw));
        sim.reset();
        // Reset alone reports no state frame; state 1 follows only once BT_INIT_REQ has been
        // answered.
        EXPECT_EQ(Out(sim), (Frames{{BT_UART_IND, {}}}));
        sim.command(Cmd(BT_INIT_REQ));
        EXPECT_EQ(Out(sim), (Frames{{BT_INIT_RES, {1}}, {BT_STATE_IND, {1}}}));
        sim.command(Cmd(BT_LOCAL_ADDR_REQ));
        EXPECT_EQ(Out(sim), (Frames{{BT_LOCAL_ADDR_RES, {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13}}}));
        sim.command(Cmd(BT_VERSION_REQ));
        auto version = Out(sim);
        // The test stops here if there is no answer, because version[0] is read next.
        ASSERT_EQ(version.size(), 1u);
        std::string text(version[0].second.begin(), version[0].second.end());
        EXPECT_EQ(text, newFw ? "v03.01" : "v01.5");
    }
    BtModuleConfig cfg = Config(true);
    // An entry in results replaces the normal answer: instead of BT_INIT_RES and the state, one
    // BT_MSG_RES comes back with the command's id and the code.
    cfg.results[BT_INIT_REQ] = RES_CAN_NOT_HANDLE_MSG;
    BtModuleSim sim(cfg);
    sim.command(Cmd(BT_INIT_REQ));
    EXPECT_EQ(Out(sim), (Frames{{BT_MSG_RES, {BT_INIT_REQ, RES_CAN_NOT_HANDLE_MSG}}}));
}

TEST(BtModuleSim, PairedTablesOldAndNewAnswerBySlot) {
    BtModuleConfig cfg = Config(false);
    cfg.paired = {kPhone, kOther};
    BtModuleSim sim(cfg);
    sim.command(Cmd(BT_PAIRED_DEVICE_NUM_REQ));
    EXPECT_EQ(Out(sim), (Frames{{BT_PAIRED_DEVICE_NUM_RES, {2}}}));
    // The old table counts its slots from 0, so slot 1 is the second phone, kOther. The new table
    // below counts from 1, and there slot 1 is kPhone.
    sim.command(Cmd(BT_PAIRED_DEVICE_ADDR_REQ, {1}));
    EXPECT_EQ(Out(sim),
              (Frames{{BT_PAIRED_DEVICE_ADDR_RES, {1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}}));
    // A slot beyond the table is still answered, with the slot number asked for and an all-zero
    // address, so the host gets a reply for every slot it tries.
    sim.command(Cmd(BT_PAIRED_DEVICE_ADDR_REQ, {5}));
    EXPECT_EQ(Out(sim), (Frames{{BT_PAIRED_DEVICE_ADDR_RES, {5, 0, 0, 0, 0, 0, 0}}}));
    sim.command(Cmd(BT_CONN_DEV_TBL_DEL_REQ, Addr(kPhone)));
    EXPECT_EQ(Out(sim), (Frames{{BT_MSG_RES, {BT_CONN_DEV_TBL_DEL_REQ, RES_OK}}}));
    EXPECT_EQ(sim.paired(), (std::vector<BtAddr>{kOther}));

    // The first module worked on its own copy of cfg, so its deletion left cfg.paired alone and
    // the new module starts with both phones again.
    cfg.new_firmware = true;
    // Changes only the number reported. The table still has two entries, and asking for an item
    // works as before.
    cfg.reported_count = 10;  // more than the link's 8 slots
    BtModuleSim fresh(cfg);
    fresh.command(Cmd(BT_CONN_DEV_TBL_GET_COUNT_REQ));
    EXPECT_EQ(Out(fresh), (Frames{{BT_CONN_DEV_TBL_GET_COUNT_IND, {10}}}));
    fresh.command(Cmd(BT_CONN_DEV_TBL_GET_ITEM_REQ, {1}));
    EXPECT_EQ(Out(fresh), (Frames{{BT_CONN_DEV_TBL_GET_ITEM_IND, Addr(kPhone, {1})},
                                  {BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT, {}}}));
    // Slot 2 is kOther, counted from 1. Deleting everything afterwards removes the kPhone that is
    // left.
    fresh.command(Cmd(BT_CONN_DEV_TBL_DEL_ITEM_REQ, {2}));
    EXPECT_EQ(Out(fresh), (Frames{{BT_MSG_RES, {BT_CONN_DEV_TBL_DEL_ITEM_REQ, RES_OK}}}));
    fresh.command(Cmd(BT_CONN_DEV_TBL_DEL_ALL_REQ));
    Out(fresh);
    EXPECT_TRUE(fresh.paired().empty());
}

TEST(BtModuleSim, PairingChecksThePinWithoutWritingItDown) {
    BtModuleSim sim(Config(true));
    sim.command(Cmd(BT_PAIRING_START_REQ));
    EXPECT_EQ(Out(sim), (Frames{{BT_STATE_IND, {bt_state_pairable}}}));
    sim.phone_requests_pairing(0);
    EXPECT_EQ(Ids(Out(sim)), (std::vector<int>{BT_PIN_CODE_IND}));
    // The phone expects 4711, so this answer fails. Nothing is added to the table, and the state
    // goes to 2 right after the result.
    sim.command(Cmd(BT_PIN_CODE_RES, {'0', '0', '0', '0'}));
    EXPECT_EQ(Out(sim), (Frames{{BT_PAIR_RSLT, {bt_pair_failed}}, {BT_STATE_IND, {2}}}));
    EXPECT_TRUE(sim.paired().empty());
    // A failed attempt does not block the next one: the phone can ask again without another
    // BT_PAIRING_START_REQ.
    sim.phone_requests_pairing(0);
    Out(sim);
    sim.command(Cmd(BT_PIN_CODE_RES, {'4', '7', '1', '1'}));
    EXPECT_EQ(Out(sim), (Frames{{BT_PAIR_RSLT, {bt_pair_success}}, {BT_STATE_IND, {2}}}));
    EXPECT_EQ(sim.paired(), (std::vector<BtAddr>{kPhone}));
    // The output is not drained before the timeout, so the PIN request appears in the same
    // comparison as the result and the state.
    sim.phone_requests_pairing(1);
    sim.pairing_times_out();
    EXPECT_EQ(
        Out(sim),
        (Frames{{BT_PIN_CODE_IND, {}}, {BT_PAIR_RSLT, {bt_pair_timeout}}, {BT_STATE_IND, {2}}}));
    for (const std::string& line : sim.command_log())
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
    // Entry 1 is the first PIN answer, the wrong one: the data is hidden whether or not the PIN
    // matches. Entry 0 shows that an ordinary command keeps its data, here an empty list.
    EXPECT_EQ(sim.command_log()[1], R"({"id":24,"name":"BT_PIN_CODE_RES","data":"hidden"})");
    EXPECT_EQ(sim.command_log()[0], R"({"id":22,"name":"BT_PAIRING_START_REQ","data":[]})");
}

TEST(BtModuleSim, ConnectionsGoPerProfileWithTheLongName) {
    BtModuleSim sim(Config(true));
    sim.command(Connect(bt_profile_all, kPhone));
    Frames out = Out(sim);
    // One request for all profiles gives a completion per profile. The name, the extra parameter
    // and the voice-call frame come between the first completion and the other two.
    EXPECT_EQ(Ids(out), (std::vector<int>{BT_CONNECT_CMLT, BT_RMT_NAME_RES, BT_RMT_NAME_RES_CMLT,
                                          BT_EXTRA_PARAM_IND, BT_VOICE_CALL, BT_CONNECT_CMLT,
                                          BT_CONNECT_CMLT}));
    EXPECT_EQ(out[0].second, Addr(kPhone, {bt_profile_hf}));
    // The first name frame starts with the six address bytes, which leaves 16 of its 22 for text;
    // the second holds text only. The name is 33 bytes, so it splits into 16 and 17 and has to be
    // joined before it is compared.
    std::string name(out[1].second.begin() + 6, out[1].second.end());
    name.append(out[2].second.begin(), out[2].second.end());
    EXPECT_EQ(name, kKoreanName);
    EXPECT_EQ(out[1].second.size(), 22u);
    EXPECT_EQ(out[6].second, Addr(kPhone, {bt_profile_pbap}));

    sim.command(Connect(bt_profile_pbap, kOther));  // no phone-book profile: no answer
    EXPECT_TRUE(Out(sim).empty());
    sim.command(Cmd(BT_DISCONNECT_REQ, {bt_profile_a2dp}));
    // The second byte is 0 when a disconnection was asked for. The refused connection at the end
    // of this test has 1 there.
    EXPECT_EQ(Out(sim), (Frames{{BT_DISCONNECT_IND, {bt_profile_a2dp, 0}}}));

    BtModuleConfig cfg = Config(true);
    cfg.silent_connect = true;
    BtModuleSim silent(cfg);
    silent.command(Connect(bt_profile_hf, kPhone));
    EXPECT_TRUE(Out(silent).empty());
    // Cleared so that the next module has the refusal as its only connection setting.
    cfg.silent_connect = false;
    cfg.refuse_connect = true;
    BtModuleSim refusing(cfg);
    refusing.command(Connect(bt_profile_hf, kPhone));
    EXPECT_EQ(Out(refusing), (Frames{{BT_DISCONNECT_IND, {bt_profile_hf, 1}}}));
}

TEST(BtModuleSim, CallsRingAnswerAndEnd) {
    BtModuleSim sim(Config(true));
    sim.command(Cmd(BT_CALL_REQ, {1, '1', '2'}));  // not connected: nothing happens
    EXPECT_TRUE(Out(sim).empty());
    sim.command(Connect(bt_profile_hf, kPhone));
    Out(sim);
    // The ringing state is sent twice before the caller's number, so a host must accept the repeat
    // without taking it for a second call.
    sim.incoming_call("0101234567");
    EXPECT_EQ(Out(sim),
              (Frames{{BT_CALL_STATE_IND, {1}},
                      {BT_CALL_STATE_IND, {1}},
                      {BT_CALLER_ID_IND, {'0', '1', '0', '1', '2', '3', '4', '5', '6', '7'}}}));
    // A ringing phone rings on: its state again every three seconds, until it is answered.
    sim.tick(1000);
    // The first tick only starts the ring clock, at 1000. 3999 is 2999 ms later and gives nothing;
    // 4000 completes the 3000 ms and rings, and 7000 rings again.
    sim.tick(3999);
    EXPECT_TRUE(Out(sim).empty());
    sim.tick(4000);
    sim.tick(7000);
    EXPECT_EQ(Out(sim), (Frames{{BT_CALL_STATE_IND, {1}}, {BT_CALL_STATE_IND, {1}}}));
    sim.command(Cmd(BT_ACCEPT_CALL_REQ));
    EXPECT_EQ(Out(sim), (Frames{{BT_CALL_STATE_IND, {3}}, {BT_STATE_IND, {6}}}));
    // Far more than one ring interval has passed, but the answered call no longer repeats its
    // state.
    sim.tick(20000);
    EXPECT_TRUE(Out(sim).empty());
    sim.command(Cmd(BT_CALL_CONDITION_REQ));
    EXPECT_EQ(Out(sim), (Frames{{BT_EXTRA_PARAM_IND, {1, 4, 5}}}));
    // These three settings produce no frames, so the recorded command data is the one place to see
    // that they arrived.
    sim.command(Cmd(BT_VOL_SET_REQ, {1, 7}));
    sim.command(Cmd(BT_DTMF_REQ, {'5'}));
    sim.command(Cmd(BT_MIC_MUTE_REQ, {0}));
    EXPECT_EQ(sim.last_command(BT_VOL_SET_REQ), (std::vector<uint8_t>{1, 7}));
    EXPECT_EQ(sim.last_command(BT_DTMF_REQ), (std::vector<uint8_t>{'5'}));
    EXPECT_EQ(sim.last_command(BT_MIC_MUTE_REQ), (std::vector<uint8_t>{0}));
    EXPECT_TRUE(Out(sim).empty());
    sim.command(Cmd(BT_HANGUP_REQ));
    EXPECT_EQ(Out(sim), (Frames{{BT_CALL_STATE_IND, {0}}, {BT_STATE_IND, {2}}}));
    // The first byte chooses the kind of call: 0 redials, 1 is followed by the digits. The
    // incoming 0101234567 does not count as dialled, so the call starts without a
    // BT_CALLER_ID_IND.
    sim.command(Cmd(BT_CALL_REQ, {0}));  // a redial with no number dialled yet
    EXPECT_EQ(Out(sim), (Frames{{BT_CALL_STATE_IND, {2}}}));
    sim.command(Cmd(BT_HANGUP_REQ));
    sim.command(Cmd(BT_CALL_REQ, {1, '1', '2'}));
    sim.command(Cmd(BT_HANGUP_REQ));
    Out(sim);
    // A redial says which number the phone calls again.
    sim.command(Cmd(BT_CALL_REQ, {0}));
    EXPECT_EQ(Out(sim), (Frames{{BT_CALL_STATE_IND, {2}}, {BT_CALLER_ID_IND, {'1', '2'}}}));
    sim.command(Cmd(BT_HANGUP_REQ));
    Out(sim);

    // The second byte decides: with 0 the module stays silent, with 1 it reports streaming and a
    // playback status.
    sim.command(Cmd(BT_AVRCP_KEY_REQ, {0, 0}));
    EXPECT_TRUE(Out(sim).empty());
    sim.command(Cmd(BT_AVRCP_KEY_REQ, {0, 1}));
    EXPECT_EQ(Out(sim), (Frames{{AV_STATE_IND, {bt_av_streaming}},
                                {BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, {0}}}));
}

TEST(BtModuleSim, ADownloadOfOurVCardsStoresEachNameAsWritten) {
    const bookfixtures::Book fixture = bookfixtures::our_book();
    const std::string& vcf = fixture.vcf;
    BtModuleConfig cfg = Config(true);
    cfg.phones[0].books[0] = vcf;
    BtModuleSim sim(cfg);
    sim.command(Connect(bt_profile_all, kPhone));
    Out(sim);
    // The third byte picks the list, 0 for the contacts, numbered like the phone's books.
    sim.command(Cmd(BT_PB_DL_START, {1, 0, 0, 0, 0, 0, 0, 0}));
    // The start says how many entries come, most significant byte first.
    const size_t n = BtModuleSim::book_frames(vcf).size();
    // The count is split over two bytes: 300 entries would be sent as 0x01, 0x2C.
    EXPECT_EQ(Out(sim), (Frames{{PB_STATE_IND, {1, uint8_t(n >> 8), uint8_t(n & 0xFF)}}}));

    CreateDirectoryW(u"\\Temp", nullptr);
    CPhoneBook book;
    // The fixture has one name as raw CP949 bytes with no charset given, and that name can be read
    // only with this code page.
    book.m_codePage = 949;
    std::copy(kPhone.begin(), kPhone.end(), book.m_device.addr);
    // The address text is part of the list path, so the stored records are read back below with
    // the same text.
    book.m_addrText = PB_AddrText(book.m_device.addr);
    ASSERT_TRUE(book.PB_CreateTempFile());
    int pieces = 0, second = 0;
    // One entry per round, so the host side handles each entry's frames before the next is
    // produced. The switch passes each frame to the CPhoneBook method for its id.
    while (sim.pump_download(1)) {
        for (const T_BT_MSG& f : sim.take_output()) {
            switch (f.id) {
                case BT_PB_IND_START:
                    book.PB_IndStart(0);
                    break;
                case BT_PB_NAME_IND:
                    // No name frame may exceed the link's 22 data bytes, so a long name has to
                    // arrive in several pieces.
                    EXPECT_LE(f.len, 22);
                    ++pieces;
                    if (f.data[0] >= 2) ++second;
                    book.PB_IndName(f);
                    break;
                case BT_PB_NUMBER_IND:
                    book.PB_IndNumber(f);
                    break;
                case BT_PB_IND_END:
                    book.PB_IndEnd(0);
                    break;
                case PB_STATE_IND:
                    EXPECT_EQ(f.data[0], 0);
                    break;
            }
        }
    }
    // Shows that the fixture did exercise split names; without this, the name comparison could
    // pass on names that fit one frame.
    EXPECT_GT(second, 0);
    EXPECT_GT(pieces, 5);
    // Five cards went out, and the one without a number is not stored.
    EXPECT_EQ(book.m_count, 4u);
    std::vector<std::string> names;
    for (auto& r : PB_ReadAllRecords(PB_ListPath(PB_LIST_CONTACTS, false, book.m_addrText)))
        names.push_back(ce::to_utf8(r.name));
    EXPECT_EQ(names, fixture.names);

    sim.command(Cmd(BT_PB_DL_START, {1, 0, 0, 0, 0, 0, 0, 0}));
    // Stops the download after one entry, with others still waiting. The stop has to drop them and
    // still finish with the idle state, or the host would go on waiting for the end.
    sim.pump_download(1);
    sim.command(Cmd(BT_PB_DL_STOP));
    Frames out = Out(sim);
    EXPECT_EQ(out.back(), (Frames::value_type{PB_STATE_IND, {0}}));
    EXPECT_FALSE(sim.downloading());
}

// A list as the module sends it: each entry's raw name line ("" without one) and numbers.
struct Entry {
    std::string name;
    std::string number;
    bool operator==(const Entry&) const = default;
};
// Fetches one list and rebuilds its entries. Old output is dropped first so that its frames are
// not taken for this list's. BT_PB_IND_START opens an entry, and later name and number pieces are
// appended to it.
std::vector<Entry> Download(BtModuleSim& sim, uint8_t kind) {
    Out(sim);
    sim.command(Cmd(BT_PB_DL_START, {1, 0, kind, 0, 0, 0, 0, 0}));
    std::vector<Entry> entries;
    while (sim.pump_download(1)) {
        for (const T_BT_MSG& f : sim.take_output()) {
            if (f.id == BT_PB_IND_START) entries.emplace_back();
            // Skips the state frame that precedes the first entry. The length check also protects
            // the next line, which leaves out the first data byte and would otherwise get an end
            // before its start.
            if (entries.empty() || f.len < 1) continue;
            const std::string text(f.data + 1, f.data + f.len);
            if (f.id == BT_PB_NAME_IND) entries.back().name += text;
            if (f.id == BT_PB_NUMBER_IND) entries.back().number += text;
        }
    }
    return entries;
}

// The phone keeps its own call history, which the unit downloads as the three call lists:
// a dialled number and its redial under outgoing, an answered call under received, a call
// that rang out under missed; a number in the phone's contacts carries its name.
TEST(BtModuleSim, CallsLandInThePhonesCallListsNewestFirst) {
    BtModuleConfig cfg = Config(true);
    // The number matches the first incoming call below, which is how that call gets a name in the
    // received list.
    cfg.phones[0].books[0] = "BEGIN:VCARD\r\nFN:Anna Berg\r\nTEL;HOME:0299998888\r\nEND:VCARD\r\n";
    BtModuleSim sim(cfg);
    sim.command(Connect(bt_profile_all, kPhone));
    sim.command(Cmd(BT_CALL_REQ, {1, '1', '2', '3'}));
    sim.command(Cmd(BT_HANGUP_REQ));
    sim.command(Cmd(BT_CALL_REQ, {0}));  // redial
    sim.remote_answers();
    sim.remote_hangs_up();
    sim.incoming_call("0299998888");
    sim.command(Cmd(BT_ACCEPT_CALL_REQ));
    sim.remote_hangs_up();
    sim.incoming_call("555");
    sim.remote_hangs_up();
    // A repeated number is not merged: the dialled call and its redial are two entries, although
    // the first was hung up unanswered.
    EXPECT_EQ(Download(sim, 2), (std::vector<Entry>{{"", "123"}, {"", "123"}}));
    // The call was accepted before it ended, which puts it under received. The call from 555 ended
    // while still ringing and goes under missed.
    EXPECT_EQ(Download(sim, 1), (std::vector<Entry>{{"FN:Anna Berg", "0299998888"}}));
    EXPECT_EQ(Download(sim, 3), (std::vector<Entry>{{"", "555"}}));
    EXPECT_EQ(Download(sim, 0).size(), 1u);  // the contacts stay as they were
}

// The module remembers its paired table and the phone connected last; after a new start
// the first automatic-reconnection switch, when on, brings that phone back, and only then.
TEST(BtModuleSim, TheMemoryKeepsThePairedTableAndReconnectsTheLastPhone) {
    const std::filesystem::path memory = ce::runtime::root_dir() / "bt-memory";
    BtModuleConfig cfg = Config(true);
    cfg.memory = memory;
    // Matters only for the first start. Later modules use the same cfg but find kPhone in the
    // table too, so the stored table wins over this one.
    cfg.paired = {kOther};
    {
        BtModuleSim sim(cfg);
        sim.reset();
        sim.command(Cmd(BT_AUTO_CONNECT_REQ, {0xFF, 1}));  // no phone connected before
        EXPECT_EQ(Ids(Out(sim)), (std::vector<int>{BT_UART_IND}));
        sim.phone_requests_pairing(0);
        sim.command(Cmd(BT_PIN_CODE_RES, {'4', '7', '1', '1'}));
        sim.command(Connect(bt_profile_hf, kPhone));
        // Disconnecting does not clear the phone connected last; the reconnections below depend on
        // that.
        sim.command(Cmd(BT_DISCONNECT_REQ, {bt_profile_all}));  // the unit goes to sleep
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> autoConnect;
        bool reconnects;
    };
    // A switch without a second byte counts as on. The cases share one memory file, so each must
    // leave kPhone remembered for the next.
    for (const Case& c :
         {Case{"on, newer firmware", {0xFF, 1}, true}, Case{"on, older firmware", {0xFF}, true},
          Case{"off", {0xFF, 0}, false}}) {
        SCOPED_TRACE(c.what);
        BtModuleSim sim(cfg);
        EXPECT_EQ(sim.paired(), (std::vector<BtAddr>{kOther, kPhone}));
        EXPECT_EQ(sim.last_connected(), kPhone);
        sim.reset();
        Out(sim);
        sim.command(Cmd(BT_AUTO_CONNECT_REQ, c.autoConnect));
        const Frames out = Out(sim);
        if (c.reconnects) {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out[0], (Frames::value_type{BT_CONNECT_CMLT, Addr(kPhone, {bt_profile_hf})}));
        } else {
            EXPECT_TRUE(out.empty());
        }
        // The switch again, after a disconnection: the module does not call a second time.
        sim.command(Cmd(BT_DISCONNECT_REQ, {bt_profile_all}));
        Out(sim);
        // The first switch since the reset has used up the one chance, even when it was off: in
        // the third case this later on brings nobody back either.
        sim.command(Cmd(BT_AUTO_CONNECT_REQ, {0xFF, 1}));
        EXPECT_TRUE(Out(sim).empty());
    }
    // A deleted phone is forgotten, and not called back.
    {
        // Slot 2 is kPhone. This module ends before the next one starts, so the deletion can reach
        // that one only through the memory file.
        BtModuleSim sim(cfg);
        sim.command(Cmd(BT_CONN_DEV_TBL_DEL_ITEM_REQ, {2}));
    }
    BtModuleSim sim(cfg);
    EXPECT_EQ(sim.paired(), (std::vector<BtAddr>{kOther}));
    // Deleting the phone also clears it as the one connected last; otherwise the switch below
    // would call a phone no longer in the table.
    EXPECT_EQ(sim.last_connected(), std::nullopt);
    sim.reset();
    Out(sim);
    sim.command(Cmd(BT_AUTO_CONNECT_REQ, {0xFF, 1}));
    EXPECT_TRUE(Out(sim).empty());
}

// A phone paired from its own menu connects at once, before the module reports the
// pairing, and takes the line from the phone on it; one the unit asked to pair does not.
TEST(BtModuleSim, APhonePairedFromItsMenuConnectsBeforeTheResult) {
    BtModuleConfig cfg = Config(true);
    cfg.phones[0].connects_after_pairing = true;
    cfg.phones[1].connects_after_pairing = true;
    cfg.phones[1].pin = "4711";
    cfg.paired = {kPhone};
    BtModuleSim sim(cfg);
    sim.command(Connect(bt_profile_all, kPhone));
    Out(sim);
    sim.phone_requests_pairing(1);
    sim.command(Cmd(BT_PIN_CODE_RES, {'4', '7', '1', '1'}));
    const Frames out = Out(sim);
    // Guards the fixed positions read below. Position 0 is the PIN request, 1 to 3 are kPhone's
    // three profiles going down, and 4 is kOther's first connection.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(std::vector<Frames::value_type>(out.begin() + 1, out.begin() + 4),
              (std::vector<Frames::value_type>{{BT_DISCONNECT_IND, {bt_profile_hf, 0}},
                                               {BT_DISCONNECT_IND, {bt_profile_a2dp, 0}},
                                               {BT_DISCONNECT_IND, {bt_profile_pbap, 0}}}));
    EXPECT_EQ(out[4], (Frames::value_type{BT_CONNECT_CMLT, Addr(kOther, {bt_profile_hf})}));
    EXPECT_EQ(Ids(Frames(out.end() - 2, out.end())),
              (std::vector<int>{BT_PAIR_RSLT, BT_STATE_IND}));
    EXPECT_EQ(out[out.size() - 2].second, (std::vector<uint8_t>{bt_pair_success}));
    EXPECT_EQ(sim.connected(), kOther);
    EXPECT_EQ(sim.paired(), (std::vector<BtAddr>{kPhone, kOther}));

    sim.command(Cmd(BT_DISCONNECT_REQ, {bt_profile_all}));
    // Slot 1 is kPhone, removed so that the next pairing starts from an unpaired phone.
    sim.command(Cmd(BT_CONN_DEV_TBL_DEL_ITEM_REQ, {1}));
    Out(sim);
    // Here the host asks. kPhone also has connects_after_pairing set, yet no BT_CONNECT_CMLT
    // follows, so who started the pairing decides.
    sim.command(Cmd(BT_PAIR_REQ, Addr(kPhone)));
    sim.command(Cmd(BT_PIN_CODE_RES, {'4', '7', '1', '1'}));
    EXPECT_EQ(Ids(Out(sim)), (std::vector<int>{BT_PIN_CODE_IND, BT_PAIR_RSLT, BT_STATE_IND}));
    EXPECT_EQ(sim.connected(), std::nullopt);
}

TEST(BtModuleSim, LineFaultsCostTheLinkNoGoodFrame) {
    std::vector<T_BT_MSG> good;
    // Each frame carries its own number, and 200 of them fit in one byte without repeating, so a
    // lost, doubled or reordered frame can be identified.
    for (int i = 0; i < 200; ++i) good.push_back(Cmd(BT_PB_IND_END, {uint8_t(i)}));
    for (BtWireFault fault : {BtWireFault::None, BtWireFault::StrayByte, BtWireFault::LenAbove22,
                              BtWireFault::BadIds}) {
        std::vector<uint8_t> bytes = BtModuleSim::wire(good, fault);
        // A fresh reader for each fault, so bytes left from one case cannot affect the next.
        BtFrameReader reader;
        std::vector<int> seen;
        // Trickled: one byte at a time.
        for (uint8_t b : bytes)
            reader.Feed(std::span(&b, 1), [&](const T_BT_MSG& f) {
                // Only ids the link handles are counted, so a frame with one of the bad ids does
                // not count even if the reader delivers it.
                if (BT_IndicationKind(f.id) == IndicationKind::Handled) seen.push_back(f.data[0]);
            });
        ASSERT_EQ(seen.size(), 200u) << int(fault);
        for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    }
}

// The bad line: nothing at rate 0; at a rate, about that share of the bytes meets one of
// the three faults, each kind about a third; the same seed gives the same line.
TEST(BtLineFaults, ARateOfFaultsSeededLosesDoublesAndChangesBytes) {
    std::vector<uint8_t> bytes(200000);
    // Neighbouring bytes always differ, by 7 modulo 256, so a lost or doubled byte changes the
    // sequence.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    BtLineFaults clean;
    EXPECT_EQ(clean.pass(bytes), bytes);
    EXPECT_EQ(clean.counts().lost + clean.counts().doubled + clean.counts().changed, 0u);
    for (double rate : {0.002, 0.01}) {
        // Two lines share seed 36 and must agree byte for byte; seed 37 must give another result
        // at the same rate.
        BtLineFaults line(rate, 36), again(rate, 36), other(rate, 37);
        const std::vector<uint8_t> out = line.pass(bytes);
        EXPECT_EQ(again.pass(bytes), out);
        EXPECT_NE(other.pass(bytes), out);
        const BtLineFaultCounts& c = line.counts();
        EXPECT_EQ(c.passed, bytes.size());
        // A lost byte shortens the output by one, a doubled one lengthens it by one, and a changed
        // one leaves the length alone. The passed count covers all the input, lost bytes included.
        EXPECT_EQ(out.size(), bytes.size() - c.lost + c.doubled);
        const double faults = double(c.lost + c.doubled + c.changed);
        // For 200000 bytes, rate 0.002 means about 400 faults, accepted from 320 to 480, and 0.01
        // means about 2000, from 1600 to 2400. The fixed seeds keep the outcome the same on each
        // run.
        EXPECT_NEAR(faults / double(bytes.size()), rate, rate * 0.2) << rate;
        for (size_t n : {c.lost, c.doubled, c.changed})
            EXPECT_NEAR(double(n) / faults, 1.0 / 3, 0.08);
    }
}

}  // namespace
