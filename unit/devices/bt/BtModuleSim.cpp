// The simulated Bluetooth module.
#include "BtModuleSim.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <utility>

#include "system/BtMessages.h"
#include "ce/json.h"

namespace unit::sim {

using namespace btlink;

namespace {

std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> with_addr(const BtAddr& addr, std::vector<uint8_t> more = {}) {
    std::vector<uint8_t> data(addr.begin(), addr.end());
    for (uint8_t b : more) data.push_back(b);
    return data;
}

// Data longer than BT_DATA_MAX is cut without notice, so callers with long texts must split them
// first.
T_BT_MSG make(uint8_t id, const std::vector<uint8_t>& data) {
    T_BT_MSG frame;
    frame.id = id;
    frame.len = static_cast<BYTE>(std::min(data.size(), BT_DATA_MAX));
    std::copy_n(data.begin(), frame.len, frame.data);
    return frame;
}

// One text as name pieces: up to 21 bytes each, the last one marked as the line's end.
void name_pieces(std::vector<T_BT_MSG>& out, std::string_view line, bool second) {
    size_t at = 0;
    do {
        std::string_view piece = line.substr(at, BT_DATA_MAX - 1);
        at += piece.size();
        bool last = at >= line.size();
        std::vector<uint8_t> data{static_cast<uint8_t>((second ? 2 : 0) + (last ? 1 : 0))};
        data.insert(data.end(), piece.begin(), piece.end());
        out.push_back(make(BT_PB_NAME_IND, data));
    } while (at < line.size());
}

// The first match wins, so the order of the tests matters: "TEL;WORK;FAX" counts as WORK and gives
// 2, and "TEL;WORK;CELL" gives 1. A number without any of these words gives 4.
uint8_t number_kind(std::string_view params) {
    std::string upper(params);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (upper.find("CELL") != std::string::npos) return 1;
    if (upper.find("HOME") != std::string::npos) return 3;
    if (upper.find("WORK") != std::string::npos) return 2;
    if (upper.find("FAX") != std::string::npos) return 0;
    return 4;
}

std::string hex_addr(const BtAddr& a) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return text;
}

// The inverse of hex_addr(): exactly twelve hex digits in either case, without separators. "1F"
// gives 1 * 16 + 15 = 31.
std::optional<BtAddr> parse_addr(std::string_view text) {
    if (text.size() != 12) return std::nullopt;
    BtAddr a{};
    for (size_t i = 0; i < 6; ++i) {
        unsigned v = 0;
        for (char c : text.substr(2 * i, 2)) {
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
        }
        a[i] = static_cast<uint8_t>(v);
    }
    return a;
}

// The name line (FN, else N) of the first card in `book` with this number, or "".
std::string name_line_for(const std::string& book, const std::string& number) {
    std::istringstream in(book);
    std::string fn, n;
    bool match = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "BEGIN:VCARD") {
            fn.clear();
            n.clear();
            match = false;
        } else if (line.rfind("FN", 0) == 0 && line.find(':') != std::string::npos) {
            fn = line;
        } else if (line.size() > 1 && line[0] == 'N' && (line[1] == ':' || line[1] == ';')) {
            n = line;
        } else if (line.rfind("TEL", 0) == 0) {
            const size_t colon = line.find(':');
            // The number must match the text after the colon exactly, so "+49123" and "0123" are
            // different. One matching TEL line is enough for a card with several.
            match = match || (colon != std::string::npos && line.substr(colon + 1) == number);
        } else if (line == "END:VCARD" && match) {
            // The whole property line is returned, name and parameters included, so record_call()
            // can put it into a new card as it is.
            return fn.empty() ? n : fn;
        }
    }
    return {};
}

}  // namespace

BtModuleSim::BtModuleSim(BtModuleConfig cfg) : cfg_(std::move(cfg)) {
    if (cfg_.version.empty()) cfg_.version = cfg_.new_firmware ? "v03.01" : "v01.5";
    load_memory();
}

// One line per fact: "paired ADDR" in slot order, "last ADDR". Lines that are not these are
// skipped; so is a memory that cannot be read.
void BtModuleSim::load_memory() {
    if (cfg_.memory.empty()) return;
    std::ifstream in(cfg_.memory);
    if (!in) return;
    std::vector<BtAddr> paired;
    for (std::string line; std::getline(in, line) && paired.size() < 8;) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::optional<BtAddr> addr = parse_addr(line.substr(space + 1));
        if (!addr) continue;
        // A repeated address is taken once, so the slot order is that of the first mentions.
        if (line.compare(0, space, "paired") == 0 &&
            std::find(paired.begin(), paired.end(), *addr) == paired.end())
            paired.push_back(*addr);
        else if (line.compare(0, space, "last") == 0)
            lastPhone_ = addr;
    }
    // A memory that could be read replaces the configured pairings, even when it holds none.
    cfg_.paired = std::move(paired);
    // Keeps the rule that the last phone is one of the paired ones; forget() does the same after
    // deletions.
    if (lastPhone_ &&
        std::find(cfg_.paired.begin(), cfg_.paired.end(), *lastPhone_) == cfg_.paired.end())
        lastPhone_.reset();
}

// Writes a second file and renames it over the old one, so a write that fails halfway leaves the
// former memory in place. The inner block closes the file before the rename. Failures are not
// reported, and without a configured path nothing is kept.
void BtModuleSim::save_memory() const {
    if (cfg_.memory.empty()) return;
    std::filesystem::path temp = cfg_.memory;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const BtAddr& a : cfg_.paired) out << "paired " << hex_addr(a) << "\n";
        if (lastPhone_) out << "last " << hex_addr(*lastPhone_) << "\n";
        if (!out.flush()) return;
    }
    std::error_code ec;
    std::filesystem::rename(temp, cfg_.memory, ec);
}

// Called after a deletion with the list as it was before. An unchanged list costs no write;
// otherwise a last phone that is no longer paired is dropped before saving, so the file does not
// name it.
void BtModuleSim::forget(const std::vector<BtAddr>& before) {
    if (before == cfg_.paired) return;
    if (lastPhone_ &&
        std::find(cfg_.paired.begin(), cfg_.paired.end(), *lastPhone_) == cfg_.paired.end())
        lastPhone_.reset();
    save_memory();
}

// Clears what belongs to a running session. The pairings and the last phone stay, and
// reconnectDue_ is armed again so that the next automatic connection can use them.
void BtModuleSim::reset() {
    state_ = bt_state_uninit;
    connected_.reset();
    reconnectDue_ = true;
    call_ = bt_call_none;
    callNumber_.clear();
    callIncoming_ = false;
    pairing_.reset();
    download_.clear();
    downloadOpen_ = false;
    send(BT_UART_IND, {});
}

// Leaves the queue empty, so each frame is handed out once.
std::vector<T_BT_MSG> BtModuleSim::take_output() {
    return std::exchange(out_, {});
}

// No value means the command has not come; an empty vector means it came without data.
std::optional<std::vector<uint8_t>> BtModuleSim::last_command(uint8_t id) const {
    auto it = last_.find(id);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

void BtModuleSim::send(uint8_t id, std::vector<uint8_t> data) {
    out_.push_back(make(id, data));
}

void BtModuleSim::set_state(uint8_t state) {
    state_ = state;
    send(BT_STATE_IND, {state});
}

void BtModuleSim::send_result(uint8_t command, uint8_t code) {
    send(BT_MSG_RES, {command, code});
}

const BtPhone* BtModuleSim::phone_at(const BtAddr& addr) const {
    for (const BtPhone& p : cfg_.phones)
        if (p.addr == addr) return &p;
    return nullptr;
}

void BtModuleSim::log(const T_BT_MSG& frame) {
    ce::JsonObject line;
    line.add("id", int(frame.id)).add("name", BT_MessageName(frame.id));
    if (frame.id == BT_PIN_CODE_RES) {
        line.add("data", "hidden");  // a PIN is never written down
    } else {
        ce::JsonArray data;
        for (BYTE b : FrameData(frame)) data.add(int(b));
        line.add("data", data);
    }
    log_.push_back(line.str());
}

// Records the frame first, then applies a scripted result, then acts on the command. Commands that
// are refused or have no case below are therefore still found in the log and in last_command().
void BtModuleSim::command(const T_BT_MSG& frame) {
    log(frame);
    std::span<const BYTE> d = FrameData(frame);
    last_[frame.id] = std::vector<uint8_t>(d.begin(), d.end());
    // Reads past the end give 0, so a short frame acts as if it were filled up with zeros.
    auto byte = [&](size_t i) -> uint8_t { return i < d.size() ? d[i] : 0; };
    auto addrAt = [&](size_t i) {
        BtAddr a{};
        for (size_t k = 0; k < 6; ++k) a[k] = byte(i + k);
        return a;
    };
    // A scripted result is sent ahead of any other answer, and one other than RES_OK ends the
    // command there. With RES_OK the command goes on, which is why the delete commands check for a
    // scripted result before sending their own: the host would get two otherwise.
    auto result = cfg_.results.find(frame.id);
    if (result != cfg_.results.end()) {
        send_result(frame.id, result->second);
        if (result->second != RES_OK) return;
    }
    // A negative reported_count means the true number of pairings; any other value lets the module
    // claim a count that its table does not bear out.
    const int count =
        cfg_.reported_count >= 0 ? cfg_.reported_count : static_cast<int>(cfg_.paired.size());
    // A slot past the end gives an address of zeros rather than no answer.
    auto slotAddr = [&](size_t slot) {
        return slot < cfg_.paired.size() ? cfg_.paired[slot] : BtAddr{};
    };
    switch (frame.id) {
        case BT_INIT_REQ:
            send(BT_INIT_RES, {1});
            set_state(bt_state_init);
            break;
        case BT_LOCAL_ADDR_REQ:
            send(BT_LOCAL_ADDR_RES, with_addr(cfg_.local_addr));
            break;
        case BT_VERSION_REQ:
            send(BT_VERSION_RES, bytes(cfg_.version));
            break;
        case BT_LOCAL_NAME_SET_REQ:
            send(BT_LOCAL_NAME_IND, {d.begin(), d.end()});
            break;
        case BT_PAIRED_DEVICE_NUM_REQ:
            send(BT_PAIRED_DEVICE_NUM_RES, {uint8_t(count)});
            break;
        case BT_PAIRED_DEVICE_ADDR_REQ:
            // Slots count from 0 here, and the answer starts with the slot asked for.
            send(BT_PAIRED_DEVICE_ADDR_RES, [&] {
                std::vector<uint8_t> data{byte(0)};
                for (uint8_t b : slotAddr(byte(0))) data.push_back(b);
                return data;
            }());
            break;
        case BT_CONN_DEV_TBL_GET_COUNT_REQ:
            send(BT_CONN_DEV_TBL_GET_COUNT_IND, {uint8_t(count)});
            break;
        case BT_CONN_DEV_TBL_GET_ITEM_REQ:
            // This table counts from 1: item 1 is the first pairing, while item 0 or one past the
            // end gives zeros. The item number follows the address, the other way round from the
            // slot request above.
            send(BT_CONN_DEV_TBL_GET_ITEM_IND,
                 with_addr(byte(0) >= 1 ? slotAddr(byte(0) - 1u) : BtAddr{}, {byte(0)}));
            send(BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT, {});
            break;
        case BT_CONN_DEV_TBL_DEL_REQ: {
            const std::vector<BtAddr> before = cfg_.paired;
            BtAddr a = addrAt(0);
            std::erase(cfg_.paired, a);
            forget(before);
            if (result == cfg_.results.end()) send_result(frame.id, RES_OK);
            break;
        }
        case BT_CONN_DEV_TBL_DEL_ITEM_REQ: {
            const std::vector<BtAddr> before = cfg_.paired;
            // Item 2 removes the second pairing and later ones move up; a number out of range
            // removes nothing but is still answered.
            if (byte(0) >= 1 && byte(0) <= cfg_.paired.size())
                cfg_.paired.erase(cfg_.paired.begin() + (byte(0) - 1));
            forget(before);
            if (result == cfg_.results.end()) send_result(frame.id, RES_OK);
            break;
        }
        case BT_PAIRED_DEL_ALL_REQ:
        case BT_CONN_DEV_TBL_DEL_ALL_REQ: {
            const std::vector<BtAddr> before = cfg_.paired;
            cfg_.paired.clear();
            forget(before);
            if (result == cfg_.results.end()) send_result(frame.id, RES_OK);
            break;
        }
        case BT_PAIRING_START_REQ:
            set_state(bt_state_pairable);
            break;
        case BT_PAIRING_STOP_REQ:
            pairing_.reset();
            set_state(bt_state_connectable);
            break;
        case BT_PIN_CODE_RES:
            // A PIN that comes when no pairing is under way is ignored.
            if (pairing_) {
                const BtPhone& phone = cfg_.phones[*pairing_];
                bool ok = std::string(d.begin(), d.end()) == phone.pin;
                // A phone that pairs again keeps its slot and is not added twice.
                if (ok && std::find(cfg_.paired.begin(), cfg_.paired.end(), phone.addr) ==
                              cfg_.paired.end()) {
                    cfg_.paired.push_back(phone.addr);
                    save_memory();
                }
                // A phone paired from its own menu connects before the module reports the
                // pairing; the phone on the line before is let go.
                if (ok && !pairingByHost_ && phone.connects_after_pairing &&
                    connected_ != phone.addr) {
                    if (connected_) {
                        for (uint8_t q : {bt_profile_hf, bt_profile_a2dp, bt_profile_pbap})
                            send(BT_DISCONNECT_IND, {q, 0});
                        // Cleared before connect_all(), because connect() sends the name and the
                        // phone's details only when no phone was connected.
                        connected_.reset();
                    }
                    connect_all(phone.addr);
                }
                // One PIN per request: a wrong one ends the pairing too, and the phone or the host
                // has to start anew.
                pairing_.reset();
                send(BT_PAIR_RSLT, {uint8_t(ok ? bt_pair_success : bt_pair_failed)});
                set_state(bt_state_connectable);
            }
            break;
        case BT_PAIR_REQ:
            // Marked as started by the host, so a right PIN pairs without connecting. An address
            // that no phone has gets no answer.
            for (size_t i = 0; i < cfg_.phones.size(); ++i)
                if (cfg_.phones[i].addr == addrAt(0)) phone_requests_pairing(i, true);
            break;
        case BT_AUTO_CONNECT_REQ:
            // A frame without a second byte counts as on; with one, 0 means off.
            auto_connect(d.size() < 2 || byte(1) != 0);
            break;
        case BT_AUTO_CONNECT_OFF_REQ:
            auto_connect(false);
            break;
        case BT_INQ_REQ:
            for (const BtPhone& p : cfg_.phones) send(BT_INQ_RSLT, with_addr(p.addr));
            send(BT_INQ_CMLT, {});
            break;
        case BT_CONNECT_REQ: {
            BtAddr a = addrAt(1);
            const BtPhone* phone = phone_at(a);
            if (!phone || cfg_.silent_connect) break;
            uint8_t p = byte(0);
            if (cfg_.refuse_connect) {
                // The refusal names the profile asked for, and the module's own state does not
                // change.
                send(BT_DISCONNECT_IND, {p, 1});
                break;
            }
            if (p == bt_profile_all) {
                connect_all(a);
            } else if (p != bt_profile_pbap || phone->pbap) {
                connect(p, a);  // without the phone-book profile the request goes unanswered
            }
            break;
        }
        case BT_DISCONNECT_REQ: {
            uint8_t p = byte(0);
            if (p == bt_profile_all) {
                for (uint8_t q : {bt_profile_hf, bt_profile_a2dp, bt_profile_pbap})
                    send(BT_DISCONNECT_IND, {q, 0});
            } else {
                send(BT_DISCONNECT_IND, {p, 0});
            }
            // The hands-free profile stands for the phone as a whole: dropping another one alone
            // leaves the phone connected.
            if (p == bt_profile_all || p == bt_profile_hf) connected_.reset();
            break;
        }
        case BT_CALL_REQ:
            if (connected_) {
                // The first byte chooses the number: 1 brings a new one after it, 2 dials without
                // one, and other values reuse the last one dialled. Stepping past the first byte
                // is valid because byte(0) == 1 proves that d is not empty.
                if (byte(0) == 1) lastDialled_.assign(d.begin() + 1, d.end());
                callNumber_ = byte(0) == 2 ? std::string() : lastDialled_;
                callIncoming_ = false;
                // Listed as dialled right away, whether or not the call is answered later. A call
                // without a number is not listed.
                if (!callNumber_.empty()) record_call(2, callNumber_);
                call_ = bt_call_outgoing_call;
                send(BT_CALL_STATE_IND, {call_});
                // A redial calls the phone's own last number: the module says which.
                if (byte(0) == 0 && !callNumber_.empty())
                    send(BT_CALLER_ID_IND, bytes(callNumber_));
            }
            break;
        case BT_ACCEPT_CALL_REQ:
            if (call_ == bt_call_incoming_call) remote_answers();
            break;
        case BT_HANGUP_REQ:
            if (call_ != bt_call_none) remote_hangs_up();
            break;
        case BT_CALL_CONDITION_REQ:
            send(BT_EXTRA_PARAM_IND, {1, 4, 5});
            break;
        case BT_PB_DL_START: {
            const BtPhone* phone = connected_ ? phone_at(*connected_) : nullptr;
            // Kinds 0 to 3 pick the phone's book to send; other kinds, or no connected phone, get
            // no answer.
            uint8_t kind = byte(2);
            if (!phone || kind > 3) break;
            download_.clear();
            for (auto& entry : book_frames(phone->books[kind])) download_.push_back(entry);
            // A flag apart from the queue, so that a book without entries still stays open until
            // pump_download() reports its end.
            downloadOpen_ = true;
            // The phone says how many entries it will send, as a phone-book profile does.
            const size_t n = std::min<size_t>(download_.size(), 0xFFFF);
            // The count goes high byte first: 300 entries give 1 and 44.
            send(PB_STATE_IND, {bt_pb_downloading, uint8_t(n >> 8), uint8_t(n & 0xFF)});
            break;
        }
        case BT_PB_DL_STOP:
            if (downloading()) {
                download_.clear();
                downloadOpen_ = false;
                send(PB_STATE_IND, {bt_pb_none});
            }
            break;
        case BT_AVRCP_KEY_REQ:
            if (byte(1) == 1) {  // on release
                // Indexed by the key: 0 streams, 1 pauses, 2 stops. Other keys report a playback
                // status without a state change.
                static const uint8_t kState[] = {bt_av_streaming, bt_av_pause, bt_av_stop};
                if (byte(0) < 3) send(AV_STATE_IND, {kState[byte(0)]});
                send(BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, {byte(0)});
            }
            break;
        default:
            break;  // recorded only (50, 53, 54, 87, ...)
    }
}

// Hands-free must come first: connect() sends the phone's name and details only if that is the
// profile that makes the connection. A phone that is not configured counts as out of reach and
// nothing is sent.
void BtModuleSim::connect_all(const BtAddr& addr) {
    const BtPhone* phone = phone_at(addr);
    if (!phone) return;
    connect(bt_profile_hf, addr);
    connect(bt_profile_a2dp, addr);
    if (phone->pbap) connect(bt_profile_pbap, addr);
}

// Automatic reconnection: the first switch after a start brings back the phone connected
// last, when it is still paired and in reach and no phone has come since.
void BtModuleSim::auto_connect(bool on) {
    // The exchange comes first on purpose: any first switch uses up the chance, even one that
    // turns it off. After that, switching on does nothing until reset().
    if (!std::exchange(reconnectDue_, false) || !on || connected_ || !lastPhone_) return;
    if (std::find(cfg_.paired.begin(), cfg_.paired.end(), *lastPhone_) == cfg_.paired.end()) return;
    connect_all(*lastPhone_);
}

// kind is both the book's index and the label: 1 received, 2 dialled, 3 missed. It must not be 0,
// which is the phone book itself. Without a connected phone nothing is recorded.
void BtModuleSim::record_call(size_t kind, const std::string& number) {
    BtPhone* phone = nullptr;
    for (BtPhone& p : cfg_.phones)
        if (connected_ && p.addr == *connected_) phone = &p;
    if (!phone) return;
    static const char* const kWhat[] = {"", "RECEIVED", "DIALED", "MISSED"};
    // Fifteen characters and the closing zero, as in 20250102T030405. book_frames() sends the same
    // fifteen.
    char when[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y%m%dT%H%M%S", &tm);
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    const std::string name = name_line_for(phone->books[0], number);
    if (!name.empty()) card += name + "\r\n";
    card += "TEL:" + number + "\r\nX-IRMC-CALL-DATETIME;" + kWhat[kind] + ":" + when +
            "\r\nEND:VCARD\r\n";
    phone->books[kind].insert(0, card);  // the newest first, as phones list them
}

void BtModuleSim::connect(uint8_t profile, const BtAddr& addr) {
    // Must be read before connected_ is set, or no connection would count as the first.
    bool first = !connected_;
    connected_ = addr;
    reconnectDue_ = false;
    // Only hands-free makes a phone the last one, and the memory is written only when that
    // changes, not on each reconnection.
    if (profile == bt_profile_hf && lastPhone_ != addr) {
        lastPhone_ = addr;
        save_memory();
    }
    send(BT_CONNECT_CMLT, with_addr(addr, {profile}));
    if (!first || profile != bt_profile_hf) return;
    // Used without a null check, so addr must belong to a configured phone; the callers here look
    // it up beforehand.
    const BtPhone* phone = phone_at(addr);
    // The name: its first 16 bytes with the address, the rest after it.
    std::vector<uint8_t> name = bytes(phone->name);
    // Six address bytes and 16 of the name fill one frame. A 20-byte name goes as 16 and 4; one of
    // 16 or fewer is followed by an empty closing frame.
    std::vector<uint8_t> head(name.begin(), name.begin() + std::min<size_t>(16, name.size()));
    send(BT_RMT_NAME_RES, with_addr(addr, head));
    send(BT_RMT_NAME_RES_CMLT, std::vector<uint8_t>(name.begin() + head.size(), name.end()));
    send(BT_EXTRA_PARAM_IND, {1, 4, 5});
    send(BT_VOICE_CALL, {0, uint8_t(phone->voice ? 1 : 0)});
}

// The pairing stays open until a PIN, a stop, a timeout or a reset ends it. byHost decides whether
// the phone may connect by itself afterwards. An unknown index is ignored.
void BtModuleSim::phone_requests_pairing(size_t phone, bool byHost) {
    if (phone >= cfg_.phones.size()) return;
    pairing_ = phone;
    pairingByHost_ = byHost;
    send(BT_PIN_CODE_IND, {});
}

void BtModuleSim::pairing_times_out() {
    pairing_.reset();
    send(BT_PAIR_RSLT, {bt_pair_timeout});
    set_state(bt_state_connectable);
}

void BtModuleSim::incoming_call(const std::string& number) {
    callNumber_ = number;
    // Means "came in and not yet answered". Answering clears it and lists the call as received; if
    // it is still set at the hang-up, the call is listed as missed.
    callIncoming_ = true;
    call_ = bt_call_incoming_call;
    send(BT_CALL_STATE_IND, {call_});
    send(BT_CALL_STATE_IND, {call_});  // the module repeats it while the phone rings
    send(BT_CALLER_ID_IND, bytes(number));
}

void BtModuleSim::tick(uint64_t now) {
    if (call_ != bt_call_incoming_call) {
        lastRing_.reset();
        return;
    }
    // The first tick of a call just notes the time, as incoming_call() has already rung. Clearing
    // lastRing_ between calls gives each new call a full interval before its first repeat.
    if (!lastRing_) {
        lastRing_ = now;
    } else if (now - *lastRing_ >= kRingRepeatMs) {
        send(BT_CALL_STATE_IND, {call_});
        lastRing_ = now;
    }
}

void BtModuleSim::remote_answers() {
    // Cleared here so that the later hang-up does not list the call again as missed. An outgoing
    // call was listed when dialled and adds nothing.
    if (std::exchange(callIncoming_, false)) record_call(1, callNumber_);
    call_ = bt_call_active;
    send(BT_CALL_STATE_IND, {call_});
    set_state(bt_state_sco_connected);
}

void BtModuleSim::remote_hangs_up() {
    if (std::exchange(callIncoming_, false)) record_call(3, callNumber_);  // never answered
    call_ = bt_call_none;
    send(BT_CALL_STATE_IND, {call_});
    set_state(bt_state_connectable);
}

void BtModuleSim::phone_disconnects(uint8_t profile) {
    send(BT_DISCONNECT_IND, {profile, 1});
    if (profile == bt_profile_hf) connected_.reset();
}

// False when the phone or the kind does not exist. A download under way is not affected, since its
// frames were made when it started.
bool BtModuleSim::set_book(size_t phone, size_t kind, std::string vcf) {
    if (phone >= cfg_.phones.size() || kind >= cfg_.phones[phone].books.size()) return false;
    cfg_.phones[phone].books[kind] = std::move(vcf);
    return true;
}

// Picks the phone whose books matter now: the connected one, else the last one, else the first
// paired one that is configured, else index 0.
size_t BtModuleSim::book_phone() const {
    auto index_of = [&](const std::optional<BtAddr>& addr) -> std::optional<size_t> {
        for (size_t i = 0; addr && i < cfg_.phones.size(); ++i)
            if (cfg_.phones[i].addr == *addr) return i;
        return std::nullopt;
    };
    if (auto i = index_of(connected_)) return *i;
    if (auto i = index_of(lastPhone_)) return *i;
    for (const BtAddr& a : cfg_.paired)
        if (auto i = index_of(a)) return *i;
    return 0;
}

// Queues up to `entries` whole entries and closes the download in the same call that takes the
// last one. True means a download was open, even if its book was empty and only the closing state
// went out.
bool BtModuleSim::pump_download(size_t entries) {
    if (!downloadOpen_) return false;
    for (size_t i = 0; i < entries && !download_.empty(); ++i) {
        out_.insert(out_.end(), download_.front().begin(), download_.front().end());
        download_.pop_front();
    }
    if (download_.empty()) {
        downloadOpen_ = false;
        send(PB_STATE_IND, {bt_pb_none});
    }
    return true;
}

// Puts the faulty bytes in front of the real frames, which follow unchanged, so a reader that
// recovers still gets them.
std::vector<uint8_t> BtModuleSim::wire(const std::vector<T_BT_MSG>& frames, BtWireFault fault) {
    std::vector<uint8_t> bytes;
    auto put = [&](const T_BT_MSG& f) {
        auto b = FrameBytes(f);
        bytes.insert(bytes.end(), b.begin(), b.end());
    };
    switch (fault) {
        case BtWireFault::None:
            break;
        case BtWireFault::StrayByte:
            bytes.push_back(0x5A);
            break;
        case BtWireFault::LenAbove22: {
            T_BT_MSG bad = make(BT_STATE_IND, {2});
            // Set afterwards because make() takes the length from the data, here a single byte.
            bad.len = 40;
            put(bad);
            break;
        }
        case BtWireFault::BadIds:
            for (uint8_t id : {0, 2, 131}) put(make(id, {1}));
            break;
    }
    for (const T_BT_MSG& f : frames) put(f);
    return bytes;
}

// Turns each finished card into one group of frames. Properties are collected as they come and
// sent at END:VCARD in a fixed order: start, name, numbers, time, end. A card that is never closed
// gives no entry.
std::vector<std::vector<T_BT_MSG>> BtModuleSim::book_frames(const std::string& vcf) {
    // Split up front so that a folded name can take its next line along.
    std::vector<std::string> lines;
    std::istringstream in(vcf);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::vector<T_BT_MSG>> entries;
    std::vector<T_BT_MSG> entry;
    std::vector<std::string> nameLines;  // the name property with its folded line
    std::string nameProp;
    std::vector<T_BT_MSG> numbers;
    std::optional<std::string> time;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Starting clean keeps a name, number or time from leaking into the following card.
        if (line == "BEGIN:VCARD") {
            nameLines.clear();
            nameProp.clear();
            numbers.clear();
            time.reset();
            continue;
        }
        if (line == "END:VCARD") {
            entry.clear();
            entry.push_back(make(BT_PB_IND_START, {}));
            for (size_t k = 0; k < nameLines.size() && k < 2; ++k)
                name_pieces(entry, nameLines[k], k == 1);
            entry.insert(entry.end(), numbers.begin(), numbers.end());
            if (time) entry.push_back(make(BT_PB_TIME_IND, bytes(time->substr(0, 15))));
            entry.push_back(make(BT_PB_IND_END, {}));
            entries.push_back(entry);
            continue;
        }
        size_t colon = line.find(':');
        // The name ends at the first semicolon or colon: "TEL;CELL:123" gives "TEL".
        std::string prop = line.substr(0, line.find_first_of(";:"));
        // FN beats N in either order: an N after it is skipped, and an N before it is replaced.
        if ((prop == "FN" || (prop == "N" && nameProp != "FN"))) {
            nameProp = prop;
            // The whole line is kept, property name and parameters included, so the frames carry
            // more than the bare name.
            nameLines = {line};
            // A quoted-printable line that ends in a soft break goes on in the next line.
            if (!line.empty() && line.back() == '=' && i + 1 < lines.size())
                nameLines.push_back(lines[++i]);
        } else if (prop == "TEL" && colon != std::string::npos) {
            std::vector<uint8_t> data{number_kind(line.substr(0, colon))};
            // One byte of the frame goes to the number's kind, so the digits are cut to the 21
            // that remain.
            std::string digits = line.substr(colon + 1, BT_DATA_MAX - 1);
            data.insert(data.end(), digits.begin(), digits.end());
            numbers.push_back(make(BT_PB_NUMBER_IND, data));
        } else if (prop == "X-IRMC-CALL-DATETIME" && colon != std::string::npos) {
            time = line.substr(colon + 1);
        }
    }
    return entries;
}

}  // namespace unit::sim
