// Connection threads that end with their connections, and an accept that backs off.
#include "ConnectionPool.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ce/debug.h"

namespace unit::dev {

ConnectionPool::~ConnectionPool() {
    close_all();
}

// Registers fd in live_ before its thread exists, so a close_all that follows can shut it down.
// Threads that have already ended are joined first.
void ConnectionPool::start(int fd, std::function<void(int fd)> serve) {
    std::lock_guard guard(lock_);
    join_finished();
    live_.insert(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done, serve = std::move(serve)] {
                            serve(fd);
                            {
                                // Erasing and closing under one lock means close_all never shuts
                                // down a number the system has already given to another
                                // descriptor.
                                std::lock_guard g(lock_);
                                live_.erase(fd);
                                ::close(fd);
                            }
                            *done = true;
                        }),
                        done});
}

void ConnectionPool::close_all() {
    std::vector<Worker> workers;
    {
        std::lock_guard guard(lock_);
        for (int fd : live_) ::shutdown(fd, SHUT_RDWR);
        // The threads are joined from a local list with the lock released, because each one still
        // needs lock_ to finish.
        workers.swap(workers_);
    }
    for (auto& w : workers)
        if (w.thread.joinable()) w.thread.join();
}

void ConnectionPool::join_finished() {
    std::erase_if(workers_, [](Worker& w) {
        // done is set after the thread's last use of lock_, so this join under the lock cannot
        // deadlock.
        if (!*w.done) return false;
        w.thread.join();
        return true;
    });
}

int accept_or_back_off(int listen_fd, int wake_fd, const char* what) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return -1;
    // One line per second of failures at most: the loop comes back every backoff.
    static std::atomic<unsigned> failures{0};
    // With a backoff of 100 ms the divisor is 10, so failures 1, 11 and 21 are logged.
    if (failures++ % (1000 / kAcceptBackoffMs) == 0)
        ce::log_line("unit-devices", "Warning: %s: accept failed (%s), waiting", what,
                     std::strerror(error));
    // With a negative wake_fd poll watches nothing and simply sleeps.
    pollfd wake{wake_fd, POLLIN, 0};
    ::poll(&wake, wake_fd >= 0 ? 1 : 0, kAcceptBackoffMs);
    return -1;
}

}  // namespace unit::dev
