#include <gtest/gtest.h>

#include "ce/systime.h"
#include "ce/testing.h"

namespace {

TEST(SystemTime, SetLocalTimeMovesTheUnitClockForEveryProcess) {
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

HU_CHILD_ROLE(print_year) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ce::testing::tell_parent(std::to_string(now.wYear));
    return 0;
}

TEST(SystemTime, RejectsImpossibleDates) {
    SYSTEMTIME bad{2030, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SetLocalTime(&bad));
    EXPECT_FALSE(SetLocalTime(nullptr));
}

TEST(SystemTime, FileTimeRoundTrip) {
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

TEST(SystemTime, DefaultLanguageIsEnglishUnlessSet) {
    unsetenv("HEADUNIT_LANGID");
    EXPECT_EQ(GetSystemDefaultLangID(), 1033);
    setenv("HEADUNIT_LANGID", "1042", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 1042);
}

}  // namespace
