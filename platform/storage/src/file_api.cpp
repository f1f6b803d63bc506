// CreateFile and the calls on open handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ce/storage.h"
#include "ce/text.h"
#include "file_object.h"
#include "host.h"

namespace ce::storage::detail {
namespace {

HANDLE invalid(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

bool has_wildcards(std::u16string_view name) {
    return name.find_first_of(u"*?") != std::u16string_view::npos;
}

// Opens the host file, creating it when the disposition allows; `existed` tells which.
// The file is never truncated here: that waits until the share check has passed.
int open_host(const std::filesystem::path& path, DWORD access, DWORD creation, DWORD flags,
              bool* existed) {
    bool may_create =
        creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    int base = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flags & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
    int mode = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    // Retried because the file may appear or vanish between the two opens.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (creation != CREATE_NEW) {
            int fd = ::open(path.c_str(), base | mode);
            if (fd < 0 && errno == EACCES && mode == O_RDWR && !(access & GENERIC_READ))
                fd = ::open(path.c_str(), base | O_WRONLY);
            if (fd >= 0) {
                *existed = true;
                return fd;
            }
            if (errno != ENOENT || !may_create) return -1;
        }
        int fd = ::open(path.c_str(), base | mode | O_CREAT | O_EXCL, kFileMode);
        if (fd >= 0) {
            *existed = false;
            return fd;
        }
        if (errno != EEXIST) return -1;
        if (creation == CREATE_NEW) return -1;
    }
    errno = EBUSY;
    return -1;
}

HANDLE create_file(LPCWSTR name, DWORD access, DWORD share, DWORD creation, DWORD flags) {
    if (!name) return invalid(ERROR_INVALID_PARAMETER);
    std::u16string_view path(name, ce::wide_length(name, 32768));
    if (ce::is_device_name(path)) return ce::open_device(path, access, share, creation, flags);
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING)
        return invalid(ERROR_INVALID_PARAMETER);
    if (creation == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))
        return invalid(ERROR_INVALID_PARAMETER);
    if (has_wildcards(path)) return invalid(ERROR_INVALID_NAME);

    auto resolved = resolve_argument(name);
    if (!resolved) return INVALID_HANDLE_VALUE;
    bool existed = false;
    int fd = open_host(resolved->path, access, creation, flags, &existed);
    if (fd < 0) {
        if (errno == EEXIST) return invalid(ERROR_FILE_EXISTS);
        if (errno == ENOENT) return invalid(ERROR_FILE_NOT_FOUND);
        return invalid(error_from_errno(errno));
    }
    auto object = std::make_shared<FileObject>(fd, access, resolved->path);

    struct stat st;
    if (::fstat(fd, &st) != 0) return invalid(error_from_errno(errno));
    if (!S_ISREG(st.st_mode)) return invalid(ERROR_ACCESS_DENIED);  // folders, fifos
    bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (existed && ((access & GENERIC_WRITE) || truncates) &&
        (attributes_of(fd, st, resolved->path.filename().native()) & FILE_ATTRIBUTE_READONLY))
        return invalid(ERROR_ACCESS_DENIED);
    if (!take_share_locks(fd, access, share)) return invalid(ERROR_SHARING_VIOLATION);
    if (existed && truncates && ::ftruncate(fd, 0) != 0) return invalid(error_from_errno(errno));

    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    bool reports_existing = creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    HANDLE handle = ce::insert_handle(std::move(object));
    SetLastError(existed && reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace
}  // namespace ce::storage::detail

using ce::storage::detail::fail;
using ce::storage::detail::FileObject;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
    return ce::storage::detail::create_file(lpFileName, dwDesiredAccess, dwShareMode,
                                            dwCreationDisposition, dwFlagsAndAttributes);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
    DWORD ignored = 0;
    DWORD* done = lpNumberOfBytesRead ? lpNumberOfBytesRead : &ignored;
    *done = 0;
    auto object = ce::lookup_as<ce::IoObject>(hFile);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    if (!lpBuffer && nNumberOfBytesToRead) return fail(ERROR_INVALID_PARAMETER);
    BOOL ok = object->read(lpBuffer, nNumberOfBytesToRead, done);
    if (ok && *done)
        if (auto file = std::dynamic_pointer_cast<FileObject>(object))
            ce::storage::detail::report_read(file->path(), static_cast<BYTE*>(lpBuffer), *done);
    return ok;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
    DWORD ignored = 0;
    DWORD* done = lpNumberOfBytesWritten ? lpNumberOfBytesWritten : &ignored;
    *done = 0;
    auto object = ce::lookup_as<ce::IoObject>(hFile);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    if (!lpBuffer && nNumberOfBytesToWrite) return fail(ERROR_INVALID_PARAMETER);
    return object->write(lpBuffer, nNumberOfBytesToWrite, done);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    auto object = ce::lookup_as<ce::IoObject>(hFile);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    return object->flush();
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    auto file = ce::lookup_as<FileObject>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    auto failed = [](DWORD code) {
        SetLastError(code);
        return INVALID_SET_FILE_POINTER;
    };
    int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                  static_cast<uint32_t>(lDistanceToMove))
            : lDistanceToMove;
    int64_t origin = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        origin = ::lseek(file->fd(), 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        struct stat st;
        origin = ::fstat(file->fd(), &st) == 0 ? st.st_size : -1;
    } else if (dwMoveMethod != FILE_BEGIN) {
        return failed(ERROR_INVALID_PARAMETER);
    }
    if (origin < 0) return failed(ce::storage::detail::error_from_errno(errno));
    int64_t target = 0;
    if (__builtin_add_overflow(origin, distance, &target)) return failed(ERROR_INVALID_PARAMETER);
    if (target < 0) return failed(ERROR_NEGATIVE_SEEK);
    // Without the high part the caller can only take a 32-bit position.
    if (!lpDistanceToMoveHigh && target > 0xFFFFFFFFll) return failed(ERROR_INVALID_PARAMETER);
    if (::lseek(file->fd(), target, SEEK_SET) < 0)
        return failed(ce::storage::detail::error_from_errno(errno));
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(target >> 32);
    // A position whose low part is 0xFFFFFFFF is told from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto file = ce::lookup_as<FileObject>(hFile);
    struct stat st;
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (::fstat(file->fd(), &st) != 0) {
        SetLastError(ce::storage::detail::error_from_errno(errno));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}
