// Group 4A clock time: the day from the Modified Julian Day and the local offset.
#include <gtest/gtest.h>

#include <vector>

#include "TransactorCt.h"

namespace {

struct MjdCase {
    DWORD mjd;
    int year, month, day, weekday;
};

TEST(ClockTime, ModifiedJulianDayToCalendarDate) {
    const MjdCase cases[] = {
        {45218, 82, 9, 6, 1},     // 1982-09-06, a Monday (the broadcast standard's example)
        {58849, 120, 1, 1, 3},    // 2020-01-01, a Wednesday
        {58848, 119, 12, 31, 2},  // 2019-12-31
        {58908, 120, 2, 29, 6},   // leap day 2020
        {51544, 100, 1, 1, 6},    // 2000-01-01, a Saturday
    };
    for (const auto& c : cases) {
        BYTE y, m, d, w;
        MjdToDate(c.mjd, &y, &m, &d, &w);
        EXPECT_EQ(y, c.year) << c.mjd;
        EXPECT_EQ(m, c.month) << c.mjd;
        EXPECT_EQ(d, c.day) << c.mjd;
        EXPECT_EQ(w, c.weekday) << c.mjd;
    }
}

std::vector<T_CT_DATE_TIME> g_told;
int Record(CT_TIME t, CT_DATE d) {
    g_told.push_back({d.byYear, d.byMonth, d.byDay, d.byWeekday, t.byHour, t.byMinute});
    return 0;
}

struct LocalCase {
    const char* name;
    DWORD mjd, hour, minute, offset;
    int year, month, day, weekday, lhour, lminute;
};

TEST(ClockTime, LocalOffsetsMoveTheHourAndTheDay) {
    const LocalCase cases[] = {
        {"+1 h", 58849, 10, 15, 0x02, 120, 1, 1, 3, 11, 15},
        {"-1.5 h over midnight", 58849, 0, 15, 0x23, 119, 12, 31, 2, 22, 45},
        {"+0.5 h carries the hour", 58849, 10, 45, 0x01, 120, 1, 1, 3, 11, 15},
        {"+5.5 h over midnight", 58849, 23, 40, 0x0B, 120, 1, 2, 4, 5, 10},
        {"-0.5 h at half past", 58849, 10, 30, 0x21, 120, 1, 1, 3, 10, 0},
        {"+0", 58849, 23, 59, 0x00, 120, 1, 1, 3, 23, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTransactorCt ct;
        ct.RegisterCallback(&Record);
        g_told.clear();
        ct.Input(c.mjd, c.hour, c.minute, c.offset);
        ASSERT_EQ(g_told.size(), 1u);
        const auto& t = g_told[0];
        EXPECT_EQ(t.byYear, c.year);
        EXPECT_EQ(t.byMonth, c.month);
        EXPECT_EQ(t.byDay, c.day);
        EXPECT_EQ(t.byWeekday, c.weekday);
        EXPECT_EQ(t.byHour, c.lhour);
        EXPECT_EQ(t.byMinute, c.lminute);
    }
}

TEST(ClockTime, TheSameMinuteIsToldOnceAndBadGroupsNever) {
    CTransactorCt ct;
    ct.RegisterCallback(&Record);
    g_told.clear();
    ct.Input(58849, 10, 15, 0);
    ct.Input(58849, 10, 15, 0);
    EXPECT_EQ(g_told.size(), 1u);
    struct Bad {
        DWORD mjd, hour, minute, offset;
    };
    for (Bad b :
         {Bad{58849, 24, 0, 0}, Bad{58849, 1, 60, 0}, Bad{58849, 1, 1, 25}, Bad{0, 0, 0, 0}})
        ct.Input(b.mjd, b.hour, b.minute, b.offset);
    EXPECT_EQ(g_told.size(), 1u);
    // A first clock time of exactly midnight is told too.
    CTransactorCt fresh;
    fresh.RegisterCallback(&Record);
    fresh.Input(58849, 0, 0, 0);
    EXPECT_EQ(g_told.size(), 2u);
}

}  // namespace
