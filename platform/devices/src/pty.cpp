// Pseudo-terminal pairs for serial peers.
#include "ce/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/text.h"

namespace ce::devices {
namespace {

// PtyPair holds both ends of a pseudo-terminal: near_ is the end this code reads and writes, and
// far_path_ names the end a peer opens. far_keep_ holds the far end open as well, so the near end
// does not see a hang-up when a peer closes it. Both ends are put in raw mode by raw(), so bytes
// pass untranslated. bind() publishes the far path under a device name, and reset() withdraws that
// name and closes both descriptors.
bool raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

std::optional<PtyPair> PtyPair::open() {
    PtyPair pair;
    pair.near_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The early returns here and below need no cleanup, because the destructor of pair closes
    // whatever was opened.
    if (pair.near_ < 0 || ::grantpt(pair.near_) != 0 || ::unlockpt(pair.near_) != 0) {
        log_line("Devices", "ERROR: no pseudo-terminal (errno %d)", errno);
        return std::nullopt;
    }
    char name[128];
    if (::ptsname_r(pair.near_, name, sizeof name) != 0) return std::nullopt;
    pair.far_path_ = name;
    pair.far_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.far_keep_ < 0 || !raw(pair.near_) || !raw(pair.far_keep_)) {
        log_line("Devices", "ERROR: cannot set up pseudo-terminal %s (errno %d)", name, errno);
        return std::nullopt;
    }
    return pair;
}

PtyPair::PtyPair(PtyPair&& other) noexcept
    : near_(other.near_),
      far_keep_(other.far_keep_),
      far_path_(std::move(other.far_path_)),
      bound_(std::move(other.bound_)) {
    // The source gives up its descriptors and its name, so its destructor neither closes nor
    // unbinds what now belongs here.
    other.near_ = other.far_keep_ = -1;
    other.bound_.clear();
}

PtyPair& PtyPair::operator=(PtyPair&& other) noexcept {
    if (this != &other) {
        reset();
        near_ = other.near_;
        far_keep_ = other.far_keep_;
        far_path_ = std::move(other.far_path_);
        bound_ = std::move(other.bound_);
        other.near_ = other.far_keep_ = -1;
        other.bound_.clear();
    }
    return *this;
}

PtyPair::~PtyPair() {
    reset();
}

void PtyPair::reset() {
    // The name goes first, so it does not outlive the terminal it points to.
    if (!bound_.empty()) unbind(bound_);
    bound_.clear();
    if (near_ >= 0) ::close(near_);
    if (far_keep_ >= 0) ::close(far_keep_);
    near_ = far_keep_ = -1;
}

bool PtyPair::bind(std::u16string_view device_name) {
    if (ce::devices::bind(device_name, u"host:" + from_utf8(far_path_)) != ERROR_SUCCESS)
        return false;
    // Recorded only after success, so reset() has nothing to undo after a failed bind.
    bound_ = std::u16string(device_name);
    return true;
}

bool PtyPair::write_all(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(near_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

size_t PtyPair::read_exact(std::span<uint8_t> bytes, int timeout_ms) {
    using steady = std::chrono::steady_clock;
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    size_t got = 0;
    while (got < bytes.size()) {
        // The time-out covers the whole call: with 100 ms given and 30 ms used, the next poll
        // waits at most 70. A remainder under 1 ms truncates to zero and ends the read with the
        // count so far.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
        if (left.count() <= 0) break;
        pollfd p{near_, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        ssize_t n = ::read(near_, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace ce::devices
