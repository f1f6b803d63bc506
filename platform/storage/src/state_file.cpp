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
#include <functional>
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
        // A signal arrived before any byte was taken, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; without this the caller would report whatever
            // value was left from before.
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// "." + name + ".tmp." + pid: hidden beside the target, one per saving process.
std::string temp_prefix(const std::string& name) {
    // For "a.cfg" saved by process 812 the whole name is ".a.cfg.tmp.812". remove_stale_temps
    // reads the process id back from it, so both must keep the same form.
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
        // The rest of the name must be a positive number to its end: ".a.cfg.tmp.12x" is some
        // other file and stays.
        if (digits.empty() || *end || pid <= 0) continue;
        // Signal 0 sends nothing and only tests for the process. Any failure but ESRCH, such as
        // EPERM for another user's process, means it may still be saving, so its file is kept.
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
    // pause returns after a handled signal, hence the loop.
    for (;;) ::pause();
}

// What a fill wrote into the temporary file: all of it, or it stopped (errno set) after
// some bytes or none.
struct Filled {
    bool complete;
    // Separates kShortWrite from kWrite in the fault reported. It stays false when all bytes were
    // written, so a failed flush counts as kWrite.
    bool partial;
};

// The temporary file beside the target is filled, flushed and renamed over the target; the
// folder is flushed after. Every way of saving goes through here.
bool save_host_with(const fs::path& target, const std::function<Filled(int fd)>& fill,
                    SaveFault* fault) {
    SaveFault unused = SaveFault::kNone;
    // The stage is set ahead of the steps it covers, so an early return leaves the one that failed
    // in the caller's variable. A local takes its place when the caller passes null.
    SaveFault& stage = fault ? *fault : unused;
    stage = SaveFault::kOpen;
    // An embedded null would cut the path short at c_str and name another file.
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

    // Lying in the target's own folder keeps the temporary file on the same file system, which
    // rename requires.
    fs::path temp = folder / (temp_prefix(name) + std::to_string(::getpid()));
    // O_TRUNC clears what an earlier save under the same process id left behind, and O_NOFOLLOW
    // makes the open fail if a link holds the name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    detail::kFileMode);
    if (fd < 0) {
        if (errno == ENOENT) return fail(ERROR_PATH_NOT_FOUND);
        return fail(detail::error_from_errno(errno));
    }
    const Filled filled = fill(fd);
    // The data must reach the disk before the rename; otherwise a power cut could leave the
    // target's name on a file without its contents.
    bool ok = filled.complete && ::fsync(fd) == 0;
    // Kept before close and unlink, which may overwrite errno. A close that fails after a good
    // flush also fails the save and brings its own errno.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        stage = filled.partial ? SaveFault::kShortWrite : SaveFault::kWrite;
        ::unlink(temp.c_str());
        return fail(detail::error_from_errno(saved));
    }
    // Being killed here leaves a complete temporary file beside the untouched target.
    pause_if_asked();
    stage = SaveFault::kReplace;
    // The rename swaps the name in one step: a reader opens either the old file or the new one,
    // never half of each.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        saved = errno;
        ::unlink(temp.c_str());
        return fail(detail::error_from_errno(saved));
    }
    // Flushing the folder makes the rename itself last. The target is already replaced by now, so
    // a failure is logged and the save still succeeds.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        ce::log_line("Storage", "Warning: folder not flushed after saving %s", target.c_str());
    if (dir >= 0) ::close(dir);
    stage = SaveFault::kNone;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// The host file a save may replace: not the root or a folder's name, not read-only;
// nullopt with the last error set otherwise.
std::optional<HostPath> replaceable_target(std::u16string_view ce_path) {
    DWORD error = ERROR_SUCCESS;
    auto resolved = resolve_path(ce_path, &error);
    if (!resolved) {
        SetLastError(error);
        return std::nullopt;
    }
    const fs::path& target = resolved->path;
    // A path such as "\" resolves to the root itself, which must not be replaced.
    bool refused = target.filename().empty() || target == ce::runtime::root_dir();
    if (!refused && resolved->exists) {
        auto attributes = detail::attributes_of(target);
        refused = attributes && (*attributes & FILE_ATTRIBUTE_READONLY);
    }
    if (refused) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return resolved;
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
    // Set here as well, because replaceable_target can fail before save_host_with sets its first
    // stage.
    if (fault) *fault = SaveFault::kOpen;
    auto target = replaceable_target(ce_path);
    return target && save_host_file_atomic(target->path, data, fault);
}

bool save_host_file_atomic(const std::filesystem::path& target, std::span<const uint8_t> data,
                           SaveFault* fault) {
    return save_host_with(
        target,
        [data](int fd) {
            const size_t written = write_all(fd, data);
            // Of 10 bytes, 10 written is complete, 4 is partial and 0 is neither. Empty data is
            // complete at once and saves an empty file.
            return Filled{written == data.size(), written > 0 && written < data.size()};
        },
        fault);
}

bool copy_file_atomic(std::u16string_view from, std::u16string_view to, SaveFault* fault) {
    SaveFault unused = SaveFault::kNone;
    SaveFault& stage = fault ? *fault : unused;
    stage = SaveFault::kOpen;
    DWORD error = ERROR_SUCCESS;
    auto source = resolve_path(from, &error);
    if (!source) return fail(error);
    if (!source->exists) return fail(ERROR_FILE_NOT_FOUND);
    auto target = replaceable_target(to);
    if (!target) return false;
    // These are resolved paths with the spelling found on disk, so two names differing only in
    // case are caught as the same file.
    if (target->exists && target->path == source->path) return fail(ERROR_SHARING_VIOLATION);
    // O_NONBLOCK lets the open of a FIFO return at once; the check on the descriptor then refuses
    // whatever is not a plain file.
    int in = ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return fail(detail::error_from_errno(errno));
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return fail(ERROR_ACCESS_DENIED);
    }
    bool ok = save_host_with(
        target->path,
        [in](int fd) {
            // The source passes through in blocks of 64 KiB, so memory use does not grow with the
            // file. A read or write error stops the fill, and `any` records whether bytes had
            // already reached the temporary file.
            std::vector<uint8_t> chunk(64 * 1024);
            bool any = false;
            for (;;) {
                ssize_t got = ::read(in, chunk.data(), chunk.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return Filled{false, any};
                if (got == 0) return Filled{true, false};
                size_t n = static_cast<size_t>(got);
                size_t put = write_all(fd, std::span(chunk.data(), n));
                any = any || put > 0;
                if (put != n) return Filled{false, any};
            }
        },
        &stage);
    // The save's own code is put back after the close, so the caller sees that one.
    DWORD saved = GetLastError();
    ::close(in);
    SetLastError(saved);
    return ok;
}

ReadFile::~ReadFile() {
    // The object owns its descriptor; a negative one means there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
}

// pread takes its offset as an argument and leaves the descriptor's position alone, so calls do
// not depend on their order. A short count means the end of the file or an error, and the count
// alone does not tell which.
size_t ReadFile::read_at(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::optional<ReadFile> open_read_file(std::u16string_view ce_path, size_t max_size) {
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
    struct stat st;
    // Type and size are taken from the open descriptor, so they belong to the file that will be
    // read even if its name is replaced meanwhile.
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!plain || static_cast<uint64_t>(st.st_size) > max_size) {
        ::close(fd);
        SetLastError(plain ? ERROR_FILE_TOO_LARGE : ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    // Built in place: a temporary ReadFile would close the descriptor in its destructor.
    return std::optional<ReadFile>(std::in_place, fd, static_cast<uint64_t>(st.st_size));
}

std::optional<std::vector<uint8_t>> load_file(std::u16string_view ce_path, size_t max_size) {
    auto file = open_read_file(ce_path, max_size);
    if (!file) return std::nullopt;
    // Read to the limit and one byte past it: a file that grew meanwhile still fails.
    size_t limit = max_size == SIZE_MAX ? SIZE_MAX : max_size + 1;
    // The extra byte lets one pass find the end: a 100-byte file reads 100 into 101, and the
    // unfilled byte ends the loop.
    std::vector<uint8_t> bytes(static_cast<size_t>(file->size()) + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() >= limit) break;
            // A full buffer means the file grew. With a max_size of 1000, 101 bytes would become
            // 4096 but are held to the limit of 1001.
            bytes.resize(std::min(limit, std::max<size_t>(bytes.size() * 2, 4096)));
        }
        // read_at returns only a count, so errno is cleared first; an old value would make a
        // normal end look like a failure.
        errno = 0;
        size_t n = file->read_at(done, std::span(bytes).subspan(done));
        done += n;
        if (done < bytes.size()) {
            if (errno != 0) {
                SetLastError(detail::error_from_errno(errno));
                return std::nullopt;
            }
            break;
        }
    }
    if (done > max_size) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return std::nullopt;
    }
    // Drops the unfilled tail. An empty file gives an empty vector, not nullopt.
    bytes.resize(done);
    SetLastError(ERROR_SUCCESS);
    return bytes;
}

}  // namespace ce::storage
