// The simulated module's line.
#include "BtModuleHost.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "ce/clock.h"

namespace unit::sim {

// Also null when the name cannot be bound. The thread gets a bare pointer, which the destructor's
// join keeps good.
std::unique_ptr<BtModuleHost> BtModuleHost::start(std::u16string_view device, BtModuleConfig cfg) {
    auto pty = ce::devices::PtyPair::open();
    if (!pty || !pty->bind(device)) return nullptr;
    std::unique_ptr<BtModuleHost> host(new BtModuleHost(std::move(*pty), std::move(cfg)));
    host->thread_ = std::thread([h = host.get()] { h->run(); });
    return host;
}

BtModuleHost::BtModuleHost(ce::devices::PtyPair pty, BtModuleConfig cfg)
    : pty_(std::move(pty)), sim_(std::move(cfg)) {}

BtModuleHost::~BtModuleHost() {
    {
        // The lock must be released before the join, since the thread needs it to see stop_ and
        // leave.
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

// fn runs with lock_ held, so the line thread cannot mix its own output in, and fn must not call
// back into this object.
void BtModuleHost::with(const std::function<void(BtModuleSim&)>& fn) {
    std::lock_guard guard(lock_);
    fn(sim_);
    flush();
}

void BtModuleHost::set_fault(BtWireFault fault) {
    std::lock_guard guard(lock_);
    fault_ = fault;
}

void BtModuleHost::set_trickle(bool on) {
    std::lock_guard guard(lock_);
    trickle_ = on;
}

void BtModuleHost::write_raw(const std::vector<uint8_t>& bytes) {
    std::lock_guard guard(lock_);
    write(bytes);
}

void BtModuleHost::set_line_faults(double rate, uint32_t seed) {
    std::lock_guard guard(lock_);
    // Replacing the two objects also sets their counts back to zero.
    toHost_ = BtLineFaults(rate, seed);
    toModule_ = BtLineFaults(rate, seed ^ 0x9E3779B9u);  // another stream the other way
}

BtLineFaultCounts BtModuleHost::faults_to_host() const {
    std::lock_guard guard(lock_);
    return toHost_.counts();
}

BtLineFaultCounts BtModuleHost::faults_to_module() const {
    std::lock_guard guard(lock_);
    return toModule_.counts();
}

void BtModuleHost::set_entry_interval(uint32_t ms) {
    std::lock_guard guard(lock_);
    entryMs_ = ms;
}

// Waits in two stages, each with the full timeout, so a call may take up to about twice
// timeout_ms. Turns alone are not enough: written bytes can still sit unread at the far end. The
// second stage polls without the lock, so the line thread keeps running.
bool BtModuleHost::wait_turns(size_t turns, int timeout_ms) {
    std::unique_lock guard(lock_);
    const size_t until = turns_ + turns;
    if (!changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                           [&] { return turns_ >= until; }))
        return false;
    guard.unlock();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pty_.far_queued() > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

std::vector<std::string> BtModuleHost::command_log() const {
    std::lock_guard guard(lock_);
    return sim_.command_log();
}

void BtModuleHost::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(lock_);
    sink_ = std::move(sink);
}

size_t BtModuleHost::command_count(uint8_t id) const {
    std::lock_guard guard(lock_);
    auto it = counts_.find(id);
    return it == counts_.end() ? 0 : it->second;
}

bool BtModuleHost::wait_command(uint8_t id, size_t count, int timeout_ms) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return counts_[id] >= count; });
}

// The chosen fault is used up here and only when there are frames to write, so it waits through
// quiet turns. write_raw() goes past this and leaves it pending.
void BtModuleHost::flush() {
    std::vector<btlink::T_BT_MSG> frames = sim_.take_output();
    if (frames.empty()) return;
    write(BtModuleSim::wire(frames, std::exchange(fault_, BtWireFault::None)));
}

// Line faults strike after framing, so they can hit any byte of a frame. Trickling sleeps while
// lock_ is held: 50 bytes keep other callers waiting for about 10 ms.
void BtModuleHost::write(const std::vector<uint8_t>& clean) {
    const std::vector<uint8_t> bytes = toHost_.pass(clean);
    if (!trickle_) {
        pty_.write_all(bytes);
        return;
    }
    for (uint8_t b : bytes) {
        pty_.write_all(std::span(&b, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// One turn reads what has come, lets the module answer, sends a due download entry, repeats a due
// ring and writes the result.
void BtModuleHost::run() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stop_) return;
        }
        // Polled without the lock so that with() and the setters get their chance. The 5 ms limit
        // keeps turns, and with them downloads and rings, going on a silent line.
        pollfd p{pty_.near_fd(), POLLIN, 0};
        int ready = ::poll(&p, 1, 5);
        std::lock_guard guard(lock_);
        if (ready > 0 && (p.revents & POLLIN)) {
            uint8_t buffer[512];
            ssize_t n = ::read(pty_.near_fd(), buffer, sizeof buffer);
            if (n > 0) {
                const std::vector<uint8_t> got =
                    toModule_.pass(std::span(buffer, static_cast<size_t>(n)));
                reader_.Feed(got, [&](const btlink::T_BT_MSG& f) {
                    sim_.command(f);
                    ++counts_[f.id];
                    // command() logs before it does anything else, so the last log line belongs to
                    // this frame. The sink runs under lock_ and must not call back into this
                    // object.
                    if (sink_) sink_(sim_.command_log().back());
                });
                // Woken waiters cannot go on until this turn releases lock_, so wait_command()
                // returns after the answers have been written.
                changed_.notify_all();
            }
        }
        const uint64_t now = ce::clock::now_ms();
        // The interval counts from the last turn that found a download open. With 100 ms and an
        // entry at 1000, the next goes out at 1100 or soon after.
        if (entryMs_ == 0 || now - lastEntry_ >= entryMs_) {
            if (sim_.pump_download(1)) lastEntry_ = now;
        }
        sim_.tick(now);
        flush();
        ++turns_;
        changed_.notify_all();
    }
}

}  // namespace unit::sim
