#pragma once
// The process's one connection to the window server, with the reader thread that hands
// what arrives to the window system. A process that finds no server runs one itself.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "wire.h"

namespace ce::ui {

class Connection {
public:
    // The process's connection, made on first use (also from static initialisers).
    static Connection& get();
    bool ok() const { return fd_ >= 0 && !broken_.load(); }
    uint64_t next_seq() { return seq_.fetch_add(1); }
    // Writes one frame (and a descriptor with it); false when the server is gone.
    bool write(wire::Writer& w, int fd = -1);
    // Writes a request and waits for its answer: the reply's fields after the sequence.
    std::optional<std::vector<uint8_t>> request(wire::Writer& w, uint64_t seq);

    Connection();

private:
    void read_loop();
    void dispatch(std::span<const uint8_t> body);

    int fd_ = -1;
    std::atomic<bool> broken_{false};
    std::atomic<uint64_t> seq_{1};
    std::mutex write_mu_;
    std::mutex reply_mu_;
    std::condition_variable reply_cv_;
    std::map<uint64_t, std::vector<uint8_t>> replies_;
};

}  // namespace ce::ui
