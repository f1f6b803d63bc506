#pragma once
// The micro-controller's boot loader on the near end of a pseudo-terminal: it takes the
// flash programming protocol's command and data frames (reset, oscillator, speed, silicon
// signature, blank check, erase, programming, verify), keeps a flash image, and answers with
// status frames. Faults are chosen by the test: silence, a bad signature, negative or
// erroneous answers to data frames, a corrupted flash, a babbling line.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ce/pty.h"

namespace unit::sim {

enum class MicomBootFault {
    None,
    Silent,             // takes every frame and answers none
    SignatureShort,     // the signature's data frame is too short for the chip's layout
    SignatureBadSum,    // the signature's data frame has a wrong checksum
    SignatureBadLen,    // the signature's data frame announces more bytes than it sends
    DataStatusError,    // data frame `fault_frame` of the write is answered ST2 0x1C
    DataNakOnce,        // data frame `fault_frame` of the write is answered NAK once
    DataNakAlways,      // data frame `fault_frame` of the write is always answered NAK
    DataSilent,         // from data frame `fault_frame` of the write on, no answer
    CorruptFlash,       // data frame `fault_frame` is stored with one byte changed
    NoInternalVerify,   // the internal verify after the write never answers
    BabbleOnSignature,  // answers the signature with an endless stream of noise
};

struct MicomBootConfig {
    int chip = 0;
    uint32_t last_address = 0x0FFF;
    uint8_t block_count = 4;  // chip 1's blocks
    uint8_t vendor = 0x10;
    bool blank = false;  // the flash starts erased; else it holds old code
    MicomBootFault fault = MicomBootFault::None;
    uint32_t fault_frame = 0;
    // Answers only at the speed due: 9600 at first, then `fast_speed` (0: 115200 for chip
    // 0 from its oscillator command on, 153600 for chips 1-2 from the speed command on). At
    // any other speed nothing is answered.
    bool check_speed = false;
    uint32_t fast_speed = 0;
    int ignore_resets = 0;            // the first k Resets get no answer
    bool erase_silent = false;        // the erase is never acknowledged ...
    bool erase_works = true;          // ... and with this false it erases nothing either
    int byte_gap_ms = 0;              // answers go out byte by byte, this far apart
    bool noise_before_frame = false;  // line noise (no frame byte among it) before each answer
};

struct MicomBootCommand {
    uint8_t code;
    std::vector<uint8_t> data;
    uint32_t speed;  // the port's speed when the command came (0 when unknown)
};

class MicomBootSim {
public:
    // Binds `device` ("COM3:") to a new pseudo-terminal and starts answering; null when the
    // host has no pseudo-terminals.
    static std::unique_ptr<MicomBootSim> start(std::u16string_view device, MicomBootConfig cfg);
    ~MicomBootSim();
    MicomBootSim(const MicomBootSim&) = delete;
    MicomBootSim& operator=(const MicomBootSim&) = delete;

    std::vector<uint8_t> flash() const;
    std::vector<MicomBootCommand> commands() const;
    int sync_bytes() const { return sync_.load(); }
    // Data frames taken in the write and in the verify (re-sent frames counted again).
    int write_frames() const { return write_frames_.load(); }
    int verify_frames() const { return verify_frames_.load(); }
    // Name the chip reports in its signature.
    static constexpr std::string_view kDeviceName = "SIMFLASH01";

private:
    MicomBootSim(ce::devices::PtyPair pty, MicomBootConfig cfg);
    void run();
    bool read_byte(uint8_t& b, int timeout_ms);
    bool read_bytes(uint8_t* p, size_t n);
    void on_command(uint8_t code, const std::vector<uint8_t>& data);
    void on_data(const std::vector<uint8_t>& data, bool last);
    void status(uint8_t st1);
    void status2(uint8_t st1, uint8_t st2);
    void send_frame(std::vector<uint8_t> body, bool bad_sum = false, int len_delta = 0);
    void signature();
    bool blank(uint32_t from, uint32_t to) const;
    uint32_t speed() const;

    ce::devices::PtyPair pty_;
    MicomBootConfig cfg_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> sync_{0};
    std::atomic<int> write_frames_{0};
    std::atomic<int> verify_frames_{0};
    bool babble_ = false;
    enum class Mode { Idle, Write, Verify } mode_ = Mode::Idle;
    uint32_t frame_ = 0;
    bool nak_sent_ = false;
    uint32_t due_speed_ = 9600;
    int resets_ignored_ = 0;
    mutable std::mutex mu_;
    std::vector<uint8_t> flash_;
    std::vector<MicomBootCommand> commands_;
};

}  // namespace unit::sim
