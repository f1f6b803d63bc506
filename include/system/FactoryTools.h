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

// The audio driver "WAV1:": the microphone volume, one 32-bit number 0..31, no output.
inline constexpr DWORD IOCTL_WAV_MIC_VOLUME = 0x00223A00;
inline constexpr DWORD WAV_MIC_VOLUME_MAX = 31;
