#pragma once
// Lines read from a descriptor (a pipe, a socket) with a deadline, for whoever talks to
// another process line by line: tests and the tools. Each line comes without its newline;
// what came past the last newline waits for the next call. The reader does not own the
// descriptor.
#include <chrono>
#include <optional>
#include <string>

namespace ce {

class LineReader {
public:
    explicit LineReader(int fd = -1) : fd_(fd) {}

    // Reads from `fd` from now on; what was read from the old one is dropped.
    void reset(int fd);
    int fd() const { return fd_; }

    // The next line, waiting at most `timeout` of real time for it: nullopt on time-out (a
    // part of a line read meanwhile is kept), at the end of the stream or on a read error.
    std::optional<std::string> next(std::chrono::milliseconds timeout);
    // True once the stream ended or failed: no later call returns more than what is kept.
    bool ended() const { return ended_; }

private:
    std::optional<std::string> take_line();

    int fd_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace ce
