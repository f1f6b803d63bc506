// The simulated Bluetooth module.
#include "BtModuleSim.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "system/BtMessages.h"

namespace unit::sim {

using namespace btlink;

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> WithAddr(const BtAddr& addr, std::vector<uint8_t> more = {}) {
    std::vector<uint8_t> data(addr.begin(), addr.end());
    for (uint8_t b : more) data.push_back(b);
    return data;
}

T_BT_MSG Make(uint8_t id, const std::vector<uint8_t>& data) {
    T_BT_MSG frame;
    frame.id = id;
    frame.len = static_cast<BYTE>(std::min(data.size(), BT_DATA_MAX));
    std::copy_n(data.begin(), frame.len, frame.data);
    return frame;
}

// One text as name pieces: up to 21 bytes each, the last one marked as the line's end.
void NamePieces(std::vector<T_BT_MSG>& out, std::string_view line, bool second) {
    size_t at = 0;
    do {
        std::string_view piece = line.substr(at, BT_DATA_MAX - 1);
        at += piece.size();
        bool last = at >= line.size();
        std::vector<uint8_t> data{static_cast<uint8_t>((second ? 2 : 0) + (last ? 1 : 0))};
        data.insert(data.end(), piece.begin(), piece.end());
        out.push_back(Make(BT_PB_NAME_IND, data));
    } while (at < line.size());
}

uint8_t NumberKind(std::string_view params) {
    std::string upper(params);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (upper.find("CELL") != std::string::npos) return 1;
    if (upper.find("HOME") != std::string::npos) return 3;
    if (upper.find("WORK") != std::string::npos) return 2;
    if (upper.find("FAX") != std::string::npos) return 0;
    return 4;
}

std::string HexAddr(const BtAddr& a) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return text;
}

std::optional<BtAddr> ParseAddr(std::string_view text) {
    if (text.size() != 12) return std::nullopt;
    BtAddr a{};
    for (size_t i = 0; i < 6; ++i) {
        unsigned v = 0;
        for (char c : text.substr(2 * i, 2)) {
            int d = c >= '0' && c <= '9' ? c - '0'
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
std::string NameLineFor(const std::string& book, const std::string& number) {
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
            match = match || (colon != std::string::npos && line.substr(colon + 1) == number);
        } else if (line == "END:VCARD" && match) {
            return fn.empty() ? n : fn;
        }
    }
    return {};
}

}  // namespace

BtModuleSim::BtModuleSim(BtModuleConfig cfg) : cfg_(std::move(cfg)) {
    if (cfg_.version.empty()) cfg_.version = cfg_.new_firmware ? "v03.01" : "v01.5";
    LoadMemory();
}

// One line per fact: "paired ADDR" in slot order, "last ADDR". Lines that are not these are
// skipped; so is a memory that cannot be read.
void BtModuleSim::LoadMemory() {
    if (cfg_.memory.empty()) return;
    std::ifstream in(cfg_.memory);
    if (!in) return;
    std::vector<BtAddr> paired;
    for (std::string line; std::getline(in, line) && paired.size() < 8;) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::optional<BtAddr> addr = ParseAddr(line.substr(space + 1));
        if (!addr) continue;
        if (line.compare(0, space, "paired") == 0 &&
            std::find(paired.begin(), paired.end(), *addr) == paired.end())
            paired.push_back(*addr);
        else if (line.compare(0, space, "last") == 0)
            lastPhone_ = addr;
    }
    cfg_.paired = std::move(paired);
    if (lastPhone_ && std::find(cfg_.paired.begin(), cfg_.paired.end(), *lastPhone_) ==
                          cfg_.paired.end())
        lastPhone_.reset();
}

void BtModuleSim::SaveMemory() const {
    if (cfg_.memory.empty()) return;
    std::filesystem::path temp = cfg_.memory;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const BtAddr& a : cfg_.paired) out << "paired " << HexAddr(a) << "\n";
        if (lastPhone_) out << "last " << HexAddr(*lastPhone_) << "\n";
        if (!out.flush()) return;
    }
    std::error_code ec;
    std::filesystem::rename(temp, cfg_.memory, ec);
}

void BtModuleSim::Forget(const std::vector<BtAddr>& before) {
    if (before == cfg_.paired) return;
    if (lastPhone_ && std::find(cfg_.paired.begin(), cfg_.paired.end(), *lastPhone_) ==
                          cfg_.paired.end())
        lastPhone_.reset();
    SaveMemory();
}

void BtModuleSim::Reset() {
    state_ = bt_state_uninit;
    connected_.reset();
    reconnectDue_ = true;
    call_ = bt_call_none;
    callNumber_.clear();
    callIncoming_ = false;
    pairing_.reset();
    download_.clear();
    downloadOpen_ = false;
    Send(BT_UART_IND, {});
}

std::vector<T_BT_MSG> BtModuleSim::TakeOutput() { return std::exchange(out_, {}); }

std::optional<std::vector<uint8_t>> BtModuleSim::LastCommand(uint8_t id) const {
    auto it = last_.find(id);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

void BtModuleSim::Send(uint8_t id, std::vector<uint8_t> data) { out_.push_back(Make(id, data)); }

void BtModuleSim::SetState(uint8_t state) {
    state_ = state;
    Send(BT_STATE_IND, {state});
}

void BtModuleSim::Result(uint8_t command, uint8_t code) { Send(BT_MSG_RES, {command, code}); }

const BtPhone* BtModuleSim::Phone(const BtAddr& addr) const {
    for (const BtPhone& p : cfg_.phones)
        if (p.addr == addr) return &p;
    return nullptr;
}

void BtModuleSim::Log(const T_BT_MSG& frame) {
    std::ostringstream line;
    line << "{\"id\":" << int(frame.id) << ",\"name\":\"" << BT_MessageName(frame.id) << "\"";
    if (frame.id == BT_PIN_CODE_RES) {
        line << ",\"data\":\"hidden\"";  // a PIN is never written down
    } else {
        line << ",\"data\":[";
        std::span<const BYTE> data = FrameData(frame);
        for (size_t i = 0; i < data.size(); ++i) line << (i ? "," : "") << int(data[i]);
        line << "]";
    }
    line << "}";
    log_.push_back(line.str());
}

void BtModuleSim::Command(const T_BT_MSG& frame) {
    Log(frame);
    std::span<const BYTE> d = FrameData(frame);
    last_[frame.id] = std::vector<uint8_t>(d.begin(), d.end());
    auto byte = [&](size_t i) -> uint8_t { return i < d.size() ? d[i] : 0; };
    auto addrAt = [&](size_t i) {
        BtAddr a{};
        for (size_t k = 0; k < 6; ++k) a[k] = byte(i + k);
        return a;
    };
    auto result = cfg_.results.find(frame.id);
    if (result != cfg_.results.end()) {
        Result(frame.id, result->second);
        if (result->second != RES_OK) return;
    }
    const int count = cfg_.reported_count >= 0 ? cfg_.reported_count
                                               : static_cast<int>(cfg_.paired.size());
    auto slotAddr = [&](size_t slot) {
        return slot < cfg_.paired.size() ? cfg_.paired[slot] : BtAddr{};
    };
    switch (frame.id) {
        case BT_INIT_REQ:
            Send(BT_INIT_RES, {1});
            SetState(bt_state_init);
            break;
        case BT_LOCAL_ADDR_REQ: Send(BT_LOCAL_ADDR_RES, WithAddr(cfg_.local_addr)); break;
        case BT_VERSION_REQ: Send(BT_VERSION_RES, Bytes(cfg_.version)); break;
        case BT_LOCAL_NAME_SET_REQ: Send(BT_LOCAL_NAME_IND, {d.begin(), d.end()}); break;
        case BT_PAIRED_DEVICE_NUM_REQ: Send(BT_PAIRED_DEVICE_NUM_RES, {uint8_t(count)}); break;
        case BT_PAIRED_DEVICE_ADDR_REQ:
            Send(BT_PAIRED_DEVICE_ADDR_RES, [&] {
                std::vector<uint8_t> data{byte(0)};
                for (uint8_t b : slotAddr(byte(0))) data.push_back(b);
                return data;
            }());
            break;
        case BT_CONN_DEV_TBL_GET_COUNT_REQ:
            Send(BT_CONN_DEV_TBL_GET_COUNT_IND, {uint8_t(count)});
            break;
        case BT_CONN_DEV_TBL_GET_ITEM_REQ:
            Send(BT_CONN_DEV_TBL_GET_ITEM_IND,
                 WithAddr(byte(0) >= 1 ? slotAddr(byte(0) - 1u) : BtAddr{}, {byte(0)}));
            Send(BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT, {});
            break;
        case BT_CONN_DEV_TBL_DEL_REQ: {
            const std::vector<BtAddr> before = cfg_.paired;
            BtAddr a = addrAt(0);
            std::erase(cfg_.paired, a);
            Forget(before);
            if (result == cfg_.results.end()) Result(frame.id, RES_OK);
            break;
        }
        case BT_CONN_DEV_TBL_DEL_ITEM_REQ: {
            const std::vector<BtAddr> before = cfg_.paired;
            if (byte(0) >= 1 && byte(0) <= cfg_.paired.size())
                cfg_.paired.erase(cfg_.paired.begin() + (byte(0) - 1));
            Forget(before);
            if (result == cfg_.results.end()) Result(frame.id, RES_OK);
            break;
        }
        case BT_PAIRED_DEL_ALL_REQ:
        case BT_CONN_DEV_TBL_DEL_ALL_REQ: {
            const std::vector<BtAddr> before = cfg_.paired;
            cfg_.paired.clear();
            Forget(before);
            if (result == cfg_.results.end()) Result(frame.id, RES_OK);
            break;
        }
        case BT_PAIRING_START_REQ: SetState(bt_state_pairable); break;
        case BT_PAIRING_STOP_REQ:
            pairing_.reset();
            SetState(bt_state_connectable);
            break;
        case BT_PIN_CODE_RES:
            if (pairing_) {
                const BtPhone& phone = cfg_.phones[*pairing_];
                bool ok = std::string(d.begin(), d.end()) == phone.pin;
                if (ok && std::find(cfg_.paired.begin(), cfg_.paired.end(), phone.addr) ==
                              cfg_.paired.end()) {
                    cfg_.paired.push_back(phone.addr);
                    SaveMemory();
                }
                // A phone paired from its own menu connects before the module reports the
                // pairing; the phone on the line before is let go.
                if (ok && !pairingByHost_ && phone.connects_after_pairing &&
                    connected_ != phone.addr) {
                    if (connected_) {
                        for (uint8_t q : {bt_profile_hf, bt_profile_a2dp, bt_profile_pbap})
                            Send(BT_DISCONNECT_IND, {q, 0});
                        connected_.reset();
                    }
                    ConnectAll(phone.addr);
                }
                pairing_.reset();
                Send(BT_PAIR_RSLT, {uint8_t(ok ? bt_pair_success : bt_pair_failed)});
                SetState(bt_state_connectable);
            }
            break;
        case BT_PAIR_REQ:
            for (size_t i = 0; i < cfg_.phones.size(); ++i)
                if (cfg_.phones[i].addr == addrAt(0)) PhoneRequestsPairing(i, true);
            break;
        case BT_AUTO_CONNECT_REQ: AutoConnect(d.size() < 2 || byte(1) != 0); break;
        case BT_AUTO_CONNECT_OFF_REQ: AutoConnect(false); break;
        case BT_INQ_REQ:
            for (const BtPhone& p : cfg_.phones) Send(BT_INQ_RSLT, WithAddr(p.addr));
            Send(BT_INQ_CMLT, {});
            break;
        case BT_CONNECT_REQ: {
            BtAddr a = addrAt(1);
            const BtPhone* phone = Phone(a);
            if (!phone || cfg_.silent_connect) break;
            uint8_t p = byte(0);
            if (cfg_.refuse_connect) {
                Send(BT_DISCONNECT_IND, {p, 1});
                break;
            }
            if (p == bt_profile_all) {
                ConnectAll(a);
            } else if (p != bt_profile_pbap || phone->pbap) {
                Connect(p, a);  // without the phone-book profile the request goes unanswered
            }
            break;
        }
        case BT_DISCONNECT_REQ: {
            uint8_t p = byte(0);
            if (p == bt_profile_all) {
                for (uint8_t q : {bt_profile_hf, bt_profile_a2dp, bt_profile_pbap})
                    Send(BT_DISCONNECT_IND, {q, 0});
            } else {
                Send(BT_DISCONNECT_IND, {p, 0});
            }
            if (p == bt_profile_all || p == bt_profile_hf) connected_.reset();
            break;
        }
        case BT_CALL_REQ:
            if (connected_) {
                if (byte(0) == 1) lastDialled_.assign(d.begin() + 1, d.end());
                callNumber_ = byte(0) == 2 ? std::string() : lastDialled_;
                callIncoming_ = false;
                if (!callNumber_.empty()) RecordCall(2, callNumber_);
                call_ = bt_call_outgoing_call;
                Send(BT_CALL_STATE_IND, {call_});
            }
            break;
        case BT_ACCEPT_CALL_REQ:
            if (call_ == bt_call_incoming_call) RemoteAnswers();
            break;
        case BT_HANGUP_REQ:
            if (call_ != bt_call_none) RemoteHangsUp();
            break;
        case BT_CALL_CONDITION_REQ: Send(BT_EXTRA_PARAM_IND, {1, 4, 5}); break;
        case BT_PB_DL_START: {
            const BtPhone* phone = connected_ ? Phone(*connected_) : nullptr;
            uint8_t kind = byte(2);
            if (!phone || kind > 3) break;
            download_.clear();
            for (auto& entry : BookFrames(phone->books[kind])) download_.push_back(entry);
            downloadOpen_ = true;
            Send(PB_STATE_IND, {bt_pb_downloading});
            break;
        }
        case BT_PB_DL_STOP:
            if (downloading()) {
                download_.clear();
                downloadOpen_ = false;
                Send(PB_STATE_IND, {bt_pb_none});
            }
            break;
        case BT_AVRCP_KEY_REQ:
            if (byte(1) == 1) {  // on release
                static const uint8_t kState[] = {bt_av_streaming, bt_av_pause, bt_av_stop};
                if (byte(0) < 3) Send(AV_STATE_IND, {kState[byte(0)]});
                Send(BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND, {byte(0)});
            }
            break;
        default: break;  // recorded only (50, 53, 54, 87, ...)
    }
}

void BtModuleSim::ConnectAll(const BtAddr& addr) {
    const BtPhone* phone = Phone(addr);
    if (!phone) return;
    Connect(bt_profile_hf, addr);
    Connect(bt_profile_a2dp, addr);
    if (phone->pbap) Connect(bt_profile_pbap, addr);
}

// Automatic reconnection: the first switch after a start brings back the phone connected
// last, when it is still paired and in reach and no phone has come since.
void BtModuleSim::AutoConnect(bool on) {
    if (!std::exchange(reconnectDue_, false) || !on || connected_ || !lastPhone_) return;
    if (std::find(cfg_.paired.begin(), cfg_.paired.end(), *lastPhone_) == cfg_.paired.end())
        return;
    ConnectAll(*lastPhone_);
}

void BtModuleSim::RecordCall(size_t kind, const std::string& number) {
    BtPhone* phone = nullptr;
    for (BtPhone& p : cfg_.phones)
        if (connected_ && p.addr == *connected_) phone = &p;
    if (!phone) return;
    static const char* const kWhat[] = {"", "RECEIVED", "DIALED", "MISSED"};
    char when[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y%m%dT%H%M%S", &tm);
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    const std::string name = NameLineFor(phone->books[0], number);
    if (!name.empty()) card += name + "\r\n";
    card += "TEL:" + number + "\r\nX-IRMC-CALL-DATETIME;" + kWhat[kind] + ":" + when +
            "\r\nEND:VCARD\r\n";
    phone->books[kind].insert(0, card);  // the newest first, as phones list them
}

void BtModuleSim::Connect(uint8_t profile, const BtAddr& addr) {
    bool first = !connected_;
    connected_ = addr;
    reconnectDue_ = false;
    if (profile == bt_profile_hf && lastPhone_ != addr) {
        lastPhone_ = addr;
        SaveMemory();
    }
    Send(BT_CONNECT_CMLT, WithAddr(addr, {profile}));
    if (!first || profile != bt_profile_hf) return;
    const BtPhone* phone = Phone(addr);
    // The name: its first 16 bytes with the address, the rest after it.
    std::vector<uint8_t> name = Bytes(phone->name);
    std::vector<uint8_t> head(name.begin(), name.begin() + std::min<size_t>(16, name.size()));
    Send(BT_RMT_NAME_RES, WithAddr(addr, head));
    Send(BT_RMT_NAME_RES_CMLT,
         std::vector<uint8_t>(name.begin() + head.size(), name.end()));
    Send(BT_EXTRA_PARAM_IND, {1, 4, 5});
    Send(BT_VOICE_CALL, {0, uint8_t(phone->voice ? 1 : 0)});
}

void BtModuleSim::PhoneRequestsPairing(size_t phone, bool byHost) {
    if (phone >= cfg_.phones.size()) return;
    pairing_ = phone;
    pairingByHost_ = byHost;
    Send(BT_PIN_CODE_IND, {});
}

void BtModuleSim::PairingTimesOut() {
    pairing_.reset();
    Send(BT_PAIR_RSLT, {bt_pair_timeout});
    SetState(bt_state_connectable);
}

void BtModuleSim::IncomingCall(const std::string& number) {
    callNumber_ = number;
    callIncoming_ = true;
    call_ = bt_call_incoming_call;
    Send(BT_CALL_STATE_IND, {call_});
    Send(BT_CALL_STATE_IND, {call_});  // the module repeats it while the phone rings
    Send(BT_CALLER_ID_IND, Bytes(number));
}

void BtModuleSim::Tick(uint64_t now) {
    if (call_ != bt_call_incoming_call) {
        lastRing_.reset();
        return;
    }
    if (!lastRing_) {
        lastRing_ = now;
    } else if (now - *lastRing_ >= kRingRepeatMs) {
        Send(BT_CALL_STATE_IND, {call_});
        lastRing_ = now;
    }
}

void BtModuleSim::RemoteAnswers() {
    if (std::exchange(callIncoming_, false)) RecordCall(1, callNumber_);
    call_ = bt_call_active;
    Send(BT_CALL_STATE_IND, {call_});
    SetState(bt_state_sco_connected);
}

void BtModuleSim::RemoteHangsUp() {
    if (std::exchange(callIncoming_, false)) RecordCall(3, callNumber_);  // never answered
    call_ = bt_call_none;
    Send(BT_CALL_STATE_IND, {call_});
    SetState(bt_state_connectable);
}

void BtModuleSim::PhoneDisconnects(uint8_t profile) {
    Send(BT_DISCONNECT_IND, {profile, 1});
    if (profile == bt_profile_hf) connected_.reset();
}

bool BtModuleSim::SetBook(size_t phone, size_t kind, std::string vcf) {
    if (phone >= cfg_.phones.size() || kind >= cfg_.phones[phone].books.size()) return false;
    cfg_.phones[phone].books[kind] = std::move(vcf);
    return true;
}

bool BtModuleSim::PumpDownload(size_t entries) {
    if (!downloadOpen_) return false;
    for (size_t i = 0; i < entries && !download_.empty(); ++i) {
        out_.insert(out_.end(), download_.front().begin(), download_.front().end());
        download_.pop_front();
    }
    if (download_.empty()) {
        downloadOpen_ = false;
        Send(PB_STATE_IND, {bt_pb_none});
    }
    return true;
}

std::vector<uint8_t> BtModuleSim::Wire(const std::vector<T_BT_MSG>& frames, BtWireFault fault) {
    std::vector<uint8_t> bytes;
    auto put = [&](const T_BT_MSG& f) {
        auto b = FrameBytes(f);
        bytes.insert(bytes.end(), b.begin(), b.end());
    };
    switch (fault) {
        case BtWireFault::None: break;
        case BtWireFault::StrayByte: bytes.push_back(0x5A); break;
        case BtWireFault::LenAbove22: {
            T_BT_MSG bad = Make(BT_STATE_IND, {2});
            bad.len = 40;
            put(bad);
            break;
        }
        case BtWireFault::BadIds:
            for (uint8_t id : {0, 2, 131}) put(Make(id, {1}));
            break;
    }
    for (const T_BT_MSG& f : frames) put(f);
    return bytes;
}

std::vector<std::vector<T_BT_MSG>> BtModuleSim::BookFrames(const std::string& vcf) {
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
        if (line == "BEGIN:VCARD") {
            nameLines.clear();
            nameProp.clear();
            numbers.clear();
            time.reset();
            continue;
        }
        if (line == "END:VCARD") {
            entry.clear();
            entry.push_back(Make(BT_PB_IND_START, {}));
            for (size_t k = 0; k < nameLines.size() && k < 2; ++k)
                NamePieces(entry, nameLines[k], k == 1);
            entry.insert(entry.end(), numbers.begin(), numbers.end());
            if (time) entry.push_back(Make(BT_PB_TIME_IND, Bytes(time->substr(0, 15))));
            entry.push_back(Make(BT_PB_IND_END, {}));
            entries.push_back(entry);
            continue;
        }
        size_t colon = line.find(':');
        std::string prop = line.substr(0, line.find_first_of(";:"));
        if ((prop == "FN" || (prop == "N" && nameProp != "FN"))) {
            nameProp = prop;
            nameLines = {line};
            // A quoted-printable line that ends in a soft break goes on in the next line.
            if (!line.empty() && line.back() == '=' && i + 1 < lines.size())
                nameLines.push_back(lines[++i]);
        } else if (prop == "TEL" && colon != std::string::npos) {
            std::vector<uint8_t> data{NumberKind(line.substr(0, colon))};
            std::string digits = line.substr(colon + 1, BT_DATA_MAX - 1);
            data.insert(data.end(), digits.begin(), digits.end());
            numbers.push_back(Make(BT_PB_NUMBER_IND, data));
        } else if (prop == "X-IRMC-CALL-DATETIME" && colon != std::string::npos) {
            time = line.substr(colon + 1);
        }
    }
    return entries;
}

}  // namespace unit::sim
