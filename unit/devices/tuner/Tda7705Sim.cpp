/*
 * Every bus transfer is sorted by address to the EEPROM or the tuner. Tuner word writes land in a
 * map that later reads answer from, except that a write starting at the mailbox address is decoded
 * as a command. The frame is checked, the command changes tuning, seek, measurement or memory
 * state, and its reply is put in that same map for the next read to fetch. One mutex guards the
 * state; the private helpers expect it to be held already. Tuning events gathered during a command
 * reach the hook only once the lock is released. Busy and settling phases last a number of status
 * reads, not a span of time.
 */
#include "Tda7705Sim.h"

#include <algorithm>
#include <thread>

#include "BoardGpioSim.h"
#include "ce/devices.h"

namespace unit::tuner {
namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint32_t kBadEcho = 0xFFF000;  // a reply header that names no command

// Words travel high byte first: 01 90 00 gives 0x019000.
uint32_t word24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
void put24(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w >> 16);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w);
}
// Sign-extends a 24-bit word: bit 23 set means negative, so 0xFFFF9C becomes -100, a downward seek
// step.
int32_t signed24(uint32_t w) {
    return (w & 0x800000) ? int32_t(w) - 0x1000000 : int32_t(w);
}

// Spins instead of sleeping, because a sleep can overrun by far more than the few bytes' time
// being modelled. Zero or negative returns at once.
void spend(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return;
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace

Tda7705Sim::Tda7705Sim() {
    stations_ = default_fm_band();
}

// The tuned frequency stays as it is and the hook is not called; the next read simply looks the
// frequency up in the new table.
void Tda7705Sim::set_stations(std::vector<Station> stations) {
    std::lock_guard g(lock_);
    stations_ = std::move(stations);
}

void Tda7705Sim::on_tuned(std::function<void(uint32_t, const Station*)> hook) {
    std::lock_guard g(lock_);
    on_tuned_ = std::move(hook);
}

// Each call with true counts a reset and clears the chip state, so call it on pin edges, not to
// repeat a level.
void Tda7705Sim::set_reset_pin(bool high) {
    std::lock_guard g(lock_);
    if (!high) {
        in_reset_ = true;
        return;
    }
    restart();  // a rising edge ends a reset: the line was low before it
    in_reset_ = false;
}

void Tda7705Sim::attach_reset(unit::dev::BoardGpioSim& gpio) {
    // The listener holds a plain pointer to this object, so the simulator has to outlive the edges
    // the board simulator sends.
    gpio.add_listener(2, 0x00000001, [this](const dev::GpioEdge& e) { set_reset_pin(e.high); });
}

// Drops the chip's memories, registers and AF measurements. Tuned frequency, band limits, EEPROM,
// logs and fault knobs survive, so a test can set a fault first and reset afterwards. The lock
// must be held.
void Tda7705Sim::restart() {
    ++resets_;
    direct_.clear();
    x_.clear();
    y_.clear();
    fe_regs_.clear();
    regs_.clear();
    boot_words_ = 0;
    busy_left_ = 0;
    seeking_ = false;
    af_pending_.reset();
    af_last_.reset();
}

void Tda7705Sim::set_absent(bool absent) {
    std::lock_guard g(lock_);
    absent_ = absent;
}
void Tda7705Sim::fail_next_transfers(int n) {
    // Counts down only on tuner transfers that reach a present chip out of reset; EEPROM traffic
    // does not use it up.
    std::lock_guard g(lock_);
    fail_next_ = n;
}
void Tda7705Sim::wrong_echo_next(int n) {
    // Used up only by frames that are otherwise well formed; a bad checksum leaves the count
    // alone.
    std::lock_guard g(lock_);
    wrong_echo_ = n;
}
void Tda7705Sim::refuse_command(uint32_t number) {
    std::lock_guard g(lock_);
    refused_command_ = number;
}
void Tda7705Sim::set_busy_polls(int n) {
    std::lock_guard g(lock_);
    busy_polls_ = n;
}
void Tda7705Sim::set_settle_polls(int n) {
    std::lock_guard g(lock_);
    settle_polls_ = n;
}
void Tda7705Sim::set_eeprom_absent(bool absent) {
    std::lock_guard g(lock_);
    eeprom_absent_ = absent;
}
void Tda7705Sim::set_eeprom(std::vector<uint8_t> bytes) {
    std::lock_guard g(lock_);
    eeprom_ = std::move(bytes);
}
void Tda7705Sim::script_seek_status(std::vector<std::array<uint32_t, 4>> replies) {
    // Replaces any scripted replies still waiting.
    std::lock_guard g(lock_);
    scripted_.assign(replies.begin(), replies.end());
}
void Tda7705Sim::set_byte_cost(std::chrono::nanoseconds per_byte) {
    std::lock_guard g(lock_);
    byte_cost_ = per_byte;
}

std::vector<Transfer> Tda7705Sim::transfers() const {
    std::lock_guard g(lock_);
    return transfers_;
}
std::vector<Command> Tda7705Sim::commands() const {
    std::lock_guard g(lock_);
    return commands_;
}
std::vector<uint32_t> Tda7705Sim::command_numbers() const {
    std::lock_guard g(lock_);
    std::vector<uint32_t> out;
    for (const Command& c : commands_)
        if (c.accepted) out.push_back(c.number);
    return out;
}
// Clears the record of traffic only. The boot word count belongs to the reset and the reset count
// is kept, so neither starts again here.
void Tda7705Sim::clear_log() {
    std::lock_guard g(lock_);
    transfers_.clear();
    commands_.clear();
    raw_writes_.clear();
    word_writes_.clear();
    bytes_ = 0;
}
size_t Tda7705Sim::transfer_count() const {
    std::lock_guard g(lock_);
    return transfers_.size();
}
size_t Tda7705Sim::bytes_on_bus() const {
    std::lock_guard g(lock_);
    return bytes_;
}
uint32_t Tda7705Sim::tuned_khz() const {
    std::lock_guard g(lock_);
    return tuned_;
}
uint32_t Tda7705Sim::band_min_khz() const {
    std::lock_guard g(lock_);
    return band_min_;
}
uint32_t Tda7705Sim::band_max_khz() const {
    std::lock_guard g(lock_);
    return band_max_;
}
uint32_t Tda7705Sim::x_mem(uint32_t addr) const {
    std::lock_guard g(lock_);
    // Goes through the same lookup as the read command, so signal words follow the tuned station
    // instead of stored memory.
    return read_x(addr);
}
uint32_t Tda7705Sim::y_mem(uint32_t addr) const {
    std::lock_guard g(lock_);
    auto it = y_.find(addr);
    return it == y_.end() ? 0 : it->second;
}
size_t Tda7705Sim::boot_words() const {
    std::lock_guard g(lock_);
    return boot_words_;
}
std::vector<std::pair<uint32_t, uint32_t>> Tda7705Sim::raw_writes() const {
    std::lock_guard g(lock_);
    return raw_writes_;
}
std::vector<std::pair<uint32_t, uint32_t>> Tda7705Sim::word_writes() const {
    std::lock_guard g(lock_);
    return word_writes_;
}
bool Tda7705Sim::in_reset() const {
    std::lock_guard g(lock_);
    return in_reset_;
}
int Tda7705Sim::resets() const {
    std::lock_guard g(lock_);
    return resets_;
}

bool Tda7705Sim::transfer(uint8_t address, std::span<const uint8_t> write,
                          std::span<uint8_t> read) {
    Notify notify;
    std::function<void(uint32_t, const Station*)> hook;
    bool ok;
    {
        std::lock_guard g(lock_);
        Transfer t{address, {write.begin(), write.end()}, read.size(), false};
        // One address byte, plus a second when a write is followed by a read, since the repeated
        // start sends the address again. Writing 3 and reading 3 bytes counts 8; writing 6 alone
        // counts 7.
        bytes_ += 1 + write.size() + read.size() + (read.empty() || write.empty() ? 0 : 1);
        // Spent with the lock held, so other threads wait for the bus as they would for a real
        // one.
        spend(byte_cost_ * int64_t(1 + write.size() + read.size()));
        if (address == kTunerAddress) {
            // Tested before the failure count, so an absent or held chip does not consume planned
            // failures.
            if (absent_ || in_reset_)
                ok = false;
            else if (fail_next_ > 0) {
                --fail_next_;
                ok = false;
            } else
                ok = tuner_transfer(write, read, notify);
        } else if ((address & 0x78) == kEepromAddress) {
            ok = eeprom_transfer(address, write, read);
        } else {
            ok = false;
        }
        t.acked = ok;
        // Failed transfers are logged too, with acked false.
        transfers_.push_back(std::move(t));
        hook = on_tuned_;
    }
    // The hook is a copy and runs unlocked, so it may call back into the simulator; the mutex is
    // not recursive and would deadlock otherwise. It runs on the thread that made the transfer.
    if (hook)
        for (auto& [khz, station] : notify) hook(khz, station);
    return ok;
}

bool Tda7705Sim::eeprom_transfer(uint8_t address, std::span<const uint8_t> write,
                                 std::span<uint8_t> read) {
    if (eeprom_absent_) return false;
    // The low three address bits pick a 256-byte block: address 0x52 with pointer 0x10 reads from
    // offset 0x210.
    size_t block = size_t(address & 0x07) << 8;
    // Only the first byte written counts, as the new pointer; the contents never change over the
    // bus. Without a write, reading goes on from where the last read ended.
    if (!write.empty()) eeprom_pointer_ = write[0];
    size_t pos = block + eeprom_pointer_;
    for (uint8_t& b : read) {
        // Bytes past the end of the image read as 0xFF, so an empty image looks like an erased
        // part.
        b = pos < eeprom_.size() ? eeprom_[pos] : 0xFF;
        ++pos;
    }
    // The pointer keeps eight bits: 0xFE after a 4-byte read becomes 0x02.
    eeprom_pointer_ = uint8_t(eeprom_pointer_ + read.size());
    return true;
}

// The first three bytes hold the form in the top nibble and a 20-bit address below it: F1 90 00 is
// form 0xF0 at 0x019000. Returning false means no acknowledge, and nothing is changed in that
// case.
bool Tda7705Sim::tuner_transfer(std::span<const uint8_t> write, std::span<uint8_t> read,
                                Notify& notify) {
    if (write.size() < 3) return false;
    const uint8_t form = write[0] & 0xF0;
    const uint32_t addr = uint32_t(write[0] & 0x0F) << 16 | uint32_t(write[1]) << 8 | write[2];
    const auto body = write.subspan(3);
    if (!read.empty()) {  // memory read
        if (!body.empty() || read.size() % 3 != 0) return false;
        size_t n = read.size() / 3;
        // Form 0x30 reads exactly one word and 0x70 two or more; a form that disagrees with the
        // length is refused.
        if ((form == 0x30) != (n == 1) || (form != 0x30 && form != 0x70)) return false;
        for (size_t i = 0; i < n; ++i) {
            auto it = direct_.find(addr + uint32_t(i));
            // Addresses never written read as zero.
            put24(read.data() + 3 * i, it == direct_.end() ? 0 : it->second);
        }
        return true;
    }
    if (form == 0x90 || form == 0xF0) {  // 24-bit words
        if (body.empty() || body.size() % 3 != 0) return false;
        size_t n = body.size() / 3;
        // The single form 0x90 needs one word and the burst form 0xF0 at least two, as with reads.
        if ((form == 0x90) != (n == 1)) return false;
        std::vector<uint32_t> words(n);
        for (size_t i = 0; i < n; ++i) words[i] = word24(body.data() + 3 * i);
        // Only a write that starts exactly here is a command. It goes to the command log and is
        // neither stored as memory nor listed among the word writes.
        if (addr == kMailbox) {
            mailbox(words, notify);
        } else {
            for (size_t i = 0; i < n; ++i) {
                direct_[addr + uint32_t(i)] = words[i];
                word_writes_.push_back({addr + uint32_t(i), words[i]});
            }
        }
        return true;
    }
    if (form == 0x80 || form == 0xE0) {  // raw 32-bit records
        if (body.empty() || body.size() % 4 != 0) return false;
        size_t n = body.size() / 4;
        if ((form == 0x80) != (n == 1)) return false;
        uint32_t first =
            uint32_t(body[0]) << 24 | uint32_t(body[1]) << 16 | uint32_t(body[2]) << 8 | body[3];
        // The record contents are not kept: a burst logs its start address and first record, while
        // the boot count grows by all its records.
        raw_writes_.push_back({addr, first});
        if (addr < 0x010000) boot_words_ += n;
        return true;
    }
    return false;
}

// Takes a frame of header, parameters and checksum, with at least one word. Tuning to 95700 with
// command 8 is 0x008002, 0x0175D4, 0x01F5D6: the count 2 covers one parameter and the checksum,
// which is the 24-bit sum of the words before it. A refused frame is still acknowledged on the
// bus, so the caller learns of it only by reading the reply header.
void Tda7705Sim::mailbox(std::span<const uint32_t> frame, Notify& notify) {
    Command c;
    c.number = frame[0] >> 12;
    size_t n = frame[0] & 0xFFF;  // parameters + 1
    bool good = n >= 1 && frame.size() == n + 1;
    if (good) {
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < frame.size(); ++i) sum = (sum + frame[i]) & kMask24;
        good = sum == frame.back();
        c.params.assign(frame.begin() + 1, frame.end() - 1);
    }
    // Comes after the frame check, so the knob spoils commands that would have succeeded.
    if (good && wrong_echo_ > 0) {
        --wrong_echo_;
        good = false;
    }
    if (good && refused_command_ != 0 && c.number == refused_command_) good = false;
    c.accepted = good;
    // Logged before execution and whether accepted or not, so tests can see refused commands as
    // well.
    commands_.push_back(c);
    if (!good) {
        direct_[kReply] = kBadEcho;
        return;
    }
    std::vector<uint32_t> reply = execute(c.number, c.params, notify);
    // The echo has the command number above bit 12 and the reply length below: command 17
    // answering one word gives 0x011001. Words left by an earlier, longer reply stay beyond that
    // length.
    direct_[kReply] = (c.number << 12 | uint32_t(reply.size())) & kMask24;
    for (size_t i = 0; i < reply.size(); ++i) direct_[kReply + 1 + uint32_t(i)] = reply[i];
}

// Needs an exact frequency match; with duplicates the first in the table wins. Null means only
// noise there.
const Station* Tda7705Sim::station_at(uint32_t khz) const {
    for (const Station& s : stations_)
        if (s.freq_khz == khz) return &s;
    return nullptr;
}

// These fixed addresses are computed from the tuned station and hide anything written to them.
// Field strength 0xBC, quality 0x58 and de 0x02 read as 0xBC5802; with no station the first word
// is 0x180000.
uint32_t Tda7705Sim::read_x(uint32_t addr) const {
    const Station* s = station_at(tuned_);
    switch (addr) {
        case 0x01A03E:
            return s ? uint32_t(s->fs) << 16 | uint32_t(s->quality) << 8 | s->de
                     : kNoiseLevel << 16;
        case 0x01A03F:
            return s ? uint32_t(s->mp) << 16 | uint32_t(s->ac) << 8 | s->dv : 0;
        case 0x01A1C7:
            return s ? uint32_t(s->fs) << 16 : kNoiseLevel << 16;
        case 0x01A2E4:
            return s ? s->bw_status : 0;
        case 0x01A0FA:
            return s && s->stereo ? 0x7FFFFC : 0;
        default: {
            auto it = x_.find(addr);
            return it == x_.end() ? 0 : it->second;
        }
    }
}

// Queues an event even where no station is, with a null station, so the listener can stop the
// previous programme.
void Tda7705Sim::tune(uint32_t khz, Notify& notify) {
    tuned_ = khz;
    seeking_ = false;
    notify.push_back({khz, station_at(khz)});
}

std::vector<uint32_t> Tda7705Sim::execute(uint32_t cmd, const std::vector<uint32_t>& p,
                                          Notify& notify) {
    // Parameters left out count as zero, so short frames need no check in each case.
    auto param = [&](size_t i) { return i < p.size() ? p[i] : 0u; };
    // No measurement gives 0, while a measured empty frequency gives the noise level.
    auto level = [&](std::optional<uint32_t> khz) -> uint32_t {
        if (!khz) return 0;
        const Station* s = station_at(*khz);
        return s ? s->fs : kNoiseLevel;
    };
    switch (cmd) {
        case 0: {  // read registers: two words each
            std::vector<uint32_t> out;
            // The count is capped, which bounds the reply whatever the caller asks for.
            for (uint32_t i = 0; i < std::min<uint32_t>(param(1), 4); ++i) {
                uint32_t v = regs_[param(0) + i];
                out.push_back((v >> 8) & kMask24);
                out.push_back(v & 0xFF);
            }
            return out;
        }
        case 1:
        case 2: {  // read X / Y memory
            std::vector<uint32_t> out;
            for (uint32_t i = 0; i < std::min<uint32_t>(param(1), 8); ++i)
                out.push_back(cmd == 1 ? read_x(param(0) + i) : y_[param(0) + i]);
            return out;
        }
        case 3:  // write registers: (v >> 8, v & 0xFFFFFF) per value
            // Values come in pairs after the start register: 0x001234 and 0x000056 store 0x123456,
            // which command 0 splits the same way. An unpaired last word is ignored.
            for (size_t i = 1; i + 1 < p.size(); i += 2)
                regs_[param(0) + uint32_t(i / 2)] = (p[i] << 8 | (p[i + 1] & 0xFF)) & kMask24;
            return {};
        case 4:
        case 5:
            for (size_t i = 1; i < p.size(); ++i)
                (cmd == 4 ? x_ : y_)[param(0) + uint32_t(i - 1)] = p[i];
            return {};
        case 7:
            af_last_ = param(0);
            return {};
        case 8:
            tune(param(0), notify);
            return {};
        case 9:
            for (size_t i = 1; i < p.size(); ++i) fe_regs_[param(0) + uint32_t(i - 1)] = p[i];
            return {};
        case 10:
            band_min_ = param(1);
            band_max_ = param(2);
            return {};
        case 12:
        case 25:
            // Loads the count for the polls of command 17; with the default of 2 they answer 0x40,
            // 0x40, then 0.
            busy_left_ = busy_polls_;
            return {};
        // Measurements run as a pipeline: starting one makes the previous one readable. After 13
        // with A and 13 with B, command 19 reports A; command 14 then finishes B and makes it the
        // reported one. Command 15 drops the pending one and leaves the reported one alone.
        case 13:
            af_last_ = af_pending_;
            af_pending_ = param(0);
            return {};
        case 14:
            af_last_ = af_pending_;
            af_pending_.reset();
            return {};
        case 15:
            af_pending_.reset();
            return {};
        case 16:
            tune(param(0), notify);
            return {};
        case 17:
            if (busy_left_ > 0) {
                --busy_left_;
                return {0x40};
            }
            return {0};
        case 18: {
            std::vector<uint32_t> out;
            for (uint32_t i = 0; i < std::min<uint32_t>(param(1), 8); ++i)
                out.push_back(fe_regs_[param(0) + i]);
            return out;
        }
        case 19:
            return {0, 0, level(af_last_) << 16};
        // The seek runs to its first stop within this command. The tuned frequency does not move
        // yet; only the seek position does.
        case 21:
            seek_step_ = signed24(param(0));
            seek_start_ = seek_pos_ = tuned_;
            seeking_ = true;
            seek_f_ = false;
            run_seek();
            notify_seek_stop(notify);
            return {};
        case 23:
            // Value 1 moves on from the current stop, unless the cycle is complete. Value 3 ends
            // the seek, makes its position the tuned frequency and starts the settling count.
            if (param(0) == 1 && !seek_f_) {
                seeking_ = true;
                run_seek();
                notify_seek_stop(notify);
            } else if (param(0) == 3) {
                seeking_ = false;
                tuned_ = seek_pos_;
                settle_left_ = settle_polls_;
                notify.push_back({tuned_, station_at(tuned_)});
            }
            return {};
        case 24: {
            auto s = seek_status();
            return {s.begin(), s.end()};
        }
        default:
            return {};  // 11, 20, 26: settings the simulation keeps no state for
    }
}

// Steps from the current position to the next station, or round the band to where the
// seek began (a full cycle).
// A seek paused on a station plays it: its RDS reaches the driver while it is checked.
void Tda7705Sim::notify_seek_stop(Notify& notify) {
    if (seek_g_) notify.push_back({seek_pos_, station_at(seek_pos_)});
}

void Tda7705Sim::run_seek() {
    // A zero step would divide by zero below, and an empty band has nowhere to go; both end as a
    // full cycle without a station.
    if (seek_step_ == 0 || band_max_ <= band_min_) {
        seek_g_ = false;
        seek_f_ = true;
        return;
    }
    const uint32_t span = band_max_ - band_min_;
    // Bounds the loop for a start off the step grid. Stepping 100 through 87500 to 108000 allows
    // 207 steps, and a start at 87500 is met again on step 206. From 87550 the wrap lands on 87500
    // and never meets the start, so the limit ends the seek.
    const uint32_t steps = span / uint32_t(std::abs(seek_step_)) + 2;
    for (uint32_t i = 0; i < steps; ++i) {
        // Signed 64-bit, so a downward step below zero is seen as under the band instead of
        // wrapping to a huge frequency.
        int64_t next = int64_t(seek_pos_) + seek_step_;
        if (next > int64_t(band_max_)) next = band_min_;
        if (next < int64_t(band_min_)) next = band_max_;
        seek_pos_ = uint32_t(next);
        bool cycle = seek_pos_ == seek_start_;
        seek_g_ = station_at(seek_pos_) != nullptr;
        if (seek_g_ || cycle) {
            // Both flags can be set at once, when the seek comes back to a start that has a
            // station.
            seek_f_ = cycle;
            return;
        }
    }
    seek_g_ = false;
    seek_f_ = true;
}

std::array<uint32_t, 4> Tda7705Sim::seek_status() {
    // Scripted replies go out one per read and leave the settling count untouched.
    if (!scripted_.empty()) {
        auto s = scripted_.front();
        scripted_.pop_front();
        return s;
    }
    const Station* st = station_at(seek_pos_);
    // Bit 16 marks a station at the stop and bit 17 a full cycle. With one settling poll left, a
    // found station reads 0x010300, then 0x010000.
    uint32_t w0 = (seek_g_ ? 1u << 16 : 0) | (seek_f_ ? 1u << 17 : 0);
    if (settle_left_ > 0) {
        --settle_left_;
        w0 |= 0x300;
    }
    // Signal values come from the seek position, which during a seek differs from the tuned
    // frequency.
    uint32_t w2 = st ? uint32_t(st->mp) << 16 | uint32_t(st->ac) << 8 | st->dv : 0;
    uint32_t w3 =
        st ? uint32_t(st->fs) << 16 | uint32_t(st->quality) << 8 | st->de : kNoiseLevel << 16;
    return {w0, seek_pos_, w2, w3};
}

// The frequencies all lie on a 100 kHz grid from 87500, so a seek in steps of 100 from the band
// edge can stop at each. Names are padded to the eight characters of an RDS station name.
std::vector<Station> default_fm_band() {
    std::vector<Station> band;
    auto add = [&](uint32_t khz, uint8_t fs, uint8_t qu, bool stereo, uint16_t pi, const char* ps) {
        Station s;
        s.freq_khz = khz;
        s.fs = fs;
        s.quality = qu;
        s.stereo = stereo;
        unit::rds::Programme prog;
        prog.pi = pi;
        prog.ps = {ps};
        s.rds = prog;
        band.push_back(std::move(s));
    };
    add(89300, 0xC8, 0x60, true, 0xD301, "RADIO 1 ");
    add(91500, 0xB0, 0x30, false, 0xD302, "WEAK FM ");  // below the seek quality threshold
    add(95700, 0xBC, 0x58, true, 0xD303, "CITY FM ");
    add(101100, 0xC4, 0x70, true, 0xD304, "NEWS 24 ");
    add(106700, 0xA8, 0x48, false, 0xD305, "LOCAL   ");
    return band;
}

SimulatedTuner SimulatedTuner::install() {
    SimulatedTuner rig{std::make_shared<unit::dev::BoardGpioSim>(), std::make_shared<Tda7705Sim>()};
    // Connected before the names are published, so the chip sees the first reset edge a driver
    // makes.
    rig.chip->attach_reset(*rig.gpio);
    ce::devices::register_simulator("zal1", rig.gpio->factory());
    ce::devices::register_i2c_target("tda7705", rig.chip);
    ce::devices::bind(u"ZAL1:", u"sim:zal1");
    ce::devices::bind(u"I2C1:", u"sim:tda7705");
    return rig;
}

}  // namespace unit::tuner
