// Atomic saving and whole loading of programs' state files.
#include "ce/state_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "host.h"

namespace ce::storage {
namespace {

namespace fs = std::filesystem;

bool fail(DWORD code) {
    SetLastError(code);
    return false;
}

// The bytes written; fewer than the data with errno set when the file stopped taking them.
size_t write_all(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// "." + name + ".tmp." + pid: hidden beside the target, one per saving process.
std::string temp_prefix(const std::string& name) {
    return "." + name + ".tmp.";
}

// Temporary files of savers that died before their rename (a power cut, a kill).
void remove_stale_temps(const fs::path& folder, const std::string& name) {
    std::string prefix = temp_prefix(name);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        std::string_view entry(e->d_name);
        if (!entry.starts_with(prefix)) continue;
        std::string digits(entry.substr(prefix.size()));
        char* end = nullptr;
        long pid = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end || pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// Test hook: announce the pause through a marker file, then wait to be killed.
void pause_if_asked() {
    const char* marker = std::getenv("HEADUNIT_SAVE_PAUSE");
    if (!marker || !*marker) return;
    int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
    ce::hub::notify();
    for (;;) ::pause();
}

}  // namespace

const char* save_fault_text(SaveFault fault) {
    switch (fault) {
        case SaveFault::kNone:
            return "Saved";
        case SaveFault::kOpen:
            return "File Open Fail";
        case SaveFault::kWrite:
            return "WriteFile Fail";
        case SaveFault::kShortWrite:
            return "Written File Size unmatched";
        case SaveFault::kReplace:
            return "File Replace Fail";
    }
    return "?";
}

bool save_file_atomic(std::u16string_view ce_path, std::span<const uint8_t> data,
                      SaveFault* fault) {
    SaveFault unused = SaveFault::kNone;
    SaveFault& stage = fault ? *fault : unused;
    stage = SaveFault::kOpen;
    DWORD error = ERROR_SUCCESS;
    auto resolved = resolve_path(ce_path, &error);
    if (!resolved) return fail(error);
    const fs::path& target = resolved->path;
    if (target.filename().empty() || target == ce::runtime::root_dir())
        return fail(ERROR_ACCESS_DENIED);
    if (resolved->exists) {
        auto attributes = detail::attributes_of(target);
        if (attributes && (*attributes & FILE_ATTRIBUTE_READONLY)) return fail(ERROR_ACCESS_DENIED);
    }
    return save_host_file_atomic(target, data, &stage);
}

bool save_host_file_atomic(const std::filesystem::path& target, std::span<const uint8_t> data,
                           SaveFault* fault) {
    SaveFault unused = SaveFault::kNone;
    SaveFault& stage = fault ? *fault : unused;
    stage = SaveFault::kOpen;
    if (target.empty() || target.filename().empty() ||
        target.native().find('\0') != std::string::npos)
        return fail(ERROR_INVALID_NAME);
    // Only a plain file is replaced: a device, a FIFO or a folder of that name is left alone.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string name = target.filename().native();
    remove_stale_temps(folder, name);

    fs::path temp = folder / (temp_prefix(name) + std::to_string(::getpid()));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == ENOENT) return fail(ERROR_PATH_NOT_FOUND);
        return fail(detail::error_from_errno(errno));
    }
    const size_t written = write_all(fd, data);
    bool ok = written == data.size() && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        stage = written > 0 && written < data.size() ? SaveFault::kShortWrite : SaveFault::kWrite;
        ::unlink(temp.c_str());
        return fail(detail::error_from_errno(saved));
    }
    pause_if_asked();
    stage = SaveFault::kReplace;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        saved = errno;
        ::unlink(temp.c_str());
        return fail(detail::error_from_errno(saved));
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        ce::log_line("Storage", "Warning: folder not flushed after saving %s", target.c_str());
    if (dir >= 0) ::close(dir);
    stage = SaveFault::kNone;
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::optional<std::vector<uint8_t>> load_file(std::u16string_view ce_path, size_t max_size) {
    DWORD error = ERROR_SUCCESS;
    auto resolved = resolve_path(ce_path, &error);
    if (!resolved) {
        SetLastError(error);
        return std::nullopt;
    }
    if (!resolved->exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    int fd = ::open(resolved->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        SetLastError(detail::error_from_errno(errno));
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else if (static_cast<uint64_t>(st.st_size) > max_size) {
        SetLastError(ERROR_FILE_TOO_LARGE);
    } else {
        // Read to the limit and one byte past it: a file that grew meanwhile still fails.
        size_t limit = max_size == SIZE_MAX ? SIZE_MAX : max_size + 1;
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
        size_t done = 0;
        bool ok = true;
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() >= limit) break;
                bytes.resize(std::min(limit, std::max<size_t>(bytes.size() * 2, 4096)));
            }
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                SetLastError(detail::error_from_errno(errno));
                break;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        if (ok && done > max_size) {
            SetLastError(ERROR_FILE_TOO_LARGE);
        } else if (ok) {
            bytes.resize(done);
            result = std::move(bytes);
            SetLastError(ERROR_SUCCESS);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace ce::storage
