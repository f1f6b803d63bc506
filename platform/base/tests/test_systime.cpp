/*
 * Checks the unit's clock and the Windows time calls on top of it: setting the local time,
 * returning to the host's clock, converting between SYSTEMTIME and FILETIME, and the default
 * language. The clock tests change the time in the test process and then spawn a child in the
 * print_year role, whose one line shows what another process reads. The remaining tests stay
 * within one process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "ce/systime.h"
#include "ce/testing.h"

namespace {

TEST(SystemTime, SetLocalTimeMovesTheUnitClockForEveryProcess) {
    // The fields run year, month, day of the week, day, so 17 is the day and the 0 before it a
    // weekday that is not checked. Seconds are not compared either, as the clock may have run on.
    SYSTEMTIME want{2031, 5, 0, 17, 8, 30, 0, 0};
    ASSERT_TRUE(SetLocalTime(&want));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2031);
    EXPECT_EQ(now.wMonth, 5);
    EXPECT_EQ(now.wDay, 17);
    EXPECT_EQ(now.wHour, 8);
    EXPECT_EQ(now.wMinute, 30);
    auto child = ce::testing::Child::spawn("print_year");
    EXPECT_EQ(child.read_line(), "2031");
}

// Runs in the spawned child: the year it reads goes to the parent as text, which read_line()
// returns there.
HU_CHILD_ROLE(print_year) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ce::testing::tell_parent(std::to_string(now.wYear));
    return 0;
}

TEST(SystemTime, TheHostsClockComesBackForEveryProcessOnceAskedFor) {
    // A year the host does not have, so a clock that stayed set would show in both checks below.
    SYSTEMTIME old{2011, 1, 6, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SetLocalTime(&old));
    ce::systime::use_host_clock();
    const int64_t host_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // A minute of leeway covers the time between the two readings.
    EXPECT_LT(std::llabs(ce::systime::unit_utc_ms() - host_ms), 60000);
    auto child = ce::testing::Child::spawn("print_year");
    EXPECT_NE(child.read_line(), "2011");
}

TEST(SystemTime, RejectsImpossibleDates) {
    SYSTEMTIME bad{2030, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SetLocalTime(&bad));
    EXPECT_FALSE(SetLocalTime(nullptr));
}

TEST(SystemTime, FileTimeRoundTrip) {
    // FILETIME has no field for the weekday, so the Monday checked below is worked out from the
    // date. Its 100 ns steps hold the 789 ms exactly.
    SYSTEMTIME st{1982, 9, 1, 6, 12, 34, 56, 789};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 1982);
    EXPECT_EQ(back.wDay, 6);
    EXPECT_EQ(back.wDayOfWeek, 1);  // a Monday
    EXPECT_EQ(back.wMilliseconds, 789);
}

TEST(SystemTime, FileTimeToLocalAddsTheZonesOffset) {
    ::setenv("TZ", "KST-9", 1);  // nine hours east of UTC, no summer time
    ::tzset();
    // Nine hours after 23:30 on 31 December is 08:30 on 1 January, so the offset must carry
    // through day, month and year.
    SYSTEMTIME st{2009, 12, 3, 31, 23, 30, 5, 250};
    FILETIME utc{}, local{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &back));
    EXPECT_EQ(back.wYear, 2010);
    EXPECT_EQ(back.wMonth, 1);
    EXPECT_EQ(back.wDay, 1);
    EXPECT_EQ(back.wHour, 8);
    EXPECT_EQ(back.wMinute, 30);
    EXPECT_EQ(back.wMilliseconds, 250);
    EXPECT_FALSE(FileTimeToLocalFileTime(&utc, nullptr));
}

TEST(SystemTime, DefaultLanguageIsEnglishUnlessSet) {
    unsetenv("HEADUNIT_LANGID");
    EXPECT_EQ(GetSystemDefaultLangID(), 1033);
    // Set after a first call, so the variable must be read again and not remembered from before.
    setenv("HEADUNIT_LANGID", "1042", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 1042);
}

}  // namespace
