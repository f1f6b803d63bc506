/*
 * Puts host results into the platform's terms: errno becomes a last-error code, a CE path argument
 * becomes a host path, and file modes or FAT attribute bits become FILE_ATTRIBUTE flags. The
 * attribute calls first ask whether the file lies on vfat. There the bits are read and written
 * through an ioctl on an open descriptor; elsewhere they are derived from the owner's write bit
 * and a leading dot in the name, and only read-only can be set.
 */
#include "host.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "ce/error.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace ce::storage::detail {

DWORD error_from_errno(int e) {
    switch (e) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EBUSY:
            return ERROR_BUSY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        // A host error without a case of its own, such as EIO, ends here, so a failure never turns
        // into ERROR_SUCCESS.
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Call this straight after the failed host call: a close or any other call in between may
// overwrite errno.
BOOL fail_errno() {
    return fail(error_from_errno(errno));
}

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

std::optional<HostPath> resolve_argument(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::u16string_view path(name, ce::wide_length(name, 32768));
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    DWORD error = ERROR_SUCCESS;
    auto resolved = resolve_path(path, &error);
    if (!resolved) SetLastError(error);
    return resolved;
}

namespace {

// FAT uses the same bit values as these flags, so a mask is enough to convert; the volume label
// bit (0x08) falls away.
constexpr DWORD kFatBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

}  // namespace

// A failed fstatfs counts as "not vfat", which sends callers to the mode bits instead of an error.
bool on_vfat(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

bool on_vfat(const std::filesystem::path& path) {
    struct statfs fs;
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

// A file ".x" of mode 0444 gives READONLY and HIDDEN; "a.txt" of mode 0644 sets no bit and so
// gives NORMAL, which is never combined with another flag.
DWORD mode_attributes(mode_t mode, std::string_view name) {
    DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (!(mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD attributes_of(int fd, const struct stat& st, std::string_view name) {
    __u32 fat = 0;
    if (!on_vfat(fd) || ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) != 0)
        return mode_attributes(st.st_mode, name);
    DWORD attributes = fat & kFatBits;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

std::optional<DWORD> attributes_of(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const std::string name = path.filename().native();
    if (!on_vfat(path)) return mode_attributes(st.st_mode, name);
    // The ioctl needs a descriptor, so only vfat files are opened. O_NONBLOCK keeps the open from
    // waiting on a FIFO, and a failed open falls back to the mode.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return mode_attributes(st.st_mode, name);
    DWORD attributes = attributes_of(fd, st, name);
    ::close(fd);
    return attributes;
}

bool set_attributes(const std::filesystem::path& path, DWORD attributes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && on_vfat(fd)) {
        // The directory bit comes from the file itself, not from the caller, so a request can't
        // change what kind of entry it is.
        __u32 fat = attributes & (kFatBits & ~FILE_ATTRIBUTE_DIRECTORY);
        if (S_ISDIR(st.st_mode)) fat |= FILE_ATTRIBUTE_DIRECTORY;
        ok = ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat) == 0;
    } else if (ok) {
        mode_t mode = st.st_mode & 07777;
        // Setting read-only takes write from everyone, 0664 to 0444; clearing it gives write back
        // to the owner alone, 0444 to 0644.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
        } else {
            mode |= S_IWUSR;
        }
        ok = mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
    }
    // The close may change errno, which callers read after a false return.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace ce::storage::detail
