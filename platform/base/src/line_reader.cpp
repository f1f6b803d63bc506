#include "ce/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ce {

void LineReader::reset(int fd) {
    fd_ = fd;
    buffer_.clear();
    ended_ = false;
}

std::optional<std::string> LineReader::take_line() {
    const size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return line;
}

std::optional<std::string> LineReader::next(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    for (;;) {
        if (auto line = take_line()) return line;
        if (fd_ < 0 || ended_) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            ended_ = true;
            return std::nullopt;
        }
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            ended_ = true;
            return std::nullopt;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace ce
