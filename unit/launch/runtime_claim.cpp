#include "runtime_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "programs.h"

namespace fs = std::filesystem;

namespace launch {

bool socket_answers(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket.native().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, socket.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

namespace {

std::string refusal_text(const fs::path& runtime, const std::string& holder,
                         const std::string& pid) {
    const char* given = ::getenv("HEADUNIT_RUNTIME");
    std::string t =
        "unit-launch: ERROR: a unit already runs in " + runtime.string() + " (" + holder + ").\n";
    t += "  Reach it with the tools, e.g. build/unit/screen/unitctl windows";
    t += given && *given ? " (with the same HEADUNIT_RUNTIME);\n" : " (they find it there);\n";
    t += "  stop it with Ctrl+C in its terminal";
    if (!pid.empty()) t += " or kill " + pid;
    t += ";\n  or start another unit beside it: HEADUNIT_RUNTIME=/another/folder ./headunit run\n";
    return t;
}

// The files the last unit of the folder wrote and a new one would append to.
void clear_last_unit(const fs::path& runtime) {
    std::error_code ec;
    for (const Program& p : programs()) {
        for (std::string_view a : p.args) {
            std::string arg(a);
            if (arg.rfind(kRuntimeToken, 0) == 0)
                fs::remove(runtime / arg.substr(kRuntimeToken.size() + 1), ec);
        }
        fs::remove(runtime / (std::string(p.name) + ".log"), ec);
    }
    for (const UnitProgram& p : unit_programs())
        fs::remove(runtime / (fs::path(p.path).filename().string() + ".log"), ec);
    fs::remove(runtime / (std::string(kHome.name) + ".log"), ec);
    fs::remove(runtime / (std::string(kUnitctl.name) + ".log"), ec);
}

}  // namespace

RuntimeClaim::RuntimeClaim(const fs::path& runtime) {
    const fs::path file = runtime / kClaimFile;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        refusal_ =
            "unit-launch: ERROR: cannot open " + file.string() + ": " + std::strerror(errno) + "\n";
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::ifstream in(file);
        std::string pid;
        std::getline(in, pid);
        ::close(fd);
        refusal_ =
            refusal_text(runtime, pid.empty() ? "unit-launch" : "unit-launch, pid " + pid, pid);
        return;
    }
    // A window server there that no launcher holds: somebody's own unit.
    if (socket_answers(runtime / "screen.sock")) {
        ::close(fd);
        refusal_ = refusal_text(runtime, "a window server without a launcher", "");
        return;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.data(), pid.size()) < 0) {
        // The lock is what counts; the pid is only for the refusal's text.
    }
    fd_ = fd;
    clear_last_unit(runtime);
}

RuntimeClaim::~RuntimeClaim() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace launch
