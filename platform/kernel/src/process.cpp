// Processes on posix_spawn. Each child gets a reaper thread that waits for that one pid
// (never for any child, so children the process starts by other means stay its own).
#include "ce/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/text.h"
#include "ce/waitable.h"
#include "named_object.h"
#include "program_table.h"

extern char** environ;

namespace ce::kernel {
namespace {

class Process final : public Waitable {
public:
    explicit Process(pid_t pid) : pid_(pid) {}

    bool is_signalled() const override { return ended_.load(std::memory_order_acquire); }

    DWORD exit_code() const {
        std::lock_guard guard(lock_);
        return ended_ ? exit_code_ : STILL_ACTIVE;
    }

    bool terminate(UINT code) {
        std::lock_guard guard(lock_);
        // Until the reaper has marked the end the pid is ours (alive or a zombie), so the
        // signal cannot reach a stranger that reused the pid.
        if (ended_) return false;
        terminate_code_ = code;
        terminated_ = true;
        ::kill(pid_, SIGKILL);
        return true;
    }

    // The reaper's body: waits for the end without reaping, records it, then reaps.
    void reap() {
        siginfo_t info{};
        int rc;
        do rc = ::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT);
        while (rc != 0 && errno == EINTR);
        {
            std::lock_guard guard(lock_);
            if (rc != 0) {
                log_line("Kernel", "Warning: process %d was reaped elsewhere; exit code lost",
                         static_cast<int>(pid_));
                exit_code_ = 0xFFFFFFFFu;
            } else if (info.si_code == CLD_EXITED) {
                exit_code_ = static_cast<DWORD>(info.si_status);
            } else if (terminated_ && info.si_status == SIGKILL) {
                exit_code_ = terminate_code_;
            } else {
                exit_code_ = 128u + static_cast<DWORD>(info.si_status);
            }
            if (rc == 0) ::waitpid(pid_, nullptr, 0);
            ended_.store(true, std::memory_order_release);
        }
        hub::notify(wake_key());
    }

    pid_t pid() const { return pid_; }

private:
    const pid_t pid_;
    mutable std::mutex lock_;
    std::atomic<bool> ended_{false};
    DWORD exit_code_ = STILL_ACTIVE;
    bool terminated_ = false;
    UINT terminate_code_ = 0;
};

// Blanks separate arguments; double quotes group, and \" is a quote inside an argument.
std::vector<std::string> split_command_line(std::u16string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i == line.size()) break;
        std::u16string arg;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            char16_t c = line[i];
            if (c == u'\\' && i + 1 < line.size() && line[i + 1] == u'"') {
                arg += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u' ' || c == u'\t')) {
                break;
            } else {
                arg += c;
            }
        }
        out.push_back(to_utf8(arg));
    }
    return out;
}

std::u16string wide(LPCWSTR s) {
    return s ? std::u16string(s, wide_length(s)) : std::u16string();
}

}  // namespace
}  // namespace ce::kernel

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION info) {
    using namespace ce::kernel;
    std::u16string ce_path = wide(application);
    std::vector<std::string> args = split_command_line(wide(command_line));
    if (ce_path.empty()) {
        if (args.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ce_path = ce::from_utf8(args.front());
        args.erase(args.begin());
    }
    auto host = find_table_entry(ce_path);
    if (!host) {
        ce::log_line("Kernel", "Warning: CreateProcess: no program for %s",
                     ce::to_utf8(ce_path).c_str());
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (::access(host->c_str(), X_OK) != 0) {
        SetLastError(error_from_errno(errno));
        return FALSE;
    }

    std::vector<std::string> argv_s{host->string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    static const char kPathVar[] = "HEADUNIT_PROGRAM_PATH=";
    std::string own_path = kPathVar + ce::to_utf8(ce_path);
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kPathVar, sizeof kPathVar - 1) != 0) envp.push_back(*e);
    envp.push_back(own_path.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, host->c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ce::log_line("Kernel", "ERROR: CreateProcess %s: %s", host->c_str(), std::strerror(rc));
        SetLastError(error_from_errno(rc));
        return FALSE;
    }

    auto process = std::make_shared<Process>(pid);
    try {
        std::thread([process] { process->reap(); }).detach();
    } catch (const std::system_error&) {
        // Without a reaper nobody could see the end: do not leave a child nobody watches.
        process->terminate(1);
        ::waitpid(pid, nullptr, 0);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (info) {
        info->hProcess = ce::insert_handle(process);
        info->hThread = ce::insert_handle(process);
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exit_code) {
    auto process = ce::lookup_as<ce::kernel::Process>(handle);
    if (!process || !exit_code) {
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exit_code = process->exit_code();
    return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exit_code) {
    auto process = ce::lookup_as<ce::kernel::Process>(handle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!process->terminate(exit_code)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
