#pragma once
// The records between a program's "unit:" device backend and unit-devices, on the stream
// socket $HEADUNIT_RUNTIME/unit-devices.sock. One connection is one open device: the first
// record opens it, closing the connection closes it.
//
// Every record, packed little-endian:
//   u32 body length (1 .. kMaxBody), then the body: u8 type, then by type
//   kOpen      u64 clock, u16 name length (1 .. kMaxName), name (ASCII)
//   kIoctl     u64 clock, u32 code, u32 out size (<= kMaxData), u8 out present (0/1),
//              u32 in length (<= kMaxData), in bytes
//   kRead      u64 clock, u32 size (<= kMaxData)
//   kWrite     u64 clock, u32 length (<= kMaxData), bytes
//   kI2c       u64 clock, u8 7-bit address, u32 read length (<= kMaxData),
//              u32 write length (<= kMaxData), write bytes
//   kReply     u32 result (BOOL), u32 error, u32 count, u32 data length (<= kMaxData), data
// The clock is the sender's platform clock (ms). A record whose lengths do not add up to
// its body, or that exceeds a limit, is a protocol error: the decoder stops for good and
// the connection is dropped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ce::devices::wire {

inline constexpr uint32_t kMaxData = 65536;
inline constexpr uint32_t kMaxName = 64;
inline constexpr uint32_t kMaxBody = kMaxData + 64;

enum class Type : uint8_t { kOpen = 1, kIoctl = 2, kRead = 3, kWrite = 4, kI2c = 5, kReply = 0x80 };

struct Record {
    Type type = Type::kReply;
    uint64_t clock_ms = 0;
    std::string name;           // kOpen
    uint32_t code = 0;          // kIoctl
    uint32_t size = 0;          // kIoctl out size, kRead size, kI2c read length
    bool out_present = false;   // kIoctl
    uint8_t address = 0;        // kI2c
    uint32_t result = 0;        // kReply
    uint32_t error = 0;         // kReply
    uint32_t count = 0;         // kReply
    std::vector<uint8_t> data;  // in bytes, written bytes, reply data
};

// The record as bytes, length field included; nullopt when a field is over its limit.
std::optional<std::vector<uint8_t>> encode(const Record& record);

// Splits a byte stream into records.
class Decoder {
public:
    // Appends received bytes (ignored once failed).
    void push(std::span<const uint8_t> bytes);
    // The next complete record; nullopt when more bytes are needed or the stream failed.
    std::optional<Record> next();
    bool failed() const { return failed_; }
    // Bytes received and not yet decoded.
    size_t pending() const { return buffer_.size() - start_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool failed_ = false;
};

// Decodes exactly one body (without the length field); nullopt when it is malformed.
std::optional<Record> decode_body(std::span<const uint8_t> body);

// Blocking helpers over a connected socket. send_record returns false on any failure;
// receive_record waits at most timeout_ms (host clock, -1 without limit) for one record.
bool send_record(int fd, const Record& record);
std::optional<Record> receive_record(int fd, Decoder& decoder, int timeout_ms);

// The socket's path in the runtime folder.
std::string socket_path();

}  // namespace ce::devices::wire
