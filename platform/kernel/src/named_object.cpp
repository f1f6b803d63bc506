#include "named_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ce/error.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace ce::kernel {
namespace {

// Encoded names can be three times as long as the name; a file name must stay under the
// host's limit, so long ones keep a prefix and a hash of the whole.
std::string file_stem(std::string_view kind, std::u16string_view name) {
    std::string stem = std::string(kind) + "-" + runtime::object_file_name(std::u16string(name));
    constexpr size_t kMax = 200;
    if (stem.size() <= kMax) return stem;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : stem) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    return stem.substr(0, kMax - 17) + tail;
}

int flock_retry(int fd, int op) {
    int rc;
    do rc = ::flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

DWORD error_from_errno(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOEXEC:
            return ERROR_BAD_EXE_FORMAT;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::optional<NamedFile> open_named(std::string_view kind, std::u16string_view name, NamedOpen mode,
                                    const std::function<bool(int fd)>& init) {
    const auto dir = runtime::runtime_dir();
    const std::string stem = file_stem(kind, name);
    const auto data_path = dir / stem;
    const auto guard_path = dir / (stem + ".lock");

    UniqueFd guard(::open(guard_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!guard || flock_retry(guard.get(), LOCK_EX) != 0) {
        SetLastError(error_from_errno(errno));
        return std::nullopt;
    }
    int flags = O_RDWR | O_CLOEXEC | (mode == NamedOpen::create_or_open ? O_CREAT : 0);
    UniqueFd fd(::open(data_path.c_str(), flags, 0600));
    if (!fd) {
        SetLastError(error_from_errno(errno));
        return std::nullopt;
    }
    NamedFile out;
    if (flock_retry(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: the file is left over from holders that are gone, or brand new.
        if (mode == NamedOpen::open_existing) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return std::nullopt;
        }
        errno = 0;
        if (!init(fd.get())) {
            SetLastError(errno ? error_from_errno(errno) : ERROR_GEN_FAILURE);
            return std::nullopt;
        }
        out.existed = false;
    } else if (errno == EWOULDBLOCK) {
        out.existed = true;
    } else {
        SetLastError(error_from_errno(errno));
        return std::nullopt;
    }
    // Under the guard nobody else converts, so the exclusive-to-shared step cannot race.
    if (flock_retry(fd.get(), LOCK_SH) != 0) {
        SetLastError(error_from_errno(errno));
        return std::nullopt;
    }
    out.fd = std::move(fd);
    return out;
}

std::optional<SharedBlock> open_shared_block(std::string_view kind, LPCWSTR name, NamedOpen mode,
                                             const void* initial, size_t size) {
    SharedBlock block;
    std::u16string_view n =
        name ? std::u16string_view(name, wide_length(name, MAX_PATH + 1)) : std::u16string_view();
    if (n.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    void* mem = MAP_FAILED;
    if (n.empty()) {
        mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return std::nullopt;
        }
        std::memcpy(mem, initial, size);
        block.memory = MappedMemory(mem, size);
        return block;
    }
    // Written over what a gone holder left: a truncation first would free the file's blocks,
    // a synchronous discard on a file system mounted with it (half a millisecond here).
    auto file = open_named(kind, n, mode, [&](int fd) {
        return ::pwrite(fd, initial, size, 0) == static_cast<ssize_t>(size);
    });
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file->fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(size)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd.get(), 0);
    if (mem == MAP_FAILED) {
        SetLastError(error_from_errno(errno));
        return std::nullopt;
    }
    block.file = std::move(*file);
    block.memory = MappedMemory(mem, size);
    return block;
}

}  // namespace ce::kernel
