#pragma once
// The simulated Bluetooth module on a line: the near end of a pseudo-terminal pair whose
// far end is bound to the device name ("COM2:"). A thread reads the host's frames, hands
// each to the module and writes its answers; downloads go one entry per turn (or per
// interval of the platform clock), and a ringing phone rings again every few seconds.
// Tests script the phones through with(), choose faults for the next write, and may put a
// bad line between the module and the host (set_line_faults).
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BtLineFaults.h"
#include "BtModuleSim.h"
#include "ce/pty.h"

namespace unit::sim {

class BtModuleHost {
public:
    // Null when the host has no pseudo-terminals.
    static std::unique_ptr<BtModuleHost> start(std::u16string_view device, BtModuleConfig cfg);
    ~BtModuleHost();
    BtModuleHost(const BtModuleHost&) = delete;
    BtModuleHost& operator=(const BtModuleHost&) = delete;

    // Runs fn on the module and writes what it produced.
    void with(const std::function<void(BtModuleSim&)>& fn);
    // Released from reset (the board's reset pin went high).
    void reset() {
        with([](BtModuleSim& m) { m.reset(); });
    }
    // The next write carries this fault; trickled writes go one byte at a time.
    void set_fault(BtWireFault fault);
    void set_trickle(bool on);
    // Writes raw bytes on the line (trickled when trickling).
    void write_raw(const std::vector<uint8_t>& bytes);
    // From now on every byte in either direction crosses a bad line: lost, doubled or
    // changed at this rate, seeded (rate 0: a good line again). What it did so far, by
    // direction: toward the host, toward the module.
    void set_line_faults(double rate, uint32_t seed);
    BtLineFaultCounts faults_to_host() const;
    BtLineFaultCounts faults_to_module() const;
    // A download gives one entry per `ms` of the platform clock (0: one each turn).
    void set_entry_interval(uint32_t ms);
    // Waits until the host has taken `turns` more turns (each reads, pumps and writes)
    // and the far end has read everything written; false after timeout_ms (host clock).
    bool wait_turns(size_t turns, int timeout_ms);

    std::vector<std::string> command_log() const;
    // Hears each command's JSON line as it comes (on the host's thread).
    void set_sink(std::function<void(const std::string&)> sink);
    // Waits until `count` commands with this id have come; false after timeout_ms.
    bool wait_command(uint8_t id, size_t count, int timeout_ms);
    size_t command_count(uint8_t id) const;

private:
    BtModuleHost(ce::devices::PtyPair pty, BtModuleConfig cfg);
    void run();
    void flush();                                   // under lock_
    void write(const std::vector<uint8_t>& bytes);  // under lock_

    ce::devices::PtyPair pty_;
    BtModuleSim sim_;
    btlink::BtFrameReader reader_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<uint8_t, size_t> counts_;
    BtWireFault fault_ = BtWireFault::None;
    BtLineFaults toHost_;
    BtLineFaults toModule_;
    uint32_t entryMs_ = 0;
    uint64_t lastEntry_ = 0;
    size_t turns_ = 0;
    bool trickle_ = false;
    bool stop_ = false;
    std::function<void(const std::string&)> sink_;
    std::thread thread_;
};

}  // namespace unit::sim
