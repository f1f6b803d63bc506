/*
 * Turns a clock-time group into local date and time and tells the callback when the local minute
 * changes. Input checks the received fields, shifts them by the offset, converts the day with
 * MjdToDate and stores the result in m_ct under m_lock. Current returns a copy of that record.
 */
#include "TransactorCt.h"

#include <cmath>

#include "DatacastLog.h"

// Example: 60310 gives y1 = 123, m1 = 14 and d = 1; k = 1 then makes it year 124, month 1, day 1,
// and (60310 + 2) % 7 + 1 = 1 is a Monday.
void MjdToDate(DWORD dwMjd, BYTE* pYear, BYTE* pMonth, BYTE* pDay, BYTE* pWeekday) {
    const double mjd = dwMjd;
    const int y1 = static_cast<int>((mjd - 15078.2) / 365.25);
    const int m1 = static_cast<int>((mjd - 14956.1 - std::floor(y1 * 365.25)) / 30.6001);
    const int d =
        static_cast<int>(mjd - 14956 - std::floor(y1 * 365.25) - std::floor(m1 * 30.6001));
    // The formula counts January and February as months 14 and 15 of the year before, so k moves
    // them into the next year.
    const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
    *pYear = static_cast<BYTE>(y1 + k);
    *pMonth = static_cast<BYTE>(m1 - 1 - 12 * k);
    *pDay = static_cast<BYTE>(d);
    *pWeekday = static_cast<BYTE>((dwMjd + 2) % 7 + 1);
}

void CTransactorCt::Reset() {
    m_dwNotify = 0;
}

void CTransactorCt::RegisterCallback(T_CALLBACK_FUNC_CT_NOTIFICATION fn) {
    m_pfnNotify = fn;
}

T_CT_DATE_TIME CTransactorCt::Current() {
    std::lock_guard guard(m_lock);
    return m_ct;
}

// Group 4A: clock time and date.
void CTransactorCt::Input(DWORD dwMjd, DWORD dwHour, DWORD dwMinute, DWORD dwOffset) {
    m_dwNotify = 0;
    const DWORD dwHalfHours = dwOffset & 0x1F;
    // At most 24 half hours pass, a shift of 12 hours, so a single day of carry is enough below.
    if ((dwMjd == 0 && dwHour == 0 && dwMinute == 0 && dwOffset == 0) || dwHour >= 24 ||
        dwMinute >= 60 || dwHalfHours >= 25)
        return;

    long nMjd = static_cast<long>(dwMjd);
    int nHour = static_cast<int>(dwHour);
    int nMinute = static_cast<int>(dwMinute);
    int nCarry = 0;
    // East of UTC: 23:45 with 3 half hours becomes minute 15 with a carry, hour 23 + 1 + 1 = 25,
    // so 01:15 on the next day.
    if ((dwOffset & 0x20) == 0) {
        if (dwHalfHours & 1) {
            if (nMinute >= 30) {
                nMinute -= 30;
                nCarry = 1;
            } else {
                nMinute += 30;
            }
        }
        nHour += static_cast<int>(dwHalfHours / 2) + nCarry;
        if (nHour >= 24) {
            nHour -= 24;
            ++nMjd;
        }
    } else {
        // West of UTC the carry is a borrow: 00:10 with 3 half hours becomes minute 40, hour 0 - 2
        // = -2, so 22:40 on the day before.
        if (dwHalfHours & 1) {
            if (nMinute < 30) {
                nMinute += 30;
                nCarry = 1;
            } else {
                nMinute -= 30;
            }
        }
        nHour -= static_cast<int>(dwHalfHours / 2) + nCarry;
        if (nHour < 0) {
            nHour += 24;
            --nMjd;
        }
    }

    T_CT_DATE_TIME ct;
    {
        std::lock_guard guard(m_lock);
        if (dwMjd == 0) {
            m_ct.byYear = m_ct.byMonth = m_ct.byDay = m_ct.byWeekday = 0;
        } else if (static_cast<DWORD>(nMjd) != m_dwLastMjd) {
            MjdToDate(static_cast<DWORD>(nMjd), &m_ct.byYear, &m_ct.byMonth, &m_ct.byDay,
                      &m_ct.byWeekday);
            m_dwLastMjd = static_cast<DWORD>(nMjd);
            DcLog("[Datacast]CT: year=%d, month=%d, day=%d, weekday=%d\r\n", m_ct.byYear,
                  m_ct.byMonth, m_ct.byDay, m_ct.byWeekday);
        }
        // A repeat of the minute already told ends here, with the notify flag still 0 from the
        // top.
        if (nHour == m_byLastHour && nMinute == m_byLastMinute) return;
        m_ct.byHour = static_cast<BYTE>(nHour);
        m_ct.byMinute = static_cast<BYTE>(nMinute);
        m_byLastHour = m_ct.byHour;
        m_byLastMinute = m_ct.byMinute;
        // Copied so that the callback runs without m_lock and may itself call Current.
        ct = m_ct;
    }
    m_dwNotify = 1;
    DcLog("[Datacast]CT: hour=%d, min=%d\r\n", ct.byHour, ct.byMinute);
    if (auto fn = m_pfnNotify.load()) {
        fn(CT_TIME{ct.byHour, ct.byMinute}, CT_DATE{ct.byYear, ct.byMonth, ct.byDay, ct.byWeekday});
    }
}
