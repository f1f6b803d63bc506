#pragma once
// Connections served by a thread each. A connection's descriptor is closed as its thread
// ends and the thread is joined by the next start (or by close_all), so a host that runs
// for days keeps only its live connections.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace unit::dev {

class ConnectionPool {
public:
    ConnectionPool() = default;
    ~ConnectionPool();  // close_all()
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Runs serve(fd) on a thread of its own and closes fd when it returns.
    void start(int fd, std::function<void(int fd)> serve);
    // Shuts every live connection down (ending its reads) and joins every thread.
    void close_all();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void join_finished();  // under lock_

    std::mutex lock_;
    std::set<int> live_;
    std::vector<Worker> workers_;
};

// accept4 on a listening socket. When it fails for want of descriptors or memory (the
// pending connection stays, so a poll would report it at once again), it logs the first
// failure of a run and waits kAcceptBackoffMs, or until wake_fd is readable, before -1.
constexpr int kAcceptBackoffMs = 100;
int accept_or_back_off(int listen_fd, int wake_fd, const char* what);

}  // namespace unit::dev
