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

// The automatic tester drillbot and the disc loader.
inline constexpr const WCHAR* DRILLBOT = u"DRILLBOT";
// The interface manager's older title (spelled so), tried before ZAL_INTMGR, and the disc
// loader's, tried before ZAL_LOADER.
inline constexpr const WCHAR* ZAL_INTMGR_OLD = u"ZAL_IntefaceManager";
inline constexpr const WCHAR* GUI_MAIN = u"GUI_Main";
// To the interface manager: wParam 1 a key (lParam (key code << 16) | key flag), 2 enter and
// 3 leave the test mode (also to the disc loader). From it: wParam 128 the play status,
// 129 the play progress value (lParam raw).
inline constexpr UINT UM_AUTOTEST_CMD = WM_USER + 830;
enum AUTOTEST_CMD : WPARAM {
    AUTOTEST_KEY = 1,
    AUTOTEST_ENTER = 2,
    AUTOTEST_LEAVE = 3,
    AUTOTEST_PLAY_STATUS = 128,
    AUTOTEST_PLAY_PROGRESS = 129,
};
inline constexpr LPARAM AutotestKey(WPARAM key, unsigned flag) {
    return static_cast<LPARAM>((key << 16) | flag);
}
// From the interface manager: wParam 1, lParam the tilt operations counted.
inline constexpr UINT UM_TEST_TILT_IND = WM_USER + 829;
// To the disc loader: wParam a key code, lParam 0.
inline constexpr UINT UM_LOADER_KEY = WM_USER + 401;
// To the disc loader: wParam the DVD region code, lParam 0.
inline constexpr UINT UM_LOADER_REGION_SET = WM_USER + 569;
// The tilt test's start or stop (group 0, command 5).
inline constexpr WPARAM TEST_DATA_TILT = 0x00050000;

// The disc loader's shared record (516 bytes); only the state at offset 4 is read.
inline constexpr const WCHAR* kLoaderInfoMapping = u"LoaderInfoFileMappingObject";
enum LOADER_STATE : DWORD { LOADER_NO_DISC = 0, LOADER_EJECTED = 1, LOADER_LOADED = 4 };
#pragma pack(push, 1)
struct T_LOADER_INFO {
    DWORD dwReserved;
    DWORD dwState;
    BYTE abRest[508];
};
#pragma pack(pop)
static_assert(sizeof(T_LOADER_INFO) == 516);
