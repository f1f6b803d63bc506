#pragma once
// CTransactorCt: the clock-time group 4A turned into local time and date, told to the
// registered callback at each new local minute.
#include <atomic>
#include <mutex>

#include "Datacast.h"

struct T_CT_DATE_TIME {
    BYTE byYear, byMonth, byDay, byWeekday;  // year since 1900, 1-12, 1-31, 1 Monday-7 Sunday
    BYTE byHour, byMinute;
};

// Calendar date of a Modified Julian Day (the broadcast standard's conversion).
void MjdToDate(DWORD dwMjd, BYTE* pYear, BYTE* pMonth, BYTE* pDay, BYTE* pWeekday);

class CTransactorCt {
public:
    void Reset();  // clears the notify flag
    // wOffset: bit 5 set = negative, bits 0-4 = half hours.
    void Input(DWORD dwMjd, DWORD dwHour, DWORD dwMinute, DWORD dwOffset);
    void RegisterCallback(T_CALLBACK_FUNC_CT_NOTIFICATION fn);

    T_CT_DATE_TIME Current();
    DWORD Notified() { return m_dwNotify.load(); }

private:
    std::mutex m_lock;
    T_CT_DATE_TIME m_ct{};
    // Kept across every start of decoding (a retune does not tell the same minute again)
    // and dropped with the object, so a new manager converts its first day afresh.
    DWORD m_dwLastMjd = 0;
    BYTE m_byLastHour = 0xFF;  // nothing told yet, so a first 00:00 is told as well
    BYTE m_byLastMinute = 0xFF;
    std::atomic<DWORD> m_dwNotify{0};
    std::atomic<T_CALLBACK_FUNC_CT_NOTIFICATION> m_pfnNotify{nullptr};
};
