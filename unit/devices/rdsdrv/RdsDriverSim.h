#pragma once
// The simulated RDS driver "Drivers\ZAL\RdsDrv": it owns the shared block ring
// "RDS_DATA_BUFFER_0", writes the block words of the programme on the tuned frequency and
// sets "EVENT_RDS_DATA_BUFFER_NOT_EMPTY" after each write. A programme is our encoder's
// broadcast or a recorded log; it plays at the broadcast rate (one block per 21.9 ms of the
// platform clock, so a process on the manual clock plays only as the clock is advanced) or
// as fast as the reader takes it, and can carry faults: silence, bad blocks, blocks out of
// order and a write index out of range.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "RdsEncoder.h"
#include "RdsGroup.h"
#include "ce/types.h"

namespace unit::rdsdrv {

// Where the blocks of one station come from; a finite source ends.
class Source {
public:
    virtual ~Source() = default;
    virtual std::optional<rds::Group> next() = 0;
};
std::shared_ptr<Source> encoder_source(rds::Programme programme);
std::shared_ptr<Source> log_source(std::vector<rds::Group> groups);

struct Faults {
    uint32_t seed = 1;
    double bad_block = 0;               // share of blocks sent with their status bits clear
    double out_of_order = 0;            // share of groups whose blocks C and D are swapped
    double silence = 0;                 // share of groups not sent at all
    bool bad_write_index_once = false;  // one write index of 500
};

enum class Pace { kRealtime, kFast };

class RdsDriverSim {
public:
    static constexpr double kBlockMs = 21.9;

    RdsDriverSim();
    ~RdsDriverSim();
    RdsDriverSim(const RdsDriverSim&) = delete;
    RdsDriverSim& operator=(const RdsDriverSim&) = delete;

    // Creates (or opens) the ring and the event; false when the platform refuses.
    bool open();
    void close();

    // Plays on its own thread until stopped or the tuned source ends.
    void start(Pace pace);
    void stop();
    // True once the tuned source has ended and every written block was taken by a reader.
    bool finished() const { return finished_.load(); }
    uint64_t groups_written() const { return groups_.load(); }
    // At the broadcast rate: the platform time up to which every due block is written (the
    // player is waiting for the next one). Lets a manual-clock host know a step is played.
    uint64_t played_to_ms() const { return played_to_.load(); }

    void set_faults(const Faults& faults);
    // The simulated tuner tells the driver where it is; the programme follows.
    void tune(uint32_t freq);

    // Synchronous writes for tests (no thread): one word, one group.
    void write_word(uint32_t word);
    void write_group(const rds::Group& g);
    void write_raw_index(uint32_t index);
    // Waits (platform clock) until a reader took the event of the last write.
    bool wait_taken(uint32_t timeout_ms);
    // True when a reader took the event of the last write; looks without taking it.
    bool taken() const;

private:
    void run(Pace pace);
    void put(uint32_t word);
    void wait_platform(uint64_t until_ms);

    std::mutex lock_;
    void* mapping_ = nullptr;
    void* event_ = nullptr;
    struct Ring;
    Ring* ring_ = nullptr;
    // A platform thread, so that the platform knows it from its start (ce::hub::others_waiting).
    void* thread_ = nullptr;
    Pace pace_ = Pace::kRealtime;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint64_t> groups_{0};
    std::atomic<uint32_t> freq_{0};
    std::atomic<uint64_t> played_to_{0};
    void* wake_ = nullptr;  // set by tune() and stop(): ends a wait on the platform clock
    Faults faults_;
    uint64_t rng_ = 1;
};

// Programmes by frequency (10 kHz units), shared by every driver of this process.
void set_programme_for_frequency(uint32_t freq, std::shared_ptr<Source> source);
std::shared_ptr<Source> programme_for_frequency(uint32_t freq);
void tune(uint32_t freq);  // tells the active driver, if any
uint32_t tuned_frequency();

// Registers the driver factory "RdsDrv.dll" and writes the key "Drivers\ZAL\RdsDrv" so that
// ActivateDevice starts it in this process. Idempotent.
void install(Pace pace = Pace::kRealtime);
// The driver ActivateDevice started, null when none is active. The copy stays valid when
// the driver is deactivated meanwhile (it is then stopped and closed).
std::shared_ptr<RdsDriverSim> active_driver();

}  // namespace unit::rdsdrv
