#pragma once
// The I2C bus driver ("I2C1:", "I2G1:") and its request record, and the interface that a
// simulated chip implements to sit on the bus.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ce/types.h"

// Request codes (DeviceIoControl on the bus device).
inline constexpr DWORD IOCTL_I2C_WRITE = 0x222FE0;       // input one T_I2C_TRANSFER, no output
inline constexpr DWORD IOCTL_I2C_WRITE_READ = 0x222FDC;  // input one T_I2C_TRANSFER, output 8

// Transfer modes.
inline constexpr BYTE I2C_MODE_WRITE = 0;
inline constexpr BYTE I2C_MODE_READ = 1;
inline constexpr BYTE I2C_MODE_WRITE_READ = 2;  // write, repeated start, read

// The request record. Its fields keep their order and their offsets up to writeBuf; the two
// buffer pointers have the host's pointer width (24 bytes on a 32-bit host, 32 on a 64-bit
// one), so a record never leaves its process. The driver reads it field by field.
#pragma pack(push, 4)
struct T_I2C_TRANSFER {
    BYTE slaveAddr;  // 8-bit form: 7-bit address << 1, bit 0 the read bit (0xC2, 0xA0, 0xA1)
    BYTE channel;    // the caller's device id; not used by the driver
    BYTE mode;       // I2C_MODE_*
    BYTE reserved;
    DWORD writeLen;
    DWORD readLen;
    BYTE* writeBuf;
    BYTE* readBuf;
    DWORD speedKhz;  // the callers send 100 (standard-mode clock); the bus keeps its own
};
#pragma pack(pop)
static_assert(offsetof(T_I2C_TRANSFER, writeLen) == 4);
static_assert(offsetof(T_I2C_TRANSFER, readLen) == 8);
static_assert(offsetof(T_I2C_TRANSFER, writeBuf) == 12);
static_assert(sizeof(T_I2C_TRANSFER) == 16 + 2 * sizeof(void*));

namespace ce::devices {

// Longest write or read of one transfer; longer requests fail with ERROR_INVALID_PARAMETER.
inline constexpr DWORD kMaxI2cTransfer = 4096;

// What the driver does with a request:
//  - IOCTL_I2C_WRITE: writes writeLen bytes from writeBuf (mode and readLen are not used);
//  - IOCTL_I2C_WRITE_READ: mode 2 writes writeLen bytes then reads readLen bytes into readBuf
//    after a repeated start; mode 1 only reads; mode 0 only writes.
// Success returns TRUE with *lpBytesReturned = the number of bytes read into readBuf (0 for
// a write); the output buffer itself is not touched. A target that does not answer (no
// acknowledge) fails the request with ERROR_GEN_FAILURE.
class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    // One transfer to the 7-bit address: `write` goes out first (may be empty), then `read`
    // is filled (may be empty). False: nobody acknowledged the address or the data.
    virtual bool transfer(uint8_t address, std::span<const uint8_t> write,
                          std::span<uint8_t> read) = 0;
};

// Offers the target as simulator `name`: bind "I2C1:" to "sim:<name>" in this process, or
// host it in unit-devices and bind "unit:<name>".
void register_i2c_target(const std::string& name, std::shared_ptr<I2cTarget> target);

}  // namespace ce::devices
