#pragma once
// The simulated RDS driver "Drivers\ZAL\RdsDrv": it owns the shared block ring
// "RDS_DATA_BUFFER_0", writes the block words of the programme on the tuned frequency and
// sets "EVENT_RDS_DATA_BUFFER_NOT_EMPTY" after each write. A programme is our encoder's
// broadcast or a recorded log; it plays at the broadcast rate (one block per 21.9 ms of the
// platform clock, so a process on the manual clock plays only as the clock is advanced) or
// as fast as the reader takes it, and can carry faults: silence, bad blocks, blocks out of
// order and a write index out of range.
#include <array>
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

// kRealtime: a block per 21.9 ms of the platform clock, written by the driver's thread.
// kStepped: the same rate with no thread of its own: the host writes what is due by calling
// write_due() (a replay that moves a simulated clock and runs the reader on the same thread).
// kFast: as fast as the reader takes it, in bursts.
enum class Pace { kRealtime, kFast, kStepped };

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

    // Plays on its own thread until stopped or the tuned source ends (Pace::kStepped: on the
    // host's calls of write_due()).
    void start(Pace pace);
    void stop();
    // Pace::kStepped: writes the blocks due by now on the platform clock and sets the event,
    // as the thread does before each of its waits.
    void write_due();
    // True once the tuned source has ended and every written block was taken by a reader
    // (Pace::kStepped: once it has ended; the host runs the reader next).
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
    // Where the driver is in its programme: what its thread keeps between its waits, and the
    // host's calls of write_due() between them.
    struct Playing {
        uint32_t freq = 0;
        std::shared_ptr<Source> source;
        uint64_t origin_ms = 0;  // the tune: block k is due (k + 1) block times after it
        uint64_t blocks = 0;
        std::array<uint32_t, 4> words{};  // the group in hand
        int word = 4;                     // its next word to write; 4: no group in hand
        int burst = 0;
        bool unsignalled = false;  // blocks written since the event was last set
        uint64_t wait_until = 0;   // kWait: the next block's time, or the end of a silence
    };
    enum class Played { kWait, kBurst, kEnded, kStopped };
    // Writes from where `p` left off until the driver must wait: for the next block's time
    // (or a silence), after a burst at the fast pace, at the source's end, or on a stop.
    Played play(Playing& p, Pace pace);
    void signal(Playing& p);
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
    Playing stepped_;  // Pace::kStepped: where write_due() left off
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
