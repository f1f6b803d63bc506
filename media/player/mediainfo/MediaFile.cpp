/*
 * Reads bytes at absolute offsets from memory or from a host file, and counts the reads made and
 * the bytes that arrived. A source reports a failed read as an empty optional and the end of the
 * data as a short count. MediaFile then decides what a short count means: ReadUpTo passes it on,
 * while Read and ReadInto refuse it.
 */
#include "MediaFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mediainfo {

std::optional<size_t> MemorySource::read_at(uint64_t offset, std::span<uint8_t> out) {
    // Checked first so that the subtraction below cannot wrap. With 10 bytes held, offset 8 and
    // room for 4 gives 2.
    if (offset >= bytes_.size()) return size_t{0};
    size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
    if (n == 0) return n;  // an empty buffer may have no storage at all
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
}

namespace {

class HostFileSource final : public MediaSource {
public:
    explicit HostFileSource(int fd) : fd_(fd) {}
    ~HostFileSource() override { ::close(fd_); }
    std::optional<uint64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return std::nullopt;
        return static_cast<uint64_t>(st.st_size);
    }
    std::optional<size_t> read_at(uint64_t offset, std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
            // A signal interrupted the call before any data came; done has not moved, so the same
            // range is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<MediaSource> OpenHostFile(const std::string& path, int* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so the type has to be checked on the open
    // descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<HostFileSource>(fd);
}

std::optional<uint64_t> MediaFile::Size() {
    // The outer optional says whether the source was asked, the inner one whether it answered, so
    // a failed query is cached as well.
    if (!size_) size_ = source_.size();
    return *size_;
}

std::optional<std::vector<uint8_t>> MediaFile::ReadUpTo(uint64_t offset, size_t n) {
    // Refused before the buffer is allocated, and not counted as a read.
    if (n > kMaxReadBytes) return std::nullopt;
    std::vector<uint8_t> buf(n);
    ++reads_;
    auto got = source_.read_at(offset, buf);
    if (!got) return std::nullopt;
    bytes_read_ += *got;
    buf.resize(*got);
    return buf;
}

std::optional<std::vector<uint8_t>> MediaFile::Read(uint64_t offset, size_t n) {
    auto buf = ReadUpTo(offset, n);
    if (!buf || buf->size() != n) return std::nullopt;
    return buf;
}

// The caller's buffer already exists, so kMaxReadBytes does not apply. After false it may be
// partly overwritten.
bool MediaFile::ReadInto(uint64_t offset, std::span<uint8_t> out) {
    ++reads_;
    auto got = source_.read_at(offset, out);
    if (!got) return false;
    bytes_read_ += *got;
    return *got == out.size();
}

}  // namespace mediainfo
