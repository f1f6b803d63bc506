#pragma once
// A GPS receiver on the near end of a pseudo-terminal: it sends the "$" lines of a recorded
// NMEA log, each ended with CR LF, at the pace of the line speed the program set (ten bits
// a byte) or as fast as asked, and, if asked, no faster than the log's own fix times (a log
// of one fix a second plays one fix a second); loops or stops at the end, can put noise
// between lines or hang up, and records every line the program writes to it (the receiver
// commands).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ce/pty.h"

namespace unit::sim {

struct GpsReceiverConfig {
    std::vector<std::string> lines;  // the sentences, without their line ends
    // Bytes a second: 0 paces by the line speed the program set (nothing goes out while
    // it reads as 0); kFast sends without waiting.
    uint32_t rate = 0;
    static constexpr uint32_t kFast = UINT32_MAX;
    // Each line that carries a fix time (RMC, GGA, GLL, GNS, ZDA, ...) of a new fix waits,
    // on the platform clock, until that much time has passed since the fix before: a gap
    // the log does not give (the first fix, a step back at its end or past midnight, a
    // break of more than 10 s) counts as one second. Off with a rate of kFast.
    bool fix_times = false;
    bool loop = false;    // from the start again after the last line; else it stops
    int noise_bytes = 0;  // this many random bytes (never "$") before each line
    bool start_paused = false;
};

// The "$" lines of a stored log, CR and LF taken off (logs often end lines with LF alone);
// "#" lines and anything else are skipped. Nullopt when the file cannot be read.
std::optional<std::vector<std::string>> load_nmea_log(const std::filesystem::path& path);

// The UTC time of day of a sentence that carries a fix time, in milliseconds; nullopt for
// one that carries none or whose time does not read.
std::optional<uint32_t> nmea_fix_time_ms(std::string_view sentence);

class GpsReceiverSim {
public:
    // Binds `device` ("COM1:") to a new pseudo-terminal and starts sending; null when the
    // host has no pseudo-terminals.
    static std::unique_ptr<GpsReceiverSim> start(std::u16string_view device, GpsReceiverConfig cfg);
    ~GpsReceiverSim();
    GpsReceiverSim(const GpsReceiverSim&) = delete;
    GpsReceiverSim& operator=(const GpsReceiverSim&) = delete;

    // Called on the simulator's thread with each line the program wrote (CR LF taken off).
    void set_sink(std::function<void(const std::string&)> sink);
    void pause(bool paused);
    void set_rate(uint32_t rate);
    void set_fix_times(bool on);
    void set_noise(int bytes);
    void set_loop(bool loop);
    // Closes the line: the program's reads then fail; nothing is sent any more.
    void hang_up();

    std::vector<std::string> received() const;
    // Lines sent so far (counting each round of a loop).
    uint64_t lines_sent() const { return sent_.load(); }
    bool finished() const { return finished_.load(); }
    uint32_t speed() const;

private:
    GpsReceiverSim(ce::devices::PtyPair pty, GpsReceiverConfig cfg);
    void run();
    void take_input();
    bool send(const std::string& bytes);
    // The platform clock's time the line may go out at by the log's fix times (0: now).
    uint64_t fix_due(const std::string& line);
    void wake();

    std::optional<ce::devices::PtyPair> pty_;
    GpsReceiverConfig cfg_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> rate_{0};
    std::atomic<int> noise_{0};
    std::atomic<bool> loop_{false};
    std::atomic<bool> fix_times_{false};
    // The run thread's own: the last fix time sent and when its fix went (platform clock).
    std::optional<uint32_t> last_fix_;
    uint64_t fix_sent_at_ = 0;
    std::atomic<uint64_t> sent_{0};
    mutable std::mutex mu_;
    std::function<void(const std::string&)> sink_;
    std::string partial_;
    std::vector<std::string> received_;
    uint32_t noise_seed_ = 0x2545F491;
};

}  // namespace unit::sim
