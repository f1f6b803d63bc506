#pragma once
// What the factory and service tools share with the rest of the unit: their window titles,
// the messages they send and take, and the board drivers' private requests.
#include "ce/types.h"

#ifndef WM_USER
#define WM_USER 0x0400
#endif

// A second start of a single-instance tool asks the first to come to the front (wParam 1,
// lParam 1, read by no one).
inline constexpr UINT UM_ACTIVATE_INSTANCE = WM_USER + 212;

// Titles (and single-instance mutex names) of the tools.
inline constexpr const WCHAR* MA_RAMPROBE = u"MA_RAMPROBE";
// The title the interface manager sends the steering-wheel-key answers to.
inline constexpr const WCHAR* ZAL_FACTORY_TOOLS = u"ZAL_Factory_Tools";

// Test data asked of the interface manager: wParam bits 31..28 the group, 27..16 the command
// within it, lParam 0. Group 1 is the steering-wheel keys: commands 0 and 1 the port byte of
// channel 0 and 1, 2 and 3 their lookup tables.
inline constexpr UINT UM_TEST_DATA_REQ = WM_USER + 806;
inline constexpr WPARAM TestDataReq(unsigned group, unsigned command) {
    return (WPARAM{group} << 28) | (WPARAM{command & 0xFFF} << 16);
}

// The answers, WM_COPYDATA with this data word: T_SWC_TEST_DATA, little-endian, packed:
//   0  WORD  indication kind: TEST_DATA_IND (an answer), anything else LARGE_DATA_IND
//   2  BYTE  command: 0x80 + the request's command
//   3  BYTE  not read
//   4        0x80/0x81: the port byte; 0x82/0x83: twelve {A/D value, key id} byte pairs
inline constexpr ULONG_PTR CDS_SWC_TEST_DATA = 0x30000001;
inline constexpr WORD TEST_DATA_IND = 0;
inline constexpr size_t SWC_TEST_DATA_MAX = 258;  // the most of a record that is read
inline constexpr size_t SWC_TABLE_PAIRS = 12;

// The audio driver "WAV1:": the microphone volume, one 32-bit number 0..31, no output.
inline constexpr DWORD IOCTL_WAV_MIC_VOLUME = 0x00223A00;
inline constexpr DWORD WAV_MIC_VOLUME_MAX = 31;
