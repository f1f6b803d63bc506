// Deleting files, making and removing folders, attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "ce/runtime.h"
#include "ce/storage.h"
#include "file_object.h"
#include "host.h"

using ce::storage::detail::fail;
using ce::storage::detail::fail_errno;

namespace {

// Attributes that can't be read count as not read-only, so the caller goes on and its own system
// call reports the error.
bool read_only(const std::filesystem::path& path) {
    auto attributes = ce::storage::detail::attributes_of(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_READONLY);
}

std::mutex g_flush_lock;
std::function<void(const std::filesystem::path&, bool)>& flush_hook() {
    // Allocated on first use and never deleted, so a flush reported while static objects are being
    // destroyed at exit still finds a live object.
    static auto* hook = new std::function<void(const std::filesystem::path&, bool)>;
    return *hook;
}

}  // namespace

namespace ce::storage {

// Copies the hook under the lock but calls it after the lock is released. The mutex is not
// recursive, so a hook that called set_flush_hook from inside the locked block would deadlock.
void detail::report_flush(const std::filesystem::path& host, bool folder) {
    std::function<void(const std::filesystem::path&, bool)> hook;
    {
        std::lock_guard guard(g_flush_lock);
        hook = flush_hook();
    }
    if (hook) hook(host, folder);
}

// An empty function turns reporting off. A report that has already taken its copy still calls the
// previous hook, even after this returns.
void set_flush_hook(std::function<void(const std::filesystem::path& host, bool folder)> hook) {
    std::lock_guard guard(g_flush_lock);
    flush_hook() = std::move(hook);
}

namespace {
using ReadHook = std::function<void(const std::filesystem::path&, BYTE*, DWORD)>;
// Guarded by g_flush_lock too, despite that name; take the lock before touching the returned
// reference.
ReadHook& read_hook() {
    static ReadHook hook;
    return hook;
}
}  // namespace

// Follows the same copy-then-call pattern as report_flush. The hook gets a writable pointer, so it
// can change the buffer in place.
void detail::report_read(const std::filesystem::path& host, BYTE* bytes, DWORD count) {
    ReadHook hook;
    {
        std::lock_guard guard(g_flush_lock);
        hook = read_hook();
    }
    if (hook) hook(host, bytes, count);
}

void set_read_hook(ReadHook hook) {
    std::lock_guard guard(g_flush_lock);
    read_hook() = std::move(hook);
}

BOOL flush_folder(LPCWSTR path) {
    auto resolved = detail::resolve_argument(path);
    if (!resolved) return FALSE;
    if (!resolved->exists) return fail(ERROR_PATH_NOT_FOUND);
    // O_DIRECTORY makes the open fail when the path names a regular file, so only folders get as
    // far as fsync.
    int fd = ::open(resolved->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_errno();
    const bool synced = ::fsync(fd) == 0;
    // close may overwrite errno, so the value left by fsync is kept here and put back before
    // fail_errno turns it into an error code.
    const int error = errno;
    ::close(fd);
    if (!synced) {
        errno = error;
        return fail_errno();
    }
    // Reached only after fsync succeeded, so the hook never hears of a failed folder flush.
    detail::report_flush(resolved->path, true);
    return TRUE;
}

}  // namespace ce::storage

BOOL DeleteFileW(LPCWSTR lpFileName) {
    auto resolved = ce::storage::detail::resolve_argument(lpFileName);
    if (!resolved) return FALSE;
    if (!resolved->exists) return fail(ERROR_FILE_NOT_FOUND);
    const auto& path = resolved->path;
    struct stat st;
    // stat follows links. If it fails, as for a link whose target is gone, the checks below are
    // skipped and unlink alone decides.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
        if (read_only(path)) return fail(ERROR_ACCESS_DENIED);
        // An open file stays until its last handle is closed, as on the unit.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // O_NONBLOCK keeps the open from waiting on a FIFO with no writer. If the open fails, the
        // busy check is skipped, since unlink depends on rights to the folder rather than on
        // reading the file.
        if (fd >= 0) {
            bool busy = ce::storage::detail::open_elsewhere(fd);
            ::close(fd);
            if (busy) return fail(ERROR_SHARING_VIOLATION);
        }
    }
    if (::unlink(path.c_str()) != 0) return fail_errno();
    return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    auto from = ce::storage::detail::resolve_argument(lpExistingFileName);
    if (!from) return FALSE;
    // Both names are resolved before either is tested for existence, so an unusable target name is
    // reported ahead of a missing source.
    auto to = ce::storage::detail::resolve_argument(lpNewFileName);
    if (!to) return FALSE;
    if (!from->exists) return fail(ERROR_FILE_NOT_FOUND);
    // Never replaces: an existing target (in any case spelling) is refused.
    if (to->exists) return fail(ERROR_ALREADY_EXISTS);
    if (read_only(from->path)) return fail(ERROR_ACCESS_DENIED);
    // rename by itself would silently replace an existing file, which is why the target was tested
    // first. It moves folders as well as files.
    if (::rename(from->path.c_str(), to->path.c_str()) != 0) {
        // Across a card boundary rename cannot work; the platform's callers copy instead.
        if (errno == EXDEV) return fail(ERROR_NOT_SAME_DEVICE);
        // The source was found above, so ENOENT here usually means that the target's parent folder
        // is missing.
        if (errno == ENOENT) return fail(ERROR_PATH_NOT_FOUND);
        return fail_errno();
    }
    return TRUE;
}

// The security attributes are ignored; the new folder gets kFolderMode, less whatever the process
// umask removes.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    auto resolved = ce::storage::detail::resolve_argument(lpPathName);
    if (!resolved) return FALSE;
    if (resolved->exists) return fail(ERROR_ALREADY_EXISTS);
    if (::mkdir(resolved->path.c_str(), ce::storage::detail::kFolderMode) != 0) {
        // Covers a folder that appeared between the lookup and mkdir, giving the same answer as
        // the test above.
        if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
        if (errno == ENOENT) return fail(ERROR_PATH_NOT_FOUND);
        return fail_errno();
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    auto resolved = ce::storage::detail::resolve_argument(lpPathName);
    if (!resolved) return FALSE;
    if (!resolved->exists) return fail(ERROR_FILE_NOT_FOUND);
    const auto& path = resolved->path;
    // The root and the cards' mount points are not folders one can remove.
    if (path == ce::runtime::root_dir()) return fail(ERROR_ACCESS_DENIED);
    struct stat st;
    // lstat looks at the link itself; stat would report the folder behind it and hide the case
    // handled next.
    if (::lstat(path.c_str(), &st) != 0) return fail_errno();
    // A link directly under the root is treated as a card's mount point. With a root of /r, the
    // link /r/Card gives ERROR_ACCESS_DENIED, while the link /r/a/Card gives ERROR_DIRECTORY.
    if (S_ISLNK(st.st_mode)) {
        if (path.parent_path() == ce::runtime::root_dir()) return fail(ERROR_ACCESS_DENIED);
        return fail(ERROR_DIRECTORY);
    }
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    if (read_only(path)) return fail(ERROR_ACCESS_DENIED);
    if (::rmdir(path.c_str()) != 0) {
        // POSIX lets rmdir report a folder with contents by either of these codes.
        if (errno == ENOTEMPTY || errno == EEXIST) return fail(ERROR_DIR_NOT_EMPTY);
        if (errno == EBUSY) return fail(ERROR_ACCESS_DENIED);
        return fail_errno();
    }
    return TRUE;
}

// Failure is signalled by INVALID_FILE_ATTRIBUTES, not FALSE, so the last error is set by hand
// instead of returning the result of fail.
DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    auto resolved = ce::storage::detail::resolve_argument(lpFileName);
    if (!resolved) return INVALID_FILE_ATTRIBUTES;
    if (!resolved->exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    auto attributes = ce::storage::detail::attributes_of(resolved->path);
    if (!attributes) {
        // errno must still be the one attributes_of left, so put no other call between the two.
        SetLastError(ce::storage::detail::error_from_errno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return *attributes;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    auto resolved = ce::storage::detail::resolve_argument(lpFileName);
    if (!resolved) return FALSE;
    if (!resolved->exists) return fail(ERROR_FILE_NOT_FOUND);
    if (!ce::storage::detail::set_attributes(resolved->path, dwFileAttributes)) return fail_errno();
    return TRUE;
}
