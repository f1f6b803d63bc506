#pragma once
// The one way the media readers look at bytes from a file. Every read checks what is left
// by subtraction (so a huge length from a file cannot wrap the check); a short read sets a
// sticky failure flag and yields an empty optional, never a silent 0.
#include <cstdint>
#include <optional>
#include <span>

namespace mediainfo {

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const uint8_t> data) : data_(data) {}

    size_t size() const { return data_.size(); }
    size_t offset() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool failed() const { return failed_; }
    bool ok() const { return !failed_; }
    // A cursor that reads nothing more (used to stop a walk).
    void fail() { failed_ = true; }

    bool skip(uint64_t n) {
        if (!take(n)) return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }
    bool seek(uint64_t pos) {
        if (failed_ || pos > data_.size()) return fail_false();
        pos_ = static_cast<size_t>(pos);
        return true;
    }

    std::optional<uint8_t> u8() { return read<1, false>(); }
    std::optional<uint16_t> u16be() { return narrow<uint16_t>(read<2, true>()); }
    std::optional<uint16_t> u16le() { return narrow<uint16_t>(read<2, false>()); }
    std::optional<uint32_t> u24be() { return narrow<uint32_t>(read<3, true>()); }
    std::optional<uint32_t> u24le() { return narrow<uint32_t>(read<3, false>()); }
    std::optional<uint32_t> u32be() { return narrow<uint32_t>(read<4, true>()); }
    std::optional<uint32_t> u32le() { return narrow<uint32_t>(read<4, false>()); }
    std::optional<uint64_t> u64be() { return read<8, true>(); }
    std::optional<uint64_t> u64le() { return read<8, false>(); }

    // The next n bytes, or nothing (and failed) when fewer are left.
    std::optional<std::span<const uint8_t>> bytes(uint64_t n) {
        if (!take(n)) return std::nullopt;
        auto out = data_.subspan(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return out;
    }
    // A cursor over the next n bytes; this one moves past them. Short: both fail.
    ByteCursor sub(uint64_t n) {
        auto b = bytes(n);
        ByteCursor c;
        if (b)
            c.data_ = *b;
        else
            c.failed_ = true;
        return c;
    }
    // Everything not read yet, without moving.
    std::span<const uint8_t> rest() const { return data_.subspan(pos_); }

private:
    bool take(uint64_t n) {
        if (failed_ || n > remaining()) return fail_false();
        return true;
    }
    bool fail_false() {
        failed_ = true;
        return false;
    }
    template <size_t N, bool BigEndian>
    std::optional<uint64_t> read() {
        if (!take(N)) return std::nullopt;
        uint64_t v = 0;
        for (size_t i = 0; i < N; ++i) {
            uint64_t b = data_[pos_ + i];
            v |= BigEndian ? b << (8 * (N - 1 - i)) : b << (8 * i);
        }
        pos_ += N;
        return v;
    }
    template <class T>
    static std::optional<T> narrow(std::optional<uint64_t> v) {
        return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace mediainfo
