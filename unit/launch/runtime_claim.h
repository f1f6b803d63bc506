#pragma once
// One unit per runtime folder. The launcher holds a lock in the folder while its unit runs;
// a second launcher there is refused with how to reach the unit that runs, or how to start
// another one beside it. The claim also clears what the last unit there left (its logs).
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace launch {

class RuntimeClaim {
public:
    explicit RuntimeClaim(const std::filesystem::path& runtime);
    ~RuntimeClaim();
    RuntimeClaim(const RuntimeClaim&) = delete;
    RuntimeClaim& operator=(const RuntimeClaim&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Why not, for the terminal: the unit that runs there and how to reach it.
    const std::string& refusal() const { return refusal_; }

private:
    int fd_ = -1;
    std::string refusal_;
};

// Whether a program listens on the Unix socket.
bool socket_answers(const std::filesystem::path& socket);

// The lock file in the runtime folder; it holds the launcher's pid.
inline constexpr const char* kClaimFile = "unit-launch.lock";

}  // namespace launch
