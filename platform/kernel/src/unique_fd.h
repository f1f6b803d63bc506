#pragma once
// Small RAII holders for file descriptors and memory mappings.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <utility>

namespace ce::kernel {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

class MappedMemory {
public:
    MappedMemory() = default;
    MappedMemory(void* base, size_t size) : base_(base), size_(size) {}
    MappedMemory(MappedMemory&& o) noexcept
        : base_(std::exchange(o.base_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    MappedMemory& operator=(MappedMemory&& o) noexcept {
        if (this != &o) {
            reset();
            base_ = std::exchange(o.base_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    ~MappedMemory() { reset(); }

    void* get() const { return base_; }
    size_t size() const { return size_; }
    void reset() {
        if (base_) ::munmap(base_, size_);
        base_ = nullptr;
        size_ = 0;
    }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};

}  // namespace ce::kernel
