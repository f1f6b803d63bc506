// The simulated boot loader of the micro-controller.
#include "MicomBootSim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace unit::sim {
namespace {

// kSoh opens a command frame and kStx a data frame. Commands end in kEtx; data frames end in kEtx
// when they are the last of a run and in kEtb when more follow.
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEtb = 0x17;
constexpr uint8_t kAck = 0x06, kNak = 0x15, kBlankError = 0x1B, kWriteError = 0x1C;

// The two's complement of the byte sum over [from, to), so that length, body and checksum add up
// to 0 modulo 256. A one-byte ACK status has 0x01 + 0x06 = 0x07, which gives 0xF9. A sum of 0
// gives 0x100, which the cast turns into 0.
uint8_t sum_of(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    unsigned s = 0;
    for (size_t i = from; i < to; ++i) s += bytes[i];
    return static_cast<uint8_t>(0x100 - (s & 0xFF));
}

}  // namespace

// Also null when the device name cannot be bound. The thread starts after construction is complete
// and holds a bare pointer, which stays good because the destructor joins it.
std::unique_ptr<MicomBootSim> MicomBootSim::start(std::u16string_view device, MicomBootConfig cfg) {
    auto pty = ce::devices::PtyPair::open();
    if (!pty || !pty->bind(device)) return nullptr;
    std::unique_ptr<MicomBootSim> sim(new MicomBootSim(std::move(*pty), cfg));
    sim->thread_ = std::thread([s = sim.get()] { s->run(); });
    return sim;
}

MicomBootSim::MicomBootSim(ce::devices::PtyPair pty, MicomBootConfig cfg)
    : pty_(std::move(pty)), cfg_(cfg) {
    // One byte per address, the last included: 0x0FFF gives 4096 bytes. Widening before the + 1
    // keeps the largest 32-bit address from wrapping to an empty image. The filler for old code
    // just has to differ from 0xFF, the value blank() looks for.
    flash_.assign(size_t{cfg_.last_address} + 1, cfg_.blank ? 0xFF : 0x5A);
}

// The thread looks at stop_ between reads, so the join takes up to about 20 ms on an idle line and
// about a second when a frame has been left half sent.
MicomBootSim::~MicomBootSim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<uint8_t> MicomBootSim::flash() const {
    std::lock_guard guard(mu_);
    return flash_;
}

std::vector<MicomBootCommand> MicomBootSim::commands() const {
    std::lock_guard guard(mu_);
    return commands_;
}

uint32_t MicomBootSim::speed() const {
    return pty_.far_speed();  // the speed the program set
}

bool MicomBootSim::read_byte(uint8_t& b, int timeout_ms) {
    pollfd p{pty_.near_fd(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
    return ::read(pty_.near_fd(), &b, 1) == 1;
}

// The rest of a frame: bytes follow each other closely, so a long gap drops the frame.
bool MicomBootSim::read_bytes(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (stop_ || !read_byte(p[i], 1000)) return false;
    return true;
}

// Reads the line and hands on whole, well-formed frames. A frame with a wrong checksum, a wrong
// end byte or a long gap is dropped without an answer, so the host has to time out. mode_, frame_,
// due_speed_ and babble_ are touched by this thread alone and need no lock; the flash and the
// command list are shared and do.
void MicomBootSim::run() {
    while (!stop_) {
        uint8_t b = 0;
        // The timeout also paces the noise: while babbling, each 5 ms without input sends another
        // burst. Otherwise 20 ms bounds how late stop_ is noticed.
        if (!read_byte(b, babble_ ? 5 : 20)) {
            if (babble_) {
                static const std::vector<uint8_t> noise = {0xAA, 0x55, 0x02, 0xFE, 0x10};
                pty_.write_all(noise);
            }
            continue;
        }
        if (b == 0x00 && mode_ == Mode::Idle) {
            ++sync_;
        } else if (b == kSoh) {
            uint8_t len = 0;
            if (!read_bytes(&len, 1) || len == 0) continue;
            // The length counts the command byte and its data, so a command without data has
            // length 1 and leaves three bytes to read here.
            std::vector<uint8_t> f(size_t{len} + 2);  // command, data, SUM, ETX
            if (!read_bytes(f.data(), f.size())) continue;
            // The sum takes in the length byte and the checksum itself, hence len + 1 bytes of f
            // and a result of 0 for a good frame.
            unsigned s = len;
            for (size_t i = 0; i < size_t{len} + 1; ++i) s += f[i];
            if ((s & 0xFF) != 0 || f.back() != kEtx) continue;
            // The length includes the command byte, so the data is f[1] to f[len - 1]: with length
            // 2, just f[1].
            on_command(f[0], std::vector<uint8_t>(f.begin() + 1, f.begin() + len));
        } else if (b == kStx) {
            uint8_t len = 0;
            if (!read_bytes(&len, 1)) continue;
            // One byte cannot hold 256, so a full block is announced as 0. The checksum below
            // still starts from the 0 as sent.
            size_t n = len ? len : 256;
            std::vector<uint8_t> f(n + 2);  // data, SUM, ETX or ETB
            if (!read_bytes(f.data(), f.size())) continue;
            unsigned s = len;
            for (size_t i = 0; i < n + 1; ++i) s += f[i];
            if ((s & 0xFF) != 0 || (f.back() != kEtx && f.back() != kEtb)) continue;
            on_data(std::vector<uint8_t>(f.begin(), f.begin() + n), f.back() == kEtx);
        }
    }
}

void MicomBootSim::send_frame(std::vector<uint8_t> body, bool bad_sum, int len_delta) {
    if (cfg_.fault == MicomBootFault::Silent) return;
    if (cfg_.check_speed && speed() != due_speed_) return;  // garbage at the wrong speed
    std::vector<uint8_t> f;
    if (cfg_.noise_before_frame) f = {0xFF, 0x55, 0xAA, 0x00, 0x7E};
    f.push_back(kStx);
    const size_t start = f.size();
    // len_delta falsifies the announced length alone. The checksum is then taken over that false
    // length, so the length is the one thing wrong with the frame.
    f.push_back(static_cast<uint8_t>(body.size() + len_delta));
    f.insert(f.end(), body.begin(), body.end());
    // Starts at the length byte: any noise and the STX in front of it are not part of the sum.
    f.push_back(sum_of(f, start, f.size()));
    if (bad_sum) f.back() ^= 0x01;
    f.push_back(kEtx);
    if (cfg_.byte_gap_ms <= 0) {
        pty_.write_all(f);
        return;
    }
    // Runs on the reading thread, so host bytes that arrive meanwhile wait on the line. A
    // five-byte frame with a 10 ms gap takes about 50 ms.
    for (uint8_t b : f) {
        pty_.write_all(std::vector<uint8_t>{b});
        std::this_thread::sleep_for(std::chrono::milliseconds(cfg_.byte_gap_ms));
    }
}

void MicomBootSim::status(uint8_t st1) {
    send_frame({st1});
}

void MicomBootSim::status2(uint8_t st1, uint8_t st2) {
    send_frame({st1, st2});
}

// Both ends are included, and addresses past the image are ignored. It takes mu_ itself, so the
// caller must not hold it.
bool MicomBootSim::blank(uint32_t from, uint32_t to) const {
    std::lock_guard guard(mu_);
    for (uint32_t a = from; a <= to && a < flash_.size(); ++a)
        if (flash_[a] != 0xFF) return false;
    return true;
}

// Sends an ACK status first and then the signature as a data frame of its own.
void MicomBootSim::signature() {
    // Every byte but the vendor code carries a set top bit that the host must mask off.
    auto b7 = [](uint32_t v) { return static_cast<uint8_t>(0x80 | (v & 0x7F)); };
    uint32_t last = cfg_.last_address;
    std::vector<uint8_t> d(cfg_.chip == 2 ? 27 : 17, 0x80);  // d[0] is D1
    d[0] = cfg_.vendor;
    // Positions count from 1 as in D1, hence the - 1 when writing. Chip 0 has the address at D5 to
    // D7 and nine name characters from D8; chip 1 the address at D4 to D6, ten characters from D7
    // and the block count at D17; chip 2 the address at D6 to D9 and the name from D18 to D27.
    int addr = cfg_.chip == 0 ? 5 : cfg_.chip == 1 ? 4 : 6;
    int addr_bytes = cfg_.chip == 2 ? 4 : 3;
    int name = cfg_.chip == 0 ? 8 : cfg_.chip == 1 ? 7 : 18;
    int name_len = cfg_.chip == 0 ? 9 : 10;
    // Seven address bits per byte, lowest first. 0x0FFF becomes 0xFF, 0x9F, 0x80: the low seven
    // bits, then 0x1F, then 0, each with the top bit set.
    for (int i = 0; i < addr_bytes; ++i) d[addr - 1 + i] = b7(last >> (7 * i));
    for (int i = 0; i < name_len; ++i) d[name - 1 + i] = b7(kDeviceName[i]);
    if (cfg_.chip == 1) d[16] = b7(cfg_.block_count);
    if (cfg_.fault == MicomBootFault::SignatureShort) d.resize(8);
    status(kAck);
    send_frame(d, cfg_.fault == MicomBootFault::SignatureBadSum,
               cfg_.fault == MicomBootFault::SignatureBadLen ? 40 : 0);
}

// The command is recorded before it is answered, so a host that has seen the answer finds it in
// commands(). The lock is released before the switch because the blank check and the erase take
// the same non-recursive mutex.
void MicomBootSim::on_command(uint8_t code, const std::vector<uint8_t>& data) {
    {
        std::lock_guard guard(mu_);
        commands_.push_back({code, data, speed()});
    }
    uint32_t last = cfg_.last_address;
    switch (code) {
        case 0x00:  // reset
            // With ignore_resets at 2 the third reset is the first to be acknowledged; the two
            // before it are still recorded.
            if (resets_ignored_ < cfg_.ignore_resets) {
                ++resets_ignored_;
                break;
            }
            status(kAck);
            break;
        case 0x90:  // oscillator: chip 0 changes its speed with it, without answering
            if (cfg_.chip == 0) {
                // Set before any answer, as send_frame() compares the port's speed with it. From
                // here on a host still at the old speed hears nothing when the speed is checked.
                due_speed_ = cfg_.fast_speed ? cfg_.fast_speed : 115200;
                if (cfg_.check_speed) break;
            }
            status(kAck);
            break;
        case 0x9A:  // speed: the chip changes over without answering
            due_speed_ = cfg_.fast_speed ? cfg_.fast_speed : 153600;
            break;
        case 0xC0:
            if (cfg_.fault == MicomBootFault::BabbleOnSignature)
                babble_ = true;
            else
                signature();
            break;
        case 0x32: {
            uint32_t from = 0, to = last;
            if (cfg_.chip == 1) {
                // Chip 1 checks the one block named by the first data byte. With last address
                // 0x0FFF and 4 blocks a block is 1024 bytes, so block 2 covers 2048 to 3071.
                uint32_t size = (last + 1) / (cfg_.block_count ? cfg_.block_count : 1);
                from = data.empty() ? 0 : data[0] * size;
                to = from + size - 1;
            }
            status(blank(from, to) ? kAck : kBlankError);
            break;
        }
        case 0x20:
            // Filled before the ACK goes out, so a host that waits for the ACK can count on
            // flash() being erased.
            if (cfg_.erase_works) {
                std::lock_guard guard(mu_);
                std::fill(flash_.begin(), flash_.end(), 0xFF);
            }
            if (!cfg_.erase_silent) status(kAck);
            break;
        case 0x40:
        case 0x13:
            mode_ = code == 0x40 ? Mode::Write : Mode::Verify;
            // Data frames carry no address; their place follows from this count, so a new write or
            // verify starts again at address 0. nak_sent_ is not cleared here, which makes
            // DataNakOnce strike once in the simulator's lifetime.
            frame_ = 0;
            status(kAck);
            break;
        default:
            status(kNak);
            break;
    }
}

// Stores or compares one data frame, depending on the mode. A frame that arrives in Idle is
// ignored without an answer.
void MicomBootSim::on_data(const std::vector<uint8_t>& data, bool last) {
    bool hit = frame_ == cfg_.fault_frame;
    if (mode_ == Mode::Write) {
        ++write_frames_;
        auto f = cfg_.fault;
        // frame_ stops advancing here, so the silence lasts until another write command sets it
        // back to 0.
        if (f == MicomBootFault::DataSilent && frame_ >= cfg_.fault_frame) return;
        if (hit && (f == MicomBootFault::DataNakAlways ||
                    (f == MicomBootFault::DataNakOnce && !nak_sent_))) {
            // Returning before ++frame_ keeps the count in place, so the re-sent frame lands at
            // the same address.
            nak_sent_ = true;
            status(kNak);
            return;
        }
        if (hit && f == MicomBootFault::DataStatusError) {
            status2(kAck, kWriteError);
            return;
        }
        {
            std::lock_guard guard(mu_);
            // Frame 3 goes to offset 768. This holds because the frames before the last one carry
            // 256 bytes each. Bytes past the end of the image are dropped, though the frame is
            // still acknowledged.
            size_t at = size_t{frame_} * 256;
            for (size_t i = 0; i < data.size() && at + i < flash_.size(); ++i)
                flash_[at + i] = data[i];
            // The write is still answered with ACK, so the damage comes to light in the verify,
            // which finds the first byte of this frame different.
            if (hit && f == MicomBootFault::CorruptFlash && at < flash_.size()) flash_[at] ^= 0xFF;
        }
        ++frame_;
        status2(kAck, kAck);
        // The last frame gets two answers: the two-byte status above for the frame itself, then a
        // one-byte ACK for the internal verify.
        if (last) {
            mode_ = Mode::Idle;
            if (f == MicomBootFault::NoInternalVerify) return;
            // The internal verify takes a while on the chip.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            status(kAck);
        }
    } else if (mode_ == Mode::Verify) {
        ++verify_frames_;
        bool same = true;
        {
            std::lock_guard guard(mu_);
            size_t at = size_t{frame_} * 256;
            for (size_t i = 0; i < data.size() && at + i < flash_.size(); ++i)
                if (flash_[at + i] != data[i]) same = false;
        }
        ++frame_;
        // A mismatch does not end the verify: the count moves on and later frames are compared as
        // usual.
        status2(kAck, same ? kAck : kWriteError);
        if (last) mode_ = Mode::Idle;
    }
}

}  // namespace unit::sim
