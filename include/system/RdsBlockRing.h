#pragma once
// The RDS driver's shared block ring "RDS_DATA_BUFFER_0" and its wake-up event: the contract
// between the board's RDS driver, which writes, and Datacast, which only reads.
//
//   offset 0   4        writeIndex: the slot the driver writes next (0-449)
//   offset 4   4 x 450  block words, in arrival order, wrapping after slot 449
//
// Block word: bits 0-15 information, 16-19 zero, 20-21 block id (0 A, 1 B, 2 C/C', 3 D),
// 22 zero, 23-25 all set when the block was received correctly, 26-31 zero.
#include <cstddef>
#include <cstdint>

#include "ce/types.h"

inline constexpr const char16_t* kRdsRingName = u"RDS_DATA_BUFFER_0";
inline constexpr const char16_t* kRdsRingEventName = u"EVENT_RDS_DATA_BUFFER_NOT_EMPTY";
inline constexpr const char16_t* kRdsDriverKey = u"Drivers\\ZAL\\RdsDrv";

inline constexpr DWORD kRdsRingSlots = 450;

struct T_RDS_BLOCK_RING {
    DWORD dwWriteIndex;
    DWORD adwBlock[kRdsRingSlots];
};
static_assert(sizeof(T_RDS_BLOCK_RING) == 1804);
static_assert(offsetof(T_RDS_BLOCK_RING, adwBlock) == 4);

inline constexpr DWORD kRdsBlockStatusMask = 7u << 23;
inline constexpr DWORD kRdsBlockZeroMask = 0xFu << 16 | 1u << 22 | 0x3Fu << 26;

constexpr DWORD RdsBlockWord(WORD wInfo, int nId, bool bReceived) {
    return DWORD{wInfo} | (DWORD(nId & 3) << 20) | (bReceived ? kRdsBlockStatusMask : 0u);
}
