// Encoding and decoding of the unit-devices records (layout in ce/device_wire.h).
#include "ce/device_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ce/runtime.h"

namespace ce::devices::wire {
namespace {

class Writer {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        for (int i = 0; i < 2; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    std::vector<uint8_t>& out() { return out_; }

private:
    std::vector<uint8_t> out_;
};

// Reads fields of one body; a short read makes it fail for good.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> b) : b_(b) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return b_.size() - pos_; }
    uint64_t take(size_t n) {
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(b_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    uint64_t u64() { return take(8); }
    std::span<const uint8_t> bytes(size_t n) {
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return {};
        }
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

}  // namespace

std::optional<std::vector<uint8_t>> encode(const Record& r) {
    if (r.data.size() > kMaxData || r.size > kMaxData || r.name.size() > kMaxName)
        return std::nullopt;
    Writer w;
    w.u32(0);  // length, filled below
    w.u8(static_cast<uint8_t>(r.type));
    switch (r.type) {
        case Type::kOpen:
            if (r.name.empty()) return std::nullopt;
            w.u64(r.clock_ms);
            w.u16(static_cast<uint16_t>(r.name.size()));
            w.bytes({reinterpret_cast<const uint8_t*>(r.name.data()), r.name.size()});
            break;
        case Type::kIoctl:
            w.u64(r.clock_ms);
            w.u32(r.code);
            w.u32(r.size);
            w.u8(r.out_present ? 1 : 0);
            w.u32(static_cast<uint32_t>(r.data.size()));
            w.bytes(r.data);
            break;
        case Type::kRead:
            w.u64(r.clock_ms);
            w.u32(r.size);
            break;
        case Type::kWrite:
            w.u64(r.clock_ms);
            w.u32(static_cast<uint32_t>(r.data.size()));
            w.bytes(r.data);
            break;
        case Type::kI2c:
            w.u64(r.clock_ms);
            w.u8(r.address);
            w.u32(r.size);
            w.u32(static_cast<uint32_t>(r.data.size()));
            w.bytes(r.data);
            break;
        case Type::kReply:
            w.u32(r.result);
            w.u32(r.error);
            w.u32(r.count);
            w.u32(static_cast<uint32_t>(r.data.size()));
            w.bytes(r.data);
            break;
        default:
            return std::nullopt;
    }
    auto& out = w.out();
    const uint32_t body = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(body >> (8 * i));
    return std::move(out);
}

std::optional<Record> decode_body(std::span<const uint8_t> body) {
    Cursor c(body);
    Record r;
    const uint8_t type = c.u8();
    auto data = [&](uint32_t n) {
        if (n > kMaxData) return false;
        auto b = c.bytes(n);
        r.data.assign(b.begin(), b.end());
        return c.ok();
    };
    switch (static_cast<Type>(type)) {
        case Type::kOpen: {
            r.type = Type::kOpen;
            r.clock_ms = c.u64();
            const uint16_t n = c.u16();
            if (n == 0 || n > kMaxName) return std::nullopt;
            auto b = c.bytes(n);
            r.name.assign(b.begin(), b.end());
            for (char ch : r.name)
                if (!is_name_char(ch)) return std::nullopt;
            break;
        }
        case Type::kIoctl: {
            r.type = Type::kIoctl;
            r.clock_ms = c.u64();
            r.code = c.u32();
            r.size = c.u32();
            const uint8_t present = c.u8();
            if (r.size > kMaxData || present > 1) return std::nullopt;
            r.out_present = present == 1;
            if (!data(c.u32())) return std::nullopt;
            break;
        }
        case Type::kRead:
            r.type = Type::kRead;
            r.clock_ms = c.u64();
            r.size = c.u32();
            if (r.size > kMaxData) return std::nullopt;
            break;
        case Type::kWrite:
            r.type = Type::kWrite;
            r.clock_ms = c.u64();
            if (!data(c.u32())) return std::nullopt;
            break;
        case Type::kI2c:
            r.type = Type::kI2c;
            r.clock_ms = c.u64();
            r.address = c.u8();
            r.size = c.u32();
            if (r.size > kMaxData || r.address > 0x7F) return std::nullopt;
            if (!data(c.u32())) return std::nullopt;
            break;
        case Type::kReply:
            r.type = Type::kReply;
            r.result = c.u32();
            r.error = c.u32();
            r.count = c.u32();
            if (!data(c.u32())) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    // Trailing bytes mean the lengths do not add up.
    if (!c.ok() || c.remaining() != 0) return std::nullopt;
    return r;
}

void Decoder::push(std::span<const uint8_t> bytes) {
    if (failed_) return;
    // Drop what was decoded before growing the buffer.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > kMaxBody) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Record> Decoder::next() {
    if (failed_ || pending() < 4) return std::nullopt;
    const uint8_t* p = buffer_.data() + start_;
    const uint32_t length = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) |
                            (static_cast<uint32_t>(p[3]) << 24);
    if (length == 0 || length > kMaxBody) {
        failed_ = true;
        return std::nullopt;
    }
    if (pending() - 4 < length) return std::nullopt;
    auto record = decode_body({p + 4, length});
    if (!record) {
        failed_ = true;
        return std::nullopt;
    }
    start_ += 4 + static_cast<size_t>(length);
    return record;
}

bool send_record(int fd, const Record& record) {
    auto bytes = encode(record);
    if (!bytes) return false;
    size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = ::send(fd, bytes->data() + done, bytes->size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<Record> receive_record(int fd, Decoder& decoder, int timeout_ms) {
    using steady = std::chrono::steady_clock;
    const auto deadline =
        steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (auto r = decoder.next()) return r;
        if (decoder.failed()) return std::nullopt;
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
            if (left.count() <= 0) return std::nullopt;
            wait = static_cast<int>(left.count());
        }
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        uint8_t chunk[8192];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        decoder.push({chunk, static_cast<size_t>(n)});
    }
}

std::string socket_path() {
    return (ce::runtime::runtime_dir() / "unit-devices.sock").string();
}

}  // namespace ce::devices::wire
