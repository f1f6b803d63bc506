// What the link does with each indication of the module.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "BtLink.h"
#include "BtLinkInternal.h"
#include "system/BtLog.h"
#include "PbVCard.h"
#include "ce/clock.h"
#include "ce/codepage.h"
#include "ce/message.h"
#include "ce/text.h"

using namespace btlink;

namespace {

// Milliseconds as a 32-bit count that wraps to 0. Ages are taken as unsigned differences, which
// hold across the wrap: from 0xFFFFFFF0 to 0x00000010 is 0x20, or 32 ms. BT_Watch subtracts these
// values from the time its caller hands in, so that time must come from the same clock.
DWORD Now() {
    return GetTickCount();
}

// The download the watch looks after. The receive thread's phone-book frames and the
// watch's giving up hold its lock, so neither sees the other's half.
struct DownloadWatch {
    std::mutex lock;
    // Set by the start command (WatchCommand) or by the phone's own start report, cleared by the
    // end report or by giving up. BT_Watch acts on the download only while this is set.
    bool armed = false;
    bool draining = false;  // given up: the frames still on their way are dropped
    DWORD last = 0;         // the last progress
    // The download judged whole at its end (the frames carry no checksum of their own).
    std::optional<DWORD> announced;  // the entries the phone said it sends
    // Kept so that the difference at the end counts only the damage done during this download, not
    // what the line suffered before it.
    size_t damageAtStart = 0;        // LineDamage() when it started
};
// Hands out the one shared instance, made at first use. It takes no lock itself: a caller holds
// the watch's lock before it touches the other fields.
DownloadWatch& Download() {
    static DownloadWatch watch;
    return watch;
}
// Renewed by each incoming-call report, and by a caller number that comes while the call still
// rings. BT_Watch ends the call once this is BT_RING_SILENCE_MS old.
std::atomic<DWORD> g_lastRing{0};  // the ringing call's last report

// A pairing the link takes part in (it answered the module's PIN request) may bring a phone
// that the paired list does not hold yet: its connections are taken until the pairing's
// result, and after a success until the list, asked again then, has come.
enum class Pairing { None, Open, Listing };
std::atomic<Pairing> g_pairing{Pairing::None};
std::atomic<DWORD> g_pairingSince{0};
// Counted from the PIN request and not renewed by the result, so it also bounds the wait for the
// list: a PIN asked for at 10000 closes the pairing at the first BT_Watch from 70000 on, even if
// the success came at 65000.
inline constexpr DWORD kPairingMs = 60000;  // a pairing whose result the line swallowed

// The two firmwares keep the list behind different commands. The answer comes back to
// OnPairedCount by way of BT_Dispatch, which tells it by newTable which of the two walks through
// the entries to begin.
void AskPairedList() {
    BT_SendMsg(g_newFirmware ? BT_CONN_DEV_TBL_GET_COUNT_REQ : BT_PAIRED_DEVICE_NUM_REQ, 0,
               nullptr);
}

// BT_Dispatch sends these ids to OnPhoneBook, past its own switch, so that they are handled under
// the watch's lock. An id added here needs its case in OnPhoneBook as well, or it counts as
// progress and does nothing else.
bool IsPhoneBookFrame(BYTE id) {
    switch (id) {
        case PB_STATE_IND:
        case BT_PB_IND_START:
        case BT_PB_NAME_IND:
        case BT_PB_NUMBER_IND:
        case BT_PB_IND_END:
        case BT_PB_TIME_IND:
            return true;
        default:
            return false;
    }
}

// The call's display ends as the module's state 0 ends it, whatever the hands-free flag.
void EndCall(const char* why) {
    call_info.state = bt_call_none;
    BtLog("[BT STD]  %s::bt_call_none\n", why);
    SendCallState(BT_CALL_STATE_IND, bt_call_none);
}

// The blank record is also the sign that no phone is current: PrepareContactFile looks at its
// address and makes no file.
void ForgetDevice() {
    std::lock_guard guard(DeviceLock());
    paired_list.device = T_BT_DEVICE_INFO{};
}

// One mapping serves both setting and clearing, since the flag comes back by reference. A profile
// without a flag, bt_profile_none among them, gets a spare one that is zeroed at each such call,
// so OnConnect can write 1 to it without marking a real profile as connected.
std::atomic<BYTE>& ProfileFlag(BYTE profile) {
    static std::atomic<BYTE> none = 0;
    switch (profile) {
        case bt_profile_hf:
            return setup_info.hf;
        case bt_profile_hs:
            return setup_info.hs;
        case bt_profile_a2dp:
            return setup_info.a2dp;
        case bt_profile_pbap:
            return setup_info.pbap;
        case bt_profile_opp:
            return setup_info.opp;
        case bt_profile_6:
            return setup_info.profile6;
        default:
            none = 0;
            return none;
    }
}

bool AnyProfile() {
    return setup_info.hf || setup_info.hs || setup_info.a2dp || setup_info.pbap || setup_info.opp ||
           setup_info.profile6;
}

// Only bytes 1 to 4 decide: 0A 00 00 00 00 20 counts as an empty slot, 00 11 22 AA BB CC as an
// address.
bool AddrSet(const BYTE* a) {
    return a[1] || a[2] || a[3] || a[4];
}

// The paired list as it last came whole: a refresh under way empties the link's table first.
BYTE g_listed[BT_PAIRED_MAX][6] = {};

// Looks in the live table and in the last whole one, because OnPairedCount blanks the live table
// at the start of a refresh and a paired phone may connect before it is filled again. Blank slots
// are skipped first, otherwise a frame with an all-zero address would match one of them and pass
// as paired.
bool IsPaired(const BYTE* a) {
    for (const auto* table : {paired_list.addr, g_listed})
        for (size_t i = 0; i < BT_PAIRED_MAX; ++i)
            if (AddrSet(table[i]) && std::memcmp(table[i], a, 6) == 0) return true;
    return false;
}

// The contact file of the current device: made when missing, its header checked. A name
// that comes when no phone is the current device (its connection report was lost) makes none.
void PrepareContactFile() {
    if (!AddrSet(paired_list.device.addr)) {
        BtLog("[BT STD]  a remote name without a connected phone: no contact file\n");
        return;
    }
    CPhoneBook& pb = phone_book;
    pb.m_device = paired_list.device;
    // The kind is switched to contacts just for the path call and then put back, so a remote name
    // that arrives while another list is chosen does not change that choice.
    BYTE kind = pb.m_listKind;
    pb.m_listKind = PB_LIST_CONTACTS;
    pb.PB_GetFilePath(1);
    pb.m_listKind = kind;
    if (!pb.PB_CheckFile()) pb.PB_CreateFile();
    pb.CheckHeader();
}

// Turns the collected UTF-8 bytes into the device's name. A UTF-8 character has at most four
// bytes, so a cut one leaves one to three behind and three tries are enough: "Jos" followed by a
// lone C3 is not valid, and one byte less gives "Jos". The copy has no bound but maxUnits, which
// must therefore leave room for the terminator in device.name.
void RemoteNameToDevice(size_t maxUnits) {
    std::string_view bytes(reinterpret_cast<const char*>(paired_list.rmt_name),
                           paired_list.rmt_name_len);
    // A name cut at the buffer's end loses its last character whole, not into U+FFFD.
    for (size_t cut = 1; cut <= 3 && !PB_IsUtf8(bytes) && bytes.size() >= cut; ++cut)
        if (PB_IsUtf8(bytes.substr(0, bytes.size() - cut)))
            bytes = bytes.substr(0, bytes.size() - cut);
    // Bytes that cannot be converted give an empty name, so the device's old name is blanked and
    // not kept.
    std::u16string name = ce::widen(bytes, CP_UTF8).value_or(u"");
    name.resize(std::min(name.size(), maxUnits));
    std::lock_guard guard(DeviceLock());
    std::fill(std::begin(paired_list.device.name), std::end(paired_list.device.name), u'\0');
    std::copy(name.begin(), name.end(), paired_list.device.name);
}

// The module's answer to a command: byte 0 is the command, byte 1 the result. A frame without the
// second byte reads as 0xFF and not as 0.
void OnResult(const T_BT_MSG& f) {
    BYTE command = f.len > 0 ? f.data[0] : 0;
    BYTE result = f.len > 1 ? f.data[1] : 0xFF;
    // The result's text becomes part of the format string, so it must hold no percent sign of its
    // own; the two values below belong to the two fields written here.
    std::string line = "[BT STD]  BT_MSG_RES::[%02X][%02d]";
    line += BT_ResultText(result);
    BtLog(line.c_str(), command, result);
    // Asking for the initialisation again runs the whole opening exchange once more, from
    // BT_INIT_RES on to the paired list.
    if (result == RES_CAN_NOT_HANDLE_MSG) {
        BT_SendMsg(BT_INIT_REQ, 0, nullptr);
    } else if (result == RES_OK) {
        if (command == BT_CVC_PARAM_REQ) {
            std::this_thread::yield();
            BT_SetMicCvc();
        } else if (g_newFirmware && command == BT_CONN_DEV_TBL_DEL_ITEM_REQ) {
            // The link's table is not edited when a deletion is confirmed. It is fetched anew, and
            // OnPairedCount clears all slots before the remaining phones come in.
            BT_SendMsg(BT_CONN_DEV_TBL_GET_COUNT_REQ, 0, nullptr);
        } else if (!g_newFirmware && command == BT_CONN_DEV_TBL_DEL_REQ) {
            BT_SendMsg(BT_PAIRED_DEVICE_NUM_REQ, 0, nullptr);
        }
    }
}

void OnConnect(const T_BT_MSG& f) {
    // Six bytes of address and one of profile are the least this frame can hold; the code below
    // reads them without further checks.
    if (f.len < 7) {
        BtLog("[BT STD]  BT_CONNECT_CMLT too short[%d]\n", f.len);
        return;
    }
    // The frames carry no checksum: an address the line damaged would become the current
    // device, and its files the phone book shown. Only a paired phone, or one pairing now,
    // connects; a refusal asks for the list again, should it be the list that is behind.
    if (!IsPaired(f.data) && g_pairing == Pairing::None) {
        BtLog("[BT STD]  BT_CONNECT_CMLT[%02X%02X%02X%02X%02X%02X] refused: not a paired phone\n",
              f.data[0], f.data[1], f.data[2], f.data[3], f.data[4], f.data[5]);
        AskPairedList();
        return;
    }
    {
        std::lock_guard guard(DeviceLock());
        // Only the address changes here. The name in the record stays as it was until a remote
        // name arrives and RemoteNameToDevice replaces it.
        std::memcpy(paired_list.device.addr, f.data, 6);
    }
    BYTE p = f.data[6];
    BtLog("\n[BT STD]  BT_CONNECT_CMLT[%02X%02X%02X%02X%02X%02X]::", f.data[0], f.data[1],
          f.data[2], f.data[3], f.data[4], f.data[5]);
    // A number beyond the last known profile sets no flag, makes no file and sends no report.
    if (p > bt_profile_6) return;
    if (p == bt_profile_none) BtLog("bt_profile_none\n\n");
    if (p == bt_profile_hf) phone_book.m_listKind = PB_LIST_CONTACTS;
    ProfileFlag(p) = 1;
    // Each step feeds the next: the address text comes from the device just copied, and the path
    // from that text. The false asks for the download's temporary file, not for the stored list in
    // flash.
    if (p == bt_profile_pbap || p == bt_profile_opp) {
        CPhoneBook& pb = phone_book;
        pb.m_device = paired_list.device;
        pb.m_addrText = PB_AddrText(pb.m_device.addr);
        pb.m_path[PB_LIST_CONTACTS] = PB_ListPath(PB_LIST_CONTACTS, false, pb.m_addrText);
        if (p == bt_profile_pbap) {
            pb.PB_CreateFile();
            pb.PB_CheckFile();
        } else {
            pb.PB_CreateFile();
            pb.CheckHeader();
        }
    }
    // The report goes once the phone book's files are named: whoever hears it may use them.
    Post(BT_CONNECT_CMLT, p);
}

void OnDisconnect(const T_BT_MSG& f) {
    BYTE p = f.len > 0 ? f.data[0] : 0;
    BYTE reason = f.len > 1 ? f.data[1] : 0;
    // A call cannot outlive its audio profile: its display ends as it does for state 0.
    if ((p == bt_profile_hf || p == bt_profile_hs) && call_info.state != bt_call_none)
        EndCall("BT_DISCONNECT_IND during a call");
    switch (p) {
        case bt_profile_none:
            BT_GetDevName();
            break;
        case bt_profile_hf:
            // Losing hands-free also drops the current device, whereas the headset, audio and
            // phone-book profiles below lose only their own flag.
            setup_info.hf = 0;
            ForgetDevice();
            break;
        case bt_profile_hs:
        case bt_profile_a2dp:
        case bt_profile_pbap:
            ProfileFlag(p) = 0;
            break;
        case bt_profile_opp:
            setup_info.opp = 0;
            if (!setup_info.hf) Post(BT_DISCONNECT_IND, bt_profile_opp);
            // The record is copied before ForgetDevice blanks it, so that PB_CopyToNand runs with
            // the phone the entries belong to. While hands-free is still up the phone stays
            // current, and only this profile's flag goes.
            phone_book.m_device = paired_list.device;
            phone_book.PB_CopyToNand();
            if (!setup_info.hf) ForgetDevice();
            break;
        default:
            if (p == bt_profile_6) setup_info.profile6 = 0;
            BtLog("\n[BT STD]  BT_DISCONNECT_IND::undefined[%d]\n", reason);
            break;
    }
    LPARAM v = p;
    // Reason 1 travels in the high word: profile 4 goes out as 0xFFFF0004, with any other reason
    // as plain 4. A receiver must take the profile from the low word.
    if (reason == 1) v = static_cast<LPARAM>(static_cast<DWORD>(p) | 0xFFFF0000u);
    Post(BT_DISCONNECT_IND, v);
}

void OnCallState(const T_BT_MSG& f) {
    BYTE state = f.len > 0 ? f.data[0] : 0;
    // The time is renewed before the state is stored. BT_Watch reads the state first and the age
    // after it, so a new ringing call is not measured against the time of an earlier one.
    if (state == bt_call_incoming_call) g_lastRing = Now();
    call_info.state = state;
    static const char* const kNames[] = {"bt_call_none", "bt_call_incoming_call",
                                         "bt_call_outgoing_call", "bt_call_active"};
    // The check also keeps the index inside kNames. A state above 3 is stored but neither logged
    // nor reported.
    if (state >= 1 && state <= 3) {
        BtLog("[BT STD]  BT_CALL_STATE_IND::%s\n", kNames[state]);
        SendCallState(BT_CALL_STATE_IND, state);
    } else if (state == 0) {
        BtLog("[BT STD]  BT_CALL_STATE_IND::bt_call_none\n");
        // Without hands-free the state is cleared silently. EndCall is the way that reports the
        // end regardless of that flag.
        if (setup_info.hf) SendCallState(BT_CALL_STATE_IND, 0);
    }
}

void OnCallerId(const T_BT_MSG& f) {
    // A caller number that comes after the call was answered must not count as ringing, hence the
    // check of the state.
    if (call_info.state == bt_call_incoming_call) g_lastRing = Now();
    // Blanked before the new number is written, because an empty first character is what marks a
    // hidden caller below, and a name left from the last call would otherwise be shown with this
    // number.
    std::fill(std::begin(call_info.caller_num), std::end(call_info.caller_num), u'\0');
    std::fill(std::begin(call_info.caller_name), std::end(call_info.caller_name), u'\0');
    Widen(call_info.caller_num, 20, FrameData(f));
    if (call_info.caller_num[0] == 0) {
        std::u16string hidden = u"Hide Caller ID";
        std::copy(hidden.begin(), hidden.end(), call_info.caller_name);
    } else {
        phone_book.m_device = paired_list.device;
        // The search gets the number as the module sent it. PB_FormatNumber rewrites it for
        // display, so it has to come afterwards; it is applied only with code page 949, the Korean
        // one.
        phone_book.PB_CheckID(call_info.caller_num, call_info.caller_name, 23);
        if (g_codePage == 949) PB_FormatNumber(call_info.caller_num);
    }
    SendCallState(BT_CALLER_ID_IND, 0);
    BtLog("[BT STD]  BT_CALLER_ID_IND->[ %s ]\n", Narrow(call_info.caller_num, 20).c_str());
}

void OnPairedCount(BYTE count, bool newTable) {
    for (size_t i = 0; i < BT_PAIRED_MAX; ++i) {  // every slot: none is left from before
        std::fill(std::begin(paired_list.name[i]), std::end(paired_list.name[i]), u'\0');
        std::memset(paired_list.addr[i], 0, 6);
    }
    // Kept as the module states it, even above BT_PAIRED_MAX. The functions that fill the table
    // bound their own writes, and OnPairedAddr needs the true figure to notice that the table
    // cannot hold them all.
    paired_list.count = count;
    paired_list.received = 0;
    if (count == 0) {
        BT_GetDevName();
        return;
    }
    // The new table numbers its items from 1, the old one its slots from 0. Only the first entry
    // is asked for here; each answer leads to the next request.
    if (newTable) {
        paired_list.item_index = 1;
        BYTE index = 1;
        BT_SendMsg(BT_CONN_DEV_TBL_GET_ITEM_REQ, 1, &index);
    } else {
        paired_list.request_index = 0;
        BYTE index = 0;
        BT_SendMsg(BT_PAIRED_DEVICE_ADDR_REQ, 1, &index);
    }
}

// Walks the old firmware's slots 0 to 7, one request per answer, and packs the addresses found
// without gaps. With a count of 2 and phones in slots 0 and 3, the answer for slot 3 calls
// BT_GetDevName; the walk still goes on to slot 7, where received equals count and nothing is
// called twice. With a count of 3 and only two addresses, the call is made at slot 7 instead.
void OnPairedAddr(const T_BT_MSG& f) {
    if (f.len < 7) return;
    const BYTE* a = f.data + 1;
    if (AddrSet(a) && paired_list.received < BT_PAIRED_MAX) {
        std::memcpy(paired_list.addr[paired_list.received], a, 6);
        ++paired_list.received;
        if (paired_list.received == paired_list.count) BT_GetDevName();
    }
    if (paired_list.request_index < 7) {
        ++paired_list.request_index;
        BYTE index = paired_list.request_index;
        BT_SendMsg(BT_PAIRED_DEVICE_ADDR_REQ, 1, &index);
    } else if (paired_list.count > BT_PAIRED_MAX || paired_list.received < paired_list.count) {
        BT_GetDevName();  // more than the table holds, or slots without addresses: done
    }
}

// The new firmware puts the address first and the item's number, counted from 1, behind it. Number
// 0 or one past the table is refused because it would index outside the array. Nothing is
// requested from here: the completion frame that follows drives the walk through OnTableItemDone.
void OnTableItem(const T_BT_MSG& f) {
    if (f.len < 7) return;
    BYTE index = f.data[6];
    if (index == 0 || index > BT_PAIRED_MAX) {
        BtLog("[BT STD]  BT_CONN_DEV_TBL_GET_ITEM_IND index[%d] refused\n", index);
        return;
    }
    if (AddrSet(f.data)) std::memcpy(paired_list.addr[index - 1], f.data, 6);
}

void OnTableItemDone() {
    // Bounds the walk to what the table holds. With a count of 3, item 1 was asked for by
    // OnPairedCount, this function asks for 2 and 3, and the third completion goes on to
    // BT_GetDevName.
    BYTE limit = std::min<BYTE>(paired_list.count, BT_PAIRED_MAX);
    if (paired_list.item_index >= limit) {
        BtLog("[BT STD]  Paired_dev_addr idx[%d] paired_info list send message!!!\n",
              paired_list.item_index);
        BT_GetDevName();
    } else {
        ++paired_list.item_index;
        BYTE index = paired_list.item_index;
        BT_SendMsg(BT_CONN_DEV_TBL_GET_ITEM_REQ, 1, &index);
    }
}

void OnRemoteName(const T_BT_MSG& f) {
    if (!AnyProfile()) return;
    std::memset(paired_list.rmt_name, 0, sizeof paired_list.rmt_name);
    paired_list.rmt_name_len = 0;
    // Skips the six bytes of address before the name and drops zero bytes. What exceeds
    // BT_RMT_NAME_MAX is lost, possibly in the middle of a character, which RemoteNameToDevice
    // mends.
    for (size_t i = 6; i < FrameData(f).size(); ++i)
        if (f.data[i] && paired_list.rmt_name_len < BT_RMT_NAME_MAX)
            paired_list.rmt_name[paired_list.rmt_name_len++] = f.data[i];
    const BYTE* a = paired_list.device.addr;
    BtLog("[BT STD]  BT_RMT_NAME_RES[%02X%02X%02X%02X%02X%02X]\n", a[0], a[1], a[2], a[3], a[4],
          a[5]);
    // With the new firmware the name may go on in the completion frame, so the bytes stay in the
    // buffer for OnRemoteNameDone. With the old one this frame is all there is, and the name is
    // used at once.
    if (g_newFirmware) return;
    RemoteNameToDevice(29);
    PrepareContactFile();
    Post(BT_RMT_NAME_RES, 0);
    BT_SendMsg(BT_PAIRED_DEVICE_NUM_REQ, 0, nullptr);
}

void OnRemoteNameDone(const T_BT_MSG& f) {
    BtLog("[BT_RMT_NAME_RES_CMLT][%d] before[%d]~~~~~~~~~~~~~~~~~~\n", f.len,
          paired_list.rmt_name_len);
    for (BYTE b : FrameData(f))
        if (paired_list.rmt_name_len < BT_RMT_NAME_MAX)
            paired_list.rmt_name[paired_list.rmt_name_len++] = b;
    // Goes before the buffer is emptied, which it reads, and before PrepareContactFile, which
    // copies the device with its new name. Emptying the buffer keeps a later completion frame from
    // adding to this name.
    RemoteNameToDevice(29);
    std::memset(paired_list.rmt_name, 0, sizeof paired_list.rmt_name);
    paired_list.rmt_name_len = 0;
    PrepareContactFile();
    Post(BT_RMT_NAME_RES, 0);
    // Setting the timer again under the same id restarts its second instead of adding another
    // timer, so names that follow each other closely do not pile up requests.
    if (HWND gui = GuiHandle())
        SetTimer(gui, TIMER_BT_PAIRED_LIST, 1000,
                 [](HWND, UINT, UINT_PTR, DWORD) { BT_RequestPairedList(); });
    else
        BT_RequestPairedList();  // no frame window to time it: ask at once
}

// The phone-book frames, under the watch's lock: each is progress of the download under
// way; after the watch gave up, or a download was judged incomplete, they are dropped until a
// new download starts.
void OnPhoneBook(const T_BT_MSG& f) {
    std::span<const BYTE> d = FrameData(f);
    auto byte = [&](size_t i) -> BYTE { return i < d.size() ? d[i] : 0; };
    DownloadWatch& watch = Download();
    std::lock_guard guard(watch.lock);
    const bool starts = f.id == PB_STATE_IND && byte(0) == bt_pb_downloading;
    const bool ends = f.id == PB_STATE_IND && byte(0) == bt_pb_none;
    if (watch.draining && !starts) {
        // The end report closes the draining but is swallowed itself, as the failure was already
        // told when the download was given up or judged incomplete.
        if (ends) watch.draining = false;  // the module's answer to the stop
        return;
    }
    watch.draining = false;
    // Remembered before the end report clears it: further down it decides whether the end is told
    // although no profile flag is set any more.
    const bool watched = watch.armed;
    // A download the phone pushes unasked announces itself; a stray entry frame (an id
    // the line changed) arms nothing.
    if (starts) watch.armed = true;
    if (ends) watch.armed = false;
    watch.last = Now();
    switch (f.id) {
        case PB_STATE_IND: {
            if (starts) {
                watch.announced.reset();
                // The count comes high byte first: 01 F4 is 500. A shorter frame announces
                // nothing, and then only garbled entries and line damage can make the download
                // incomplete; the log shows -1 for it.
                if (d.size() >= 3) watch.announced = DWORD{byte(1)} << 8 | byte(2);
                watch.damageAtStart = LineDamage();
            }
            // Read before PB_StateInd and PB_DiscardDownload run, so the report carries the count
            // as the last entry left it, whatever those two do to the counter.
            const DWORD stored = phone_book.m_count;
            phone_book.PB_StateInd(byte(0), call_info.state != bt_call_none, Now());
            // (An entry still open at the end has been dropped by now.) An entry without a
            // number is no loss: it is never stored, but it came.
            const DWORD dropped = phone_book.m_dropped, came = phone_book.m_ended;
            const size_t damage = LineDamage() - watch.damageAtStart;
            // Judged only at the end. With 500 announced, 498 that came make it incomplete; 500
            // that came, three of them without a number, are complete. More than announced is no
            // fault either.
            const bool incomplete =
                ends && (dropped > 0 || damage > 0 || (watch.announced && came < *watch.announced));
            if (incomplete) {
                BtLog(
                    "[BT STD]  phone-book download incomplete: %d entries came of %d announced, "
                    "%d dropped as garbled, the line damaged %d times: its file goes, the stored "
                    "list stays\n",
                    static_cast<int>(came),
                    watch.announced ? static_cast<int>(*watch.announced) : -1,
                    static_cast<int>(dropped), static_cast<int>(damage));
                phone_book.PB_DiscardDownload();
                // What still comes of it (an end the line made early) is dropped until a new
                // download starts, as after a download given up: it would make the file again.
                watch.draining = true;
            }
            // The end of a download under way is told even when a damaged frame took the
            // profile's flag away: the frame would wait for it for ever.
            if (ends && (setup_info.pbap || setup_info.opp || watched)) {
                // One end gives one report, either the incomplete one with the number of entries
                // stored so far, or the plain state 0, never both.
                if (incomplete)
                    Post(BT_REPORT_PB_INCOMPLETE, static_cast<LPARAM>(stored));
                else
                    Post(PB_STATE_IND, 0);
            }
            if (starts) Post(PB_STATE_IND, 1);
            if (ends) watch.announced.reset();
            break;
        }
        case BT_PB_IND_START:
            phone_book.PB_IndStart(Now());
            break;
        case BT_PB_NAME_IND:
            phone_book.PB_IndName(f);
            break;
        case BT_PB_NUMBER_IND:
            phone_book.PB_IndNumber(f);
            break;
        case BT_PB_IND_END:
            phone_book.m_device = paired_list.device;
            // An entry is told only when PB_IndEnd answers true. The message reuses the name
            // indication's id, but what it carries is the running count of entries.
            if (phone_book.PB_IndEnd(Now()))
                Post(BT_PB_NAME_IND, static_cast<LPARAM>(phone_book.m_count));
            break;
        case BT_PB_TIME_IND: {
            // Fifteen characters in the form YYYYMMDDTHHMMSS, logged as YYYY/MM/DD [T] HH:MM:SS
            // and used for nothing else.
            char t[15];
            for (size_t i = 0; i < 15; ++i) t[i] = static_cast<char>(byte(i));
            BtLog("[BT STD]  BT_PB_TIME_IND [%c%c%c%c/%c%c/%c%c [%c] %c%c:%c%c:%c%c ]\n\n\n", t[0],
                  t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13],
                  t[14]);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// To be called once the table is complete, as the copy made here is what IsPaired falls back on
// during the next refresh. Only a pairing in its Listing stage is closed: if another PIN request
// has opened a new one meanwhile, the exchange fails and that pairing stays open.
void btlink::PairedListDone() {
    std::memcpy(g_listed, paired_list.addr, sizeof g_listed);
    Pairing listing = Pairing::Listing;
    g_pairing.compare_exchange_strong(listing, Pairing::None);
}

// Starts the clock with the command itself and not with the first answer, so a phone that never
// answers is given up as well. Commands other than the download's start leave the watch alone.
void btlink::WatchCommand(BYTE id) {
    if (id != BT_PB_DL_START) return;
    DownloadWatch& watch = Download();
    std::lock_guard guard(watch.lock);
    watch.armed = true;
    watch.draining = false;
    watch.last = Now();
}

void BT_Watch(DWORD now) {
    bool gaveUp = false;
    DWORD received = 0;
    {
        DownloadWatch& watch = Download();
        std::lock_guard guard(watch.lock);
        if (watch.armed && now - watch.last >= BT_PB_STALL_MS) {
            watch.armed = false;
            watch.draining = true;
            // Taken before the discard, since the failure report sent after the lock is released
            // needs it.
            received = phone_book.m_count;
            BtLog(
                "[BT STD]  phone-book download: no progress for %d ms after %d entries: "
                "given up, the stored list stays\n",
                static_cast<int>(now - watch.last), static_cast<int>(received));
            phone_book.PB_DiscardDownload();
            gaveUp = true;
        }
    }
    // Sending and posting wait until the lock is free, so they do not hold up the receive thread's
    // frames. The mutex cannot be taken twice by one thread, and WatchCommand takes it too.
    if (gaveUp) {
        BT_SendMsg(BT_PB_DL_STOP, 0, nullptr);
        Post(BT_REPORT_PB_FAILED, static_cast<LPARAM>(received));
    }
    if (g_pairing != Pairing::None && now - g_pairingSince >= kPairingMs) g_pairing = Pairing::None;
    BYTE ringing = bt_call_incoming_call;
    // The exchange ends the call only if it is still ringing at that instant. If the receive
    // thread has just stored an answered call, it fails and the call's display stays.
    if (call_info.state == ringing && now - g_lastRing >= BT_RING_SILENCE_MS &&
        call_info.state.compare_exchange_strong(ringing, bt_call_none))
        EndCall("the ringing call went silent");
}

// Sorts one frame: undefined ids are logged, ignored ones dropped, phone-book frames go to
// OnPhoneBook, the rest to the switch. Bytes missing from a short frame read as 0 through byte(),
// so each case must be able to live with zeros.
void BT_Dispatch(const T_BT_MSG& f) {
    std::span<const BYTE> d = FrameData(f);
    auto byte = [&](size_t i) -> BYTE { return i < d.size() ? d[i] : 0; };
    switch (BT_IndicationKind(f.id)) {
        case IndicationKind::Undefined:
            BtLog("\n\n\n\n\n[BT STD]  Error Not define Msg!!!!!!!!!![%02X][%02X][%02X]\n\n\n\n\n",
                  f.start, f.id, f.len);
            return;
        case IndicationKind::Ignored:
            return;
        case IndicationKind::Handled:
            break;
    }
    if (IsPhoneBookFrame(f.id)) {
        OnPhoneBook(f);
        return;
    }
    switch (f.id) {
        case BT_MSG_RES:
            OnResult(f);
            break;
        case BT_INIT_RES:
            // The opening exchange runs by answers: initialised, then the local address, then the
            // version, then the paired list. The address is asked for before the version because
            // SetRegWriteVersion writes both. Any other value in this frame leaves the state as it
            // is and starts nothing.
            if (byte(0) == 1) {
                setup_info.state = bt_state_init;
                BT_SendMsg(BT_LOCAL_ADDR_REQ, 0, nullptr);
            }
            break;
        case BT_LOCAL_ADDR_RES:
            CopyFrameData(f, 0, setup_info.local_addr, 6);
            BT_SendMsg(BT_VERSION_REQ, 0, nullptr);
            break;
        case BT_VERSION_RES:
            Widen(setup_info.version, 20, d);
            BT_SetLocalName();
            SetRegWriteVersion(setup_info.version, setup_info.local_addr);
            BT_SendMsg(g_newFirmware ? BT_CONN_DEV_TBL_GET_COUNT_REQ : BT_PAIRED_DEVICE_NUM_REQ, 0,
                       nullptr);
            break;
        case BT_STATE_IND: {
            BYTE s = byte(0);
            // The call is ended before the new state is stored and posted, so a window hears of
            // the end of the call first.
            if ((s == bt_state_init || s == bt_state_connectable) &&
                call_info.state != bt_call_none) {
                char why[40];
                std::snprintf(why, sizeof why, "BT_STATE_IND [%d] during a call", s);
                EndCall(why);
            }
            setup_info.state = s;
            // Other states, such as 0 and 5, are stored but not reported.
            if (s == 1 || s == 2 || s == 3 || s == 4 || s == 6) Post(BT_STATE_IND, s);
            break;
        }
        case BT_LOCAL_NAME_IND:
            Widen(setup_info.bt_local_name, 20, d);
            Post(BT_LOCAL_NAME_IND, 0);
            break;
        case BT_RMT_NAME_RES:
            OnRemoteName(f);
            break;
        case BT_RMT_NAME_RES_CMLT:
            OnRemoteNameDone(f);
            break;
        case BT_PAIRED_DEVICE_NUM_RES:
            OnPairedCount(byte(0), false);
            break;
        case BT_PAIRED_DEVICE_ADDR_RES:
            OnPairedAddr(f);
            break;
        case BT_CONN_DEV_TBL_GET_COUNT_IND:
            OnPairedCount(byte(0), true);
            break;
        case BT_CONN_DEV_TBL_GET_ITEM_IND:
            OnTableItem(f);
            break;
        case BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT:
            OnTableItemDone();
            break;
        case BT_PIN_CODE_IND:
            // The PIN itself never goes into the log.
            BT_SendMsg(BT_PIN_CODE_RES, 4, reinterpret_cast<const BYTE*>(PinCode()));
            BtLog("[BT STD]  BT_PIN_CODE_IND -> BT_PIN_CODE_RES\n");
            // The time goes in before the state. In the other order BT_Watch could see an open
            // pairing with the time of an earlier one and close it at once.
            g_pairingSince = Now();
            g_pairing = Pairing::Open;
            break;
        case BT_PAIR_RSLT:
            // A success with no pairing open, for instance after the time-out, is still posted but
            // asks for no list. A failure closes the pairing, and from then on only phones already
            // listed may connect.
            if (byte(0) == bt_pair_success && g_pairing != Pairing::None) {
                g_pairing = Pairing::Listing;  // the new phone joins the list
                AskPairedList();
            } else if (byte(0) != bt_pair_success) {
                g_pairing = Pairing::None;
            }
            Post(BT_PAIR_RSLT, byte(0));
            break;
        case BT_CONNECT_CMLT:
            OnConnect(f);
            break;
        case BT_DISCONNECT_IND:
            OnDisconnect(f);
            break;
        case BT_CALL_STATE_IND:
            OnCallState(f);
            break;
        case BT_VOICE_CALL:
            if (byte(1) == 1) Post(BT_VOICE_CALL, 1);
            break;
        case BT_EXTRA_PARAM_IND: {
            BYTE signal = byte(1), battery = byte(2);
            BtLog("[BT STD]  BT_EXTRA_PARAM_IND::Signal[%d]::Batt[%d]\n", signal, battery);
            if (byte(0) == 0) {
                BtLog("[BT STD]  BT_EXTRA_PARAM_IND::Unable_service[%d]", byte(0));
                signal = 0;
            }
            // Signal in the high word, battery in the low one: 4 and 3 give 262147. Without
            // service the signal is sent as 0, whatever the frame says.
            Post(BT_EXTRA_PARAM_IND, static_cast<LPARAM>(signal) * 65536 + battery);
            break;
        }
        case BT_INDICATOR_IND: {
            std::fill(std::begin(call_info.indicator), std::end(call_info.indicator), u'\0');
            // The text starts at byte 4 and at most 17 bytes of it are used. The check comes first
            // because a subspan starting past the frame's end is not allowed; a shorter frame
            // leaves the text blank.
            if (d.size() > 4)
                Widen(call_info.indicator, 22, d.subspan(4, std::min<size_t>(17, d.size() - 4)));
            Post(BT_INDICATOR_IND, byte(1));
            break;
        }
        case BT_CALLER_ID_IND:
            OnCallerId(f);
            break;
        case BT_CALL_WAIT_IND:
            BtLog("[BT STD]  BT_CALL_WAIT_IND- \n");
            break;
        case BT_VOL_IND: {
            const char* ch = byte(0) == 0 ? "SPK" : byte(0) == 1 ? "MIC" : "A2DP";
            BtLog("[BT STD]  BT_VOL_IND::%s_vol [%d][%d][%d][%d]\n", ch, byte(0), byte(1), byte(2),
                  byte(3));
            break;
        }
        case AV_STATE_IND: {
            // Neither stored nor posted while a call is active; a ringing or outgoing call does
            // not hold it back.
            if (call_info.state == bt_call_active) break;  // dropped during a call
            static const char* const kNames[] = {"bt_av_none", "bt_av_stop", "bt_av_streaming",
                                                 "bt_av_pause"};
            setup_info.av_state = byte(0);
            BtLog("[BT STD]  AV_STATE_IND::%s\n", byte(0) < 4 ? kNames[byte(0)] : "unknown");
            Post(AV_STATE_IND, byte(0));
            break;
        }
        case BT_GET_CVC_PARAM_INDEX_IND:
            BtLog("[BT STD]  BT_GET_CVC_PARAM_INDEX_IND: [%x][%x][%x][%x][%x]\n", byte(0), byte(1),
                  byte(2), byte(3), byte(4));
            break;
        case BT_UART_IND:
            // Only a link not yet initialised answers with the init request, so a running one is
            // not started over.
            if (setup_info.state == bt_state_uninit) {
                BT_SendMsg(BT_INIT_REQ, 0, nullptr);
                BtLog("[BT STD]  BT_UART_IND-->> SEND INIT COMMAND\n");
            }
            break;
        case BT_SMS_NEW_IND:
            BtLog("[BT STD]  BT_SMS_NEW_IND: [%x][%x][%x][%x]\n", byte(0), byte(1), byte(2),
                  byte(3));
            break;
        case BT_SMS_MSG_IND:
            BtLog("[BT STD]  BT_SMS_MSG_IND: [%x][%x][%x][%x]\n", byte(0), byte(1), byte(2),
                  byte(3));
            break;
        case BT_INQ_RSLT: {
            BYTE before = paired_list.inquiry_count;
            for (auto& slot : paired_list.inquiry) {
                if (slot[0] == 0) {
                    CopyFrameData(f, 0, slot, 6);
                    break;
                }
            }
            Post(BT_INQ_RSLT, before);
            // The report above carries the number of results before this one, so the first is 0.
            // The count stops at 255, as a BYTE would wrap to 0 and start the numbering again.
            if (paired_list.inquiry_count < 255) ++paired_list.inquiry_count;
            break;
        }
        case BT_INQ_CMLT:
            for (auto& slot : paired_list.inquiry)
                BtLog("[BT STD]  BT_INQ_CMLT [%02X%02X%02X%02X%02X%02X]\n", slot[0], slot[1],
                      slot[2], slot[3], slot[4], slot[5]);
            // The total is posted before it is reset, and the reset lets the next inquiry number
            // its results from 0.
            Post(BT_INQ_CMLT, paired_list.inquiry_count);
            paired_list.inquiry_count = 0;
            break;
        case BT_AVRCP_PLAYBACK_POS_CHANGED_IND:
        case BT_AVRCP_NOW_PLAYING_IND:
        case BT_AVRCP_NOW_PLAYING_IND2:
            BtLog("[BT STD]  %s [%d]\n", BT_MessageName(f.id), byte(0));
            break;
        case BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND:
            BtLog("[BT STD]  %s [%d]\n", BT_MessageName(f.id), byte(0));
            Post(BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, byte(0));
            break;
        case BT_AUTO_CON_OPTION_IND:
            BtLog("[BT STD]  BT_AUTO_CON_OPTION_IND: [%x][%x][%x][%x]\n", byte(0), byte(1), byte(2),
                  byte(3));
            break;
        default:
            break;
    }
}
