#pragma once
// The boot loader's frames, without any I/O: command and data frames the host sends, the
// status frames it accepts, and the silicon signature's data frame.
//
// Command frame (host to chip):  SOH LEN command data[LEN-1] SUM ETX, LEN = data + 1,
//   SUM = -(LEN + command + data) mod 256.
// Data frame (host to chip):     STX LEN data[n] SUM ETX|ETB, LEN = n (256 sent as 0x00),
//   SUM = -(LEN + data) mod 256; ETX closes a transfer, ETB every other frame.
// Status frame (chip to host):   STX LEN data[LEN] SUM ETX, LEN + data + SUM = 0 mod 256;
//   data[0] is ST1, data[1] (answers to data frames) ST2; 0x06 is ACK.
#include <cstddef>
#include <optional>
#include <span>

#include "ce/types.h"

namespace mcuflash {

inline constexpr BYTE MICOM_SOH = 0x01;
inline constexpr BYTE MICOM_STX = 0x02;
inline constexpr BYTE MICOM_ETX = 0x03;
inline constexpr BYTE MICOM_ETB = 0x17;
inline constexpr BYTE MICOM_ACK = 0x06;

inline constexpr BYTE MICOM_CMD_RESET = 0x00;
inline constexpr BYTE MICOM_CMD_VERIFY = 0x13;
inline constexpr BYTE MICOM_CMD_CHIP_ERASE = 0x20;
inline constexpr BYTE MICOM_CMD_BLOCK_BLANK_CHECK = 0x32;
inline constexpr BYTE MICOM_CMD_PROGRAMMING = 0x40;
inline constexpr BYTE MICOM_CMD_OSC_FREQ_SET = 0x90;
inline constexpr BYTE MICOM_CMD_BAUD_RATE_SET = 0x9A;
inline constexpr BYTE MICOM_CMD_SILICON_SIGNATURE = 0xC0;

inline constexpr size_t MICOM_BLOCK_SIZE = 256;
inline constexpr size_t MICOM_BUFFER_SIZE = 1000;

// Builds a frame at the start of `out`; the frame's length, or 0 when it does not fit.
size_t BuildCommandFrame(std::span<BYTE> out, BYTE command, std::span<const BYTE> data);
size_t BuildDataFrame(std::span<BYTE> out, std::span<const BYTE> data, bool last);

// A checked frame of the chip: LEN and its data bytes.
struct T_MICOM_STATUS {
    BYTE byLen = 0;
    BYTE data[255] = {};
};

// The frame at `at` in buf when it is whole and its sum is right; nullopt otherwise.
std::optional<T_MICOM_STATUS> CheckStatusFrame(std::span<const BYTE> buf, size_t at = 0);

// The device data of the silicon signature.
struct T_MICOM_SIGNATURE {
    BYTE byVendor = 0;
    DWORD dwLastAddress = 0;
    WCHAR szDeviceName[21] = {};
    BYTE byBlockCount = 0;
};
inline constexpr BYTE MICOM_VENDOR_CODE = 0x10;

// Decodes the signature's data bytes for a chip type; nullopt when the vendor code is not
// 0x10, the chip type is unknown, or the frame is too short for the chip's layout.
std::optional<T_MICOM_SIGNATURE> DecodeSignature(BYTE chip, const T_MICOM_STATUS& frame);

// Frames of 256 bytes sent for a flash whose last address is `last` (bytes after the last
// whole frame are not sent).
inline DWORD FrameCount(DWORD last) {
    return static_cast<DWORD>((uint64_t{last} + 1) / MICOM_BLOCK_SIZE);
}
// Whether frame i raises the progress: every frames/48-th frame, or every frame when the
// flash has fewer than 48 frames.
inline bool FrameRaisesProgress(DWORD i, DWORD frames) {
    DWORD step = frames / 48;
    return step == 0 || i % step == 0;
}

}  // namespace mcuflash
