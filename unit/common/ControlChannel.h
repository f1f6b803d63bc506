#pragma once
// Where a stand-in's control commands come from: its standard input, or a Unix socket in
// the runtime folder (any number of clients, one command per line). One reader thread
// collects whole lines; each comes with the way to answer it on the same channel.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ce/line_reader.h"

namespace standin {

// Answers one command with one line (a newline is added); safe from any thread, also after
// the client has gone.
using ReplyFn = std::function<void(const std::string&)>;

class ControlChannel {
public:
    // Called on the reader thread for each line; `on_end` once when standard input closes.
    using LineFn = std::function<void(std::string line, ReplyFn reply)>;

    ControlChannel();
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Either or both sources; false (logged) when the socket cannot be made.
    bool start(bool use_stdin, const std::filesystem::path& socket_path, LineFn on_line,
               std::function<void()> on_end);
    void stop();

    // The socket of the program called `name`: $HEADUNIT_RUNTIME/<name>.control.
    static std::filesystem::path socket_for(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
};

// Longest line a client may send; a longer one is answered with an error and dropped.
inline constexpr size_t kMaxControlLine = 4096;

// The other end: a client of a control socket (a test, the launcher). One command line
// out, its answer line back.
class ControlClient {
public:
    // Connects to `socket_path`; connected() tells whether anything listens there.
    explicit ControlClient(const std::filesystem::path& socket_path);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Writes `text` as it stands (no newline is added); false when the program has gone.
    bool write(std::string_view text);
    // The next answer line without its newline; empty after `timeout_ms` or at the end.
    std::optional<std::string> read_line(int timeout_ms = 10000);
    // Writes `command` as one line and returns its answer.
    std::optional<std::string> ask(const std::string& command, int timeout_ms = 10000);

private:
    int fd_ = -1;
    ce::LineReader answers_;
};

}  // namespace standin
