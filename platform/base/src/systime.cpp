#include "ce/systime.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "ce/error.h"
#include "shared_page.h"

namespace ce::systime {
namespace {

constexpr int64_t kFiletimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in 100 ns since 1601

int64_t host_utc_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Seconds the host's time zone adds to UTC at the given moment.
int64_t host_zone_offset_s(int64_t utc_s) {
    time_t t = static_cast<time_t>(utc_s);
    struct tm local {};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

void to_systemtime(int64_t ms, SYSTEMTIME* out) {
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    gmtime_r(&t, &tm);
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms - secs * 1000);
}

bool valid(const SYSTEMTIME& st) {
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
           st.wDay >= 1 && st.wDay <= 31 && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t ms_from_systemtime(const SYSTEMTIME& st) {
    int64_t days = days_from_civil(st.wYear, st.wMonth, st.wDay);
    return (((days * 24 + st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
}

}  // namespace

int64_t unit_utc_ms() {
    return host_utc_ms() + detail::shared_page().local_offset_ms.load();
}

void use_host_clock() {
    detail::shared_page().local_offset_ms.store(0);
}

FILETIME filetime_from_unix_ms(int64_t ms) {
    uint64_t v = static_cast<uint64_t>(ms * 10000 + kFiletimeUnixEpoch);
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

int64_t unix_ms_from_filetime(const FILETIME& ft) {
    int64_t v =
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (v - kFiletimeUnixEpoch) / 10000;
}

}  // namespace ce::systime

using namespace ce::systime;

void GetSystemTime(LPSYSTEMTIME time) {
    if (time) to_systemtime(unit_utc_ms(), time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    int64_t utc = unit_utc_ms();
    to_systemtime(utc + host_zone_offset_s(utc / 1000) * 1000, time);
}

BOOL SetLocalTime(const SYSTEMTIME* time) {
    if (!time || !valid(*time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t wanted_local = ms_from_systemtime(*time);
    int64_t wanted_utc = wanted_local - host_zone_offset_s(wanted_local / 1000) * 1000;
    ce::detail::shared_page().local_offset_ms.store(wanted_utc - host_utc_ms());
    return TRUE;
}

BOOL SetSystemTime(const SYSTEMTIME* time) {
    if (!time || !valid(*time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ce::detail::shared_page().local_offset_ms.store(ms_from_systemtime(*time) - host_utc_ms());
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME file_time) {
    if (!time || !file_time || !valid(*time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *file_time = filetime_from_unix_ms(ms_from_systemtime(*time));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME time) {
    if (!file_time || !time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    to_systemtime(unix_ms_from_filetime(*file_time), time);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time) {
    if (!file_time || !local_file_time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t utc = unix_ms_from_filetime(*file_time);
    *local_file_time = filetime_from_unix_ms(utc + host_zone_offset_s(utc / 1000) * 1000);
    return TRUE;
}

WORD GetSystemDefaultLangID() {
    // The unit's default locale is a setting of the simulated unit (en-US unless set).
    const char* v = std::getenv("HEADUNIT_LANGID");
    long id = v ? std::strtol(v, nullptr, 0) : 0;
    return id > 0 && id <= 0xFFFF ? static_cast<WORD>(id) : 1033;
}
WORD GetUserDefaultLangID() {
    return GetSystemDefaultLangID();
}
LCID GetSystemDefaultLCID() {
    return GetSystemDefaultLangID();
}
LCID GetUserDefaultLCID() {
    return GetSystemDefaultLangID();
}
