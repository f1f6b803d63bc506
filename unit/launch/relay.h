#pragma once
// What the terminal shows of the unit's programs. Each program writes its debug output to
// its own log in the runtime folder and only its errors to stderr; the launcher gives them
// one pipe as stderr and shows what comes through it, after its own lines. Lines that are
// expected and no fault (a first start's missing files) are not shown; a calm note once
// takes their place.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace launch {

struct Quiet {
    std::string text;  // a line containing this is not shown
    std::string note;  // shown once instead (as the launcher's line); may be empty
};

class Relay {
public:
    explicit Relay(std::vector<Quiet> quiet);
    ~Relay();  // shows what is still in the pipe, then stops
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // The write end: the programs' stderr. -1 when no pipe could be made.
    int write_fd() const { return write_fd_; }

private:
    void run();
    void show(const std::string& line);

    std::vector<Quiet> quiet_;
    std::vector<bool> noted_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace launch
