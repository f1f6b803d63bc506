#pragma once
// A simulated TDA7705 tuner and its parameter EEPROM on one I2C bus. It answers the chip's
// transfer forms (24-bit memory reads and writes, raw 32-bit record writes) and its command
// mailbox (header, parameters, checksum, reply at the echo address) from a band given as a
// table of stations. Every transfer and every decoded command is logged for tests; fault
// knobs make it absent, fail transfers, answer with a wrong echo, stay busy or lose its
// EEPROM. The reset line comes from the board-driver simulator's pin edges.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "RdsEncoder.h"
#include "ce/i2c.h"

namespace unit::dev {
class BoardGpioSim;
}

namespace unit::tuner {

struct Station {
    uint32_t freq_khz = 0;   // FM 87500 = 87.50 MHz; AM and LW in kHz
    uint8_t fs = 0xC0;       // field strength
    uint8_t quality = 0x50;  // QU / QQ
    bool stereo = true;
    uint8_t de = 0x02, mp = 0x10, ac = 0x20, dv = 0x00;
    uint32_t bw_status = 0;  // the bandwidth status word while tuned here
    std::optional<unit::rds::Programme> rds;
};

struct Transfer {
    uint8_t address = 0;  // 7-bit
    std::vector<uint8_t> write;
    size_t read_len = 0;
    bool acked = false;
};

struct Command {
    uint32_t number = 0;
    std::vector<uint32_t> params;  // 24-bit words as sent
    bool accepted = false;         // checksum and frame good, echo given
};

class Tda7705Sim : public ce::devices::I2cTarget {
public:
    static constexpr uint8_t kTunerAddress = 0x61;   // 0xC2 in 8-bit form
    static constexpr uint8_t kEepromAddress = 0x50;  // 0xA0..0xAF: 0x50..0x57
    static constexpr uint32_t kMailbox = 0x019000;
    static constexpr uint32_t kReply = 0x01900A;
    static constexpr uint32_t kNoiseLevel = 0x18;  // field strength where no station is

    Tda7705Sim();

    bool transfer(uint8_t address, std::span<const uint8_t> write,
                  std::span<uint8_t> read) override;

    // The band.
    void set_stations(std::vector<Station> stations);
    // Told of every tune and AF jump, outside the simulator's lock (the RDS driver
    // simulator plays the station's programme).
    void on_tuned(std::function<void(uint32_t freq_khz, const Station* station)> hook);
    // The reset line: low holds the chip in reset, the rising edge restarts it.
    void set_reset_pin(bool high);
    // Listens to port 2, pin 0x1 of the board-driver simulator.
    void attach_reset(unit::dev::BoardGpioSim& gpio);

    // Fault knobs.
    void set_absent(bool absent);
    void fail_next_transfers(int n);
    void wrong_echo_next(int n);
    void refuse_command(uint32_t number);  // every command of that number: wrong echo (0 none)
    void set_busy_polls(int n);            // each alignment or image rejection stays busy n polls
    void set_settle_polls(int n);          // status reads after a seek stop before it settles
    void set_eeprom_absent(bool absent);
    void set_eeprom(std::vector<uint8_t> bytes);
    // Seek status replies (4 words each) to give before the simulated seek's own.
    void script_seek_status(std::vector<std::array<uint32_t, 4>> replies);
    // Bus time per byte, spent in each transfer (for benchmarks).
    void set_byte_cost(std::chrono::nanoseconds per_byte);

    // What happened.
    std::vector<Transfer> transfers() const;
    std::vector<Command> commands() const;
    std::vector<uint32_t> command_numbers() const;  // accepted commands, in order
    void clear_log();
    size_t transfer_count() const;
    size_t bytes_on_bus() const;  // address bytes included
    uint32_t tuned_khz() const;
    uint32_t band_min_khz() const;
    uint32_t band_max_khz() const;
    uint32_t x_mem(uint32_t addr) const;
    uint32_t y_mem(uint32_t addr) const;
    size_t boot_words() const;  // raw 32-bit words written below 0x010000 since reset
    std::vector<std::pair<uint32_t, uint32_t>> raw_writes() const;   // address, first word
    std::vector<std::pair<uint32_t, uint32_t>> word_writes() const;  // direct 24-bit writes
    bool in_reset() const;
    int resets() const;

private:
    using Notify = std::vector<std::pair<uint32_t, const Station*>>;
    bool tuner_transfer(std::span<const uint8_t> write, std::span<uint8_t> read, Notify& notify);
    bool eeprom_transfer(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read);
    void mailbox(std::span<const uint32_t> frame, Notify& notify);
    std::vector<uint32_t> execute(uint32_t cmd, const std::vector<uint32_t>& p, Notify& notify);
    void tune(uint32_t khz, Notify& notify);
    void run_seek();
    void notify_seek_stop(Notify& notify);
    std::array<uint32_t, 4> seek_status();
    const Station* station_at(uint32_t khz) const;
    uint32_t read_x(uint32_t addr) const;
    void restart();

    mutable std::mutex lock_;
    std::vector<Station> stations_;
    std::function<void(uint32_t, const Station*)> on_tuned_;
    std::map<uint32_t, uint32_t> direct_;  // 24-bit words reached by I2C memory access
    std::map<uint32_t, uint32_t> x_, y_;
    std::map<uint32_t, uint32_t> fe_regs_, regs_;
    std::vector<std::pair<uint32_t, uint32_t>> raw_writes_, word_writes_;
    std::vector<Transfer> transfers_;
    std::vector<Command> commands_;
    std::deque<std::array<uint32_t, 4>> scripted_;
    std::vector<uint8_t> eeprom_;
    uint8_t eeprom_pointer_ = 0;
    bool absent_ = false, eeprom_absent_ = false, in_reset_ = false;
    int fail_next_ = 0, wrong_echo_ = 0, busy_polls_ = 2, busy_left_ = 0;
    uint32_t refused_command_ = 0;
    int settle_polls_ = 0, settle_left_ = 0, resets_ = 0;
    size_t boot_words_ = 0, bytes_ = 0;
    std::chrono::nanoseconds byte_cost_{0};
    uint32_t tuned_ = 87500, band_min_ = 87500, band_max_ = 108000;
    // Seek state: the step, where the seek began, steps taken, whether it runs.
    int32_t seek_step_ = 0;
    uint32_t seek_pos_ = 0, seek_start_ = 0;
    bool seeking_ = false, seek_g_ = false, seek_f_ = false;
    // AF measurements: the one being taken and the one the quality read reports.
    std::optional<uint32_t> af_pending_, af_last_;
};

// A simulated tuner behind "I2C1:" reset through "ZAL1:" in this process: registers both
// simulators and binds the device names to them.
struct SimulatedTuner {
    std::shared_ptr<unit::dev::BoardGpioSim> gpio;
    std::shared_ptr<Tda7705Sim> chip;
    static SimulatedTuner install();
};

// A small FM band for tests and the simulated unit.
std::vector<Station> default_fm_band();

}  // namespace unit::tuner
