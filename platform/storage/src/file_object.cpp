#include "file_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ce/storage.h"
#include "host.h"

namespace ce::storage::detail {

FileObject::~FileObject() {
    ::close(fd_);
}

BOOL FileObject::read(void* buffer, DWORD size, DWORD* done) {
    *done = 0;
    if (!(access_ & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
    auto* out = static_cast<uint8_t*>(buffer);
    while (*done < size) {
        ssize_t n = ::read(fd_, out + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno();
        if (n == 0) break;  // end of file: success with what was read
        *done += static_cast<DWORD>(n);
    }
    return TRUE;
}

BOOL FileObject::write(const void* buffer, DWORD size, DWORD* done) {
    *done = 0;
    if (!(access_ & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (*done < size) {
        ssize_t n = ::write(fd_, in + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno();
        if (n == 0) return fail(ERROR_DISK_FULL);
        *done += static_cast<DWORD>(n);
    }
    return TRUE;
}

BOOL FileObject::flush() {
    if (::fsync(fd_) != 0) return fail_errno();
    report_flush(path_, false);
    return TRUE;
}

namespace {

constexpr off_t kShareBase = 0x7FFFFFFF00000000;
enum ShareByte : off_t { kOpen, kReading, kWriting, kDenyRead, kDenyWrite };

struct flock byte_lock(short type, ShareByte which) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareBase + which;
    fl.l_len = 1;
    return fl;
}

bool lock(int fd, ShareByte which) {
    struct flock fl = byte_lock(F_RDLCK, which);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Another open file description (this process or another) holds the byte.
bool held_elsewhere(int fd, ShareByte which) {
    struct flock fl = byte_lock(F_WRLCK, which);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace

bool take_share_locks(int fd, DWORD access, DWORD share) {
    // Own locks first, then the look at the others: two opens racing may both fail,
    // never both succeed. A host that keeps no locks leaves sharing unchecked.
    if (!lock(fd, kOpen)) return true;
    bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
    if (!reads && !writes) return true;
    if (reads) lock(fd, kReading);
    if (writes) lock(fd, kWriting);
    if (!(share & FILE_SHARE_READ)) lock(fd, kDenyRead);
    if (!(share & FILE_SHARE_WRITE)) lock(fd, kDenyWrite);
    if (reads && held_elsewhere(fd, kDenyRead)) return false;
    if (writes && held_elsewhere(fd, kDenyWrite)) return false;
    if (!(share & FILE_SHARE_READ) && held_elsewhere(fd, kReading)) return false;
    if (!(share & FILE_SHARE_WRITE) && held_elsewhere(fd, kWriting)) return false;
    return true;
}

bool open_elsewhere(int fd) {
    return held_elsewhere(fd, kOpen);
}

}  // namespace ce::storage::detail
