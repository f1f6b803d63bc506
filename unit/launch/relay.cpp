#include "relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "ce/debug.h"

namespace launch {

Relay::Relay(std::vector<Quiet> quiet) : quiet_(std::move(quiet)), noted_(quiet_.size()) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    read_fd_ = p[0];
    write_fd_ = p[1];
    // The launcher's signals are for its main thread: this one starts with all blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Relay::~Relay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
}

void Relay::show(const std::string& line) {
    for (size_t i = 0; i < quiet_.size(); ++i) {
        if (line.find(quiet_[i].text) == std::string::npos) continue;
        if (!noted_[i] && !quiet_[i].note.empty())
            ce::log_line("Launch", "%s", quiet_[i].note.c_str());
        noted_[i] = true;
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Relay::run() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        pollfd pf{read_fd_, POLLIN, 0};
        // The stop is seen within this; what is in the pipe by then is still shown.
        int ready = ::poll(&pf, 1, 100);
        if (ready <= 0) {
            if (stop_) break;
            continue;
        }
        ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            show(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
        }
    }
    if (!buffer.empty()) show(buffer);
}

}  // namespace launch
