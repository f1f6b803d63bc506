#pragma once
// The Bluetooth module of the unit, simulated: it takes the host's command frames and
// answers with indication frames as the module does: the start-up handshake (old or new
// firmware), the paired-device table, pairing with a scripted phone and its PIN, profile
// connections, calls, phone-book downloads from vCard texts and AVRCP keys. It is driven
// directly (command, then take_output); a host puts it on a line. Every command is kept as
// one JSON line; the PIN is never written into it.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/BtFrame.h"
#include "system/BtMessages.h"

namespace unit::sim {

using BtAddr = std::array<uint8_t, 6>;

// A phone near the unit.
struct BtPhone {
    BtAddr addr{};
    std::string name;  // UTF-8, as the phone reports it
    std::string pin = "0000";
    bool pbap = true;                     // offers the phone-book profile
    bool voice = true;                    // offers voice recognition
    bool connects_after_pairing = false;  // paired from its own menu, it connects at once
    // vCard texts per list kind: contacts, received, outgoing, missed.
    std::array<std::string, 4> books;
};

struct BtModuleConfig {
    bool new_firmware = true;
    std::string version;  // "" gives "v03.01" (new) or "v01.5" (old)
    BtAddr local_addr{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13};
    std::vector<BtPhone> phones;         // phones in reach
    std::vector<BtAddr> paired;          // the paired table, in slot order
    int reported_count = -1;             // the count the module reports (-1: the table's size)
    std::map<uint8_t, uint8_t> results;  // commands answered with BT_MSG_RES and this code
    bool silent_connect = false;         // a connect request gets no answer
    bool refuse_connect = false;         // a connect request gets 30{profile, 1}
    // The module's own memory (the paired table and the phone connected last), kept in this
    // file between starts; none when empty.
    std::filesystem::path memory;
};

// Faults on the line, for the host's writer.
enum class BtWireFault {
    None,
    StrayByte,   // a stray byte before the frames
    LenAbove22,  // a frame whose len is 40 before the frames
    BadIds,      // frames with ids 0, 2 and 131 before the frames
};

class BtModuleSim {
public:
    explicit BtModuleSim(BtModuleConfig cfg);

    // Released from reset: state uninit, then BT_UART_IND.
    void reset();
    // One command frame of the host.
    void command(const btlink::T_BT_MSG& frame);
    // The indications produced since the last call.
    std::vector<btlink::T_BT_MSG> take_output();
    // The commands as JSON lines ({"id":27,"name":"BT_CONNECT_REQ","data":[255,...]}).
    const std::vector<std::string>& command_log() const { return log_; }
    // The last data of a recorded command (43, 48, 49, 50, 53, 54, 87, ...).
    std::optional<std::vector<uint8_t>> last_command(uint8_t id) const;

    // The scripted phones. A phone that asks for pairing by itself (not for BT_PAIR_REQ)
    // and connects after pairing takes the line from the phone connected before.
    void phone_requests_pairing(size_t phone, bool byHost = false);  // BT_PIN_CODE_IND
    void pairing_times_out();                                        // BT_PAIR_RSLT 2
    void incoming_call(const std::string& number);
    void remote_answers();
    void remote_hangs_up();
    void phone_disconnects(uint8_t profile);
    // Replaces a phone's vCard text for one list kind (0-3); false for no such phone or kind.
    bool set_book(size_t phone, size_t kind, std::string vcf);
    // The phone whose book a person means: the one connected, else the one connected
    // last, else the first paired phone in reach, else the first phone in reach.
    size_t book_phone() const;
    const BtPhone& phone(size_t index) const { return cfg_.phones.at(index); }
    // Moves up to `entries` entries of a running download into the output; the end of the
    // download follows the last one. False when no download runs.
    bool pump_download(size_t entries);
    // The time (ms of any steady clock): while a call rings, the module repeats its
    // incoming state every kRingRepeatMs, as a ringing phone does.
    void tick(uint64_t now_ms);
    static constexpr uint64_t kRingRepeatMs = 3000;

    uint8_t state() const { return state_; }
    const std::vector<BtAddr>& paired() const { return cfg_.paired; }
    std::optional<BtAddr> connected() const { return connected_; }
    std::optional<BtAddr> last_connected() const { return lastPhone_; }
    bool downloading() const { return !download_.empty() || downloadOpen_; }

    // The line bytes of frames, with a fault before them.
    static std::vector<uint8_t> wire(const std::vector<btlink::T_BT_MSG>& frames,
                                     BtWireFault fault = BtWireFault::None);
    // The indications of one vCard book as the module sends them (without 56).
    static std::vector<std::vector<btlink::T_BT_MSG>> book_frames(const std::string& vcf);

private:
    void send(uint8_t id, std::vector<uint8_t> data);
    void set_state(uint8_t state);
    void send_result(uint8_t command, uint8_t code);
    void connect(uint8_t profile, const BtAddr& addr);
    const BtPhone* phone_at(const BtAddr& addr) const;
    void log(const btlink::T_BT_MSG& frame);
    void connect_all(const BtAddr& addr);
    void auto_connect(bool on);
    void paired(const BtPhone& phone);
    // The phone's call history as its own vCard lists: received 1, outgoing 2, missed 3.
    void record_call(size_t kind, const std::string& number);
    void load_memory();
    void save_memory() const;
    void forget(const std::vector<BtAddr>& pairedBefore);  // after a deletion

    BtModuleConfig cfg_;
    uint8_t state_ = btlink::bt_state_uninit;
    std::vector<btlink::T_BT_MSG> out_;
    std::vector<std::string> log_;
    std::map<uint8_t, std::vector<uint8_t>> last_;
    std::optional<size_t> pairing_;  // the phone that asked for a PIN
    bool pairingByHost_ = false;
    std::optional<BtAddr> connected_;
    std::optional<BtAddr> lastPhone_;  // the phone connected last, reconnected at start
    bool reconnectDue_ = false;        // the first automatic-reconnection switch since reset
    std::string callNumber_;           // the number of the call under way
    std::string lastDialled_;          // what a redial calls
    bool callIncoming_ = false;
    uint8_t call_ = btlink::bt_call_none;
    std::optional<uint64_t> lastRing_;  // when the ringing call's state went last
    std::deque<std::vector<btlink::T_BT_MSG>> download_;
    bool downloadOpen_ = false;
};

}  // namespace unit::sim
