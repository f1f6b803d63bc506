#pragma once
// What the test program and its test share: its title, the messages it takes and the
// window its reports go to (one text line per WM_COPYDATA).
#include "ce/types.h"
#include "ce/ui_messages.h"

namespace zaltest {

inline constexpr const char16_t* kTitle = u"ZAL_TEST";
inline constexpr const char16_t* kParentTitle = u"ZAL_TEST_PARENT";
inline constexpr const char16_t* kRegisteredName = u"ZAL_TEST_REGISTERED";
inline constexpr const char16_t* kProgramPath = u"\\ZAL\\System\\zaltest.exe";
inline constexpr UINT UM_TEST_PING = WM_USER + 700;     // reports "ping w l"
inline constexpr UINT UM_TEST_ADVANCE = WM_USER + 701;  // moves the clock by wParam ms
inline constexpr UINT_PTR kTimerId = 7;
inline constexpr UINT kTimerPeriod = 1000;
inline constexpr int kExitBias = 40;  // ExitInstance adds it to the base result
inline constexpr ULONG_PTR kReportTag = 0x5A54;

}  // namespace zaltest
