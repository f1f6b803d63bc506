#pragma once
// Wall-clock time of the unit. SetLocalTime moves the unit's clock by an offset shared by
// every process of the unit; the host's clock is never changed.
#include "ce/types.h"

void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
BOOL SetLocalTime(const SYSTEMTIME* time);
BOOL SetSystemTime(const SYSTEMTIME* time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME file_time);
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME time);
// UTC into the unit's local time, by the time zone's offset at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time);
WORD GetSystemDefaultLangID();
WORD GetUserDefaultLangID();
using LCID = DWORD;
LCID GetSystemDefaultLCID();
LCID GetUserDefaultLCID();

namespace ce::systime {
// Unit time in milliseconds since 1970-01-01 00:00 UTC (host time + the unit's offset).
int64_t unit_utc_ms();
// The unit's clock back on the host's (the offset dropped), for every process of the unit:
// a new start of a unit begins on the desk's clock whatever the last one set.
void use_host_clock();
// FILETIME (100 ns since 1601) from Unix milliseconds and back.
FILETIME filetime_from_unix_ms(int64_t ms);
int64_t unix_ms_from_filetime(const FILETIME& ft);
}  // namespace ce::systime
