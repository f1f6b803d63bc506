#pragma once
// Byte forms of the TDA7705's I2C protocol, without I/O: memory reads and writes of the
// DSP's 24-bit words, raw 32-bit record writes and the command mailbox frame.
#include <array>
#include <span>
#include <vector>

#include "ce/types.h"

namespace tda {

inline constexpr BYTE kSlaveTuner = 0xC2;
inline constexpr DWORD kMailbox = 0x019000;  // command frame
inline constexpr DWORD kReply = 0x01900A;    // reply header and words
inline constexpr DWORD kMaxParams = 8;
inline constexpr DWORD kMaxReplyWords = 16;  // header included
inline constexpr DWORD kMask24 = 0xFFFFFF;

// Memory write: 0x90 (one word) or 0xF0 (several) with the address's top bits, two more
// address bytes, then each word high byte first.
std::vector<BYTE> MemWriteBytes(DWORD dwAddr, std::span<const DWORD> words);
// The three bytes written before a memory read of n words (0x30 for one, 0x70 for more).
std::array<BYTE, 3> MemReadHeader(DWORD dwAddr, DWORD n);
// Raw 32-bit write of a stored record: its 3 address bytes (the first or'ed with 0x80 for
// one word, 0xE0 for more) and the n words as stored.
std::vector<BYTE> Raw32WriteBytes(const BYTE* pAddr3, const BYTE* pWords, DWORD n);
// Mailbox frame: header (command << 12 | n + 1), the parameters as 24-bit words, checksum.
std::vector<DWORD> CommandFrame(DWORD dwCommand, std::span<const DWORD> params);
// Word i of a big-endian 24-bit word array.
inline DWORD Word24(const BYTE* p) {
    return (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
}

// 24-bit fixed point: w / 2^23, bit 23 the sign.
double FixedToReal(DWORD w);
DWORD RealToFixed(double x);

}  // namespace tda
