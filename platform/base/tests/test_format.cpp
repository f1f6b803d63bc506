#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ce/debug.h"
#include "ce/format.h"
#include "ce/text.h"

namespace {

std::u16string widen_ascii(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

template <class... A>
std::string narrow_printf(const char* format, A... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

template <class... A>
std::string wide_printf(const char* format, A... args) {
    std::u16string wide_format = widen_ascii(format);
    WCHAR buffer[512];
    _snwprintf(buffer, 512, wide_format.c_str(), args...);
    return ce::to_utf8(buffer);
}

TEST(Format, IntegerConversionsMatchTheNarrowPrintf) {
    struct Case {
        const char* format;
        int value;
    };
    for (const Case& c : std::vector<Case>{
             {"%d", 0},       {"%d", -5},     {"%5d|", 42},    {"%-5d|", 42},    {"%05d", -42},
             {"%+d", 7},      {"% d", 7},     {"% 05d", 7},    {"%-+5d|", 7},    {"%.3d", 7},
             {"%.0d", 0},     {"%5.0d|", 0},  {"%8.3d|", -7},  {"%x", 255},      {"%X", 255},
             {"%#x", 255},    {"%#X", 0},     {"%#o", 8},      {"%#o", 0},       {"%#.3o", 8},
             {"%o", 64},      {"%u", -1},     {"%+u", 5},      {"%08X", 0xBEEF}, {"%002X", 10},
             {"%02x", 0x0A},  {"%-#8x|", 26}, {"%i", -300},    {"%hd", 70000},   {"%hu", -1},
             {"%hhd", 300},   {"%hhx", -1},   {"%d", INT_MIN}, {"%3d", 1234},    {"%#08x", 1},
             {"%x", INT_MIN},
         }) {
        EXPECT_EQ(wide_printf(c.format, c.value), narrow_printf(c.format, c.value)) << c.format;
    }
}

TEST(Format, SixtyFourBitConversionsMatchTheNarrowPrintf) {
    struct Case {
        const char* wide_format;
        const char* narrow_format;
        long long value;
    };
    for (const Case& c : std::vector<Case>{
             {"%lld", "%lld", LLONG_MIN},
             {"%I64d", "%lld", -1234567890123LL},
             {"%I64X", "%llX", 0x123456789ABCDEFLL},
             {"%llu", "%llu", -1},
             {"%I64u", "%llu", -1},
             {"%020lld", "%020lld", -5},
         }) {
        EXPECT_EQ(wide_printf(c.wide_format, c.value), narrow_printf(c.narrow_format, c.value))
            << c.wide_format;
    }
}

TEST(Format, LongIsThirtyTwoBitsAsOnTheUnit) {
    // LONG and DWORD arguments are 32-bit; %l must not read 64 bits of the slot.
    WCHAR buffer[64];
    LONG negative = -123;
    DWORD all_ones = 0xFFFFFFFF;
    swprintf(buffer, 64, u"%ld %lu %lx %I32d", negative, all_ones, all_ones, negative);
    EXPECT_EQ(std::u16string(buffer), u"-123 4294967295 ffffffff -123");
}

TEST(Format, StarTakesWidthAndPrecisionFromTheArguments) {
    EXPECT_EQ(wide_printf("%*d|", 5, 42), "   42|");
    EXPECT_EQ(wide_printf("%-*d|", 5, 42), "42   |");
    EXPECT_EQ(wide_printf("%*d|", -5, 42), "42   |");  // a negative width left-justifies
    EXPECT_EQ(wide_printf("%.*d", 3, 7), "007");
    EXPECT_EQ(wide_printf("%.*d", -1, 7), "7");  // a negative precision counts as none
}

TEST(Format, FloatConversionsMatchTheNarrowPrintf) {
    struct Case {
        const char* format;
        double value;
    };
    for (const Case& c : std::vector<Case>{
             {"%f", 3.14159},       {"%.2f", 2.675},       {"%3.1f%%", 99.95},
             {"%6.3lf Km/h", 12.5}, {"%e", 12345.678},     {"%E", 0.00012},
             {"%g", 0.0001},        {"%G", 1e20},          {"%1.8f", 0.123456789},
             {"%08.3f", -3.5},      {"%+.1f", 2.0},        {"%-8.2f|", 1.5},
             {"%.1lf", 2.25},       {"%6.0lf deg", 359.6}, {"%#.0f", 3.0},
             {"% f", 1.0},          {"%2.1f", -0.04},      {"%.6lf", -37.8136},
             {"%010f", -HUGE_VAL},
         }) {
        EXPECT_EQ(wide_printf(c.format, c.value), narrow_printf(c.format, c.value)) << c.format;
    }
}

TEST(Format, WideAndNarrowStringsFollowTheWideFunctionsRules) {
    WCHAR buffer[128];
    // %s is wide in the wide functions; %S and %hs are narrow; %ls and %ws wide again.
    swprintf(buffer, 128, u"%s|%S|%hs|%ls|%ws", u"방송", "Radio", "FM", u"AM", u"Скан");
    EXPECT_EQ(std::u16string(buffer), u"방송|Radio|FM|AM|Скан");
    swprintf(buffer, 128, u"%c%C%hc%lc", u'방', 'x', 'y', u'ж');
    EXPECT_EQ(std::u16string(buffer), u"방xyж");
    swprintf(buffer, 128, u"[%6s][%-6s][%.2s][%6.1s]", u"ab", u"ab", u"abcdef", u"xyz");
    EXPECT_EQ(std::u16string(buffer), u"[    ab][ab    ][ab][     x]");
}

TEST(Format, NullStringsPrintNull) {
    WCHAR buffer[64];
    swprintf(buffer, 64, u"%s %S %.3s", static_cast<const WCHAR*>(nullptr),
             static_cast<const char*>(nullptr), static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(std::u16string(buffer), u"(null) (null) (nu");
}

TEST(Format, PrecisionStopsReadingAnUnterminatedField) {
    // An 8-byte RDS name field has no terminator; the byte after it must not be read.
    struct {
        char ps[8] = {'K', 'B', 'S', ' ', 'C', 'O', 'O', 'L'};
        char poison = 'X';
    } record;
    WCHAR buffer[32];
    swprintf(buffer, 32, u"PS: %.8S!", record.ps);
    EXPECT_EQ(std::u16string(buffer), u"PS: KBS COOL!");
}

TEST(Format, NarrowArgumentsAreReadInTheSystemCodePage) {
    setenv("HEADUNIT_ACP", "949", 1);
    WCHAR buffer[32];
    swprintf(buffer, 32, u"[%S]", "\xB9\xE6\xBC\xDB");
    EXPECT_EQ(std::u16string(buffer), u"[방송]");
    unsetenv("HEADUNIT_ACP");
}

TEST(Format, PointersPercentAndUnknownLetters) {
    WCHAR buffer[64];
    swprintf(buffer, 64, u"%p", reinterpret_cast<void*>(0x1234ABCD));
    EXPECT_EQ(std::u16string(buffer), std::u16string(sizeof(void*) * 2 - 8, u'0') + u"1234ABCD");
    swprintf(buffer, 64, u"Copy (%d%%) %y", 50);
    EXPECT_EQ(std::u16string(buffer), u"Copy (50%) y");
    swprintf(buffer, 64, u"end %");
    EXPECT_EQ(std::u16string(buffer), u"end ");
}

TEST(Format, PercentNWritesNothing) {
    WCHAR buffer[16];
    int written = 77;
    int n = swprintf(buffer, 16, u"ab%ncd", &written);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(written, 77);
}

TEST(Format, CountedFormsTruncateTerminateAndReportMinusOne) {
    struct Case {
        size_t count;
        int result;
        std::u16string text;
    };
    for (const Case& c : std::vector<Case>{
             {10, 6, u"abcdef"},
             {7, 6, u"abcdef"},
             {6, -1, u"abcde"},  // no room for the terminator: cut, never unterminated
             {1, -1, u""},
         }) {
        for (auto* fn :
             {&_snwprintf, static_cast<int (*)(WCHAR*, size_t, const WCHAR*, ...)>(&swprintf)}) {
            std::vector<WCHAR> buffer(c.count + 4, 0xAAAA);
            EXPECT_EQ(fn(buffer.data(), c.count, u"%s", u"abcdef"), c.result) << c.count;
            EXPECT_EQ(std::u16string(buffer.data()), c.text) << c.count;
            for (size_t i = c.count; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAAAA) << i;
        }
    }
    WCHAR untouched = 0xAAAA;
    EXPECT_EQ(_snwprintf(&untouched, 0, u"x"), -1);
    EXPECT_EQ(untouched, 0xAAAA);
}

TEST(Format, CheckedFormLeavesAnEmptyStringWhenTheOutputDoesNotFit) {
    WCHAR small[4];
    EXPECT_EQ(swprintf_s(small, u"%d", 12345), -1);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(swprintf_s(small, u"%d", 123), 3);
    EXPECT_EQ(std::u16string(small), u"123");
    WCHAR other[8];
    EXPECT_EQ(swprintf_s(other, 8, u"COM%d:", 2), 5);
    EXPECT_EQ(std::u16string(other), u"COM2:");
}

TEST(Format, WsprintfStopsAtItsLimitOf1024Characters) {
    std::vector<WCHAR> buffer(1100, 0xAAAA);
    std::u16string long_text(2000, u'x');
    EXPECT_EQ(wsprintfW(buffer.data(), u"%s", long_text.c_str()), 1023);
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(buffer[1024], 0xAAAA);
    EXPECT_EQ(wsprintf(buffer.data(), u"%2000d", 1), 1023);
    EXPECT_EQ(buffer[1022], u' ');
    EXPECT_EQ(wsprintf(buffer.data(), u"%s\\%s", u"\\ZAL\\System\\IMG_0", u"radio"), 23);
    EXPECT_EQ(std::u16string(buffer.data()), u"\\ZAL\\System\\IMG_0\\radio");
}

TEST(Format, WidthsAndPrecisionsOfManyDigitsAreClampedNotOverflowed) {
    std::vector<WCHAR> buffer(1100, 0xAAAA);
    EXPECT_EQ(wsprintf(buffer.data(), u"%99999999999d", 1), 1023);
    EXPECT_EQ(buffer[1022], u' ');
    EXPECT_EQ(wsprintf(buffer.data(), u"%.508508508508d", 1), 1023);
    EXPECT_EQ(buffer[1022], u'0');
    EXPECT_EQ(wsprintf(buffer.data(), u"%-4294967297d|", 1), 1023);
    EXPECT_EQ(buffer[0], u'1');
}

TEST(Format, OlderSwprintfWithoutCountFormatsWholly) {
    WCHAR buffer[64];
    EXPECT_EQ(swprintf(buffer, u"%3d.%02d", 87, 5), 6);
    EXPECT_EQ(std::u16string(buffer), u" 87.05");
    EXPECT_EQ(_stprintf(buffer, _T("%d:%02d:%02d"), 1, 2, 3), 7);
    EXPECT_EQ(std::u16string(buffer), u"1:02:03");
}

TEST(Format, StringFormattingHasNoFixedLimit) {
    EXPECT_EQ(ce::format(u"%3000d", 1).size(), 3000u);
    EXPECT_EQ(ce::format(u"%s %d %s", u"Delete", 50, u"%"), u"Delete 50 %");
}

TEST(Format, KernelDebugPrintWritesOneLine) {
    testing::internal::CaptureStderr();
    NKDbgPrintfW(u"= UPDATEMICOM : Send Fail!! (Wr)0x%x (Rd)0x%x \n", 25, 0);
    NKDbgPrintfW(u"= UPDATEMICOM : File[%s], Port[%s], ChipNumber[%d] \r\n", u"a.mot", u"COM3:", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "= UPDATEMICOM : Send Fail!! (Wr)0x19 (Rd)0x0 \n"
              "= UPDATEMICOM : File[a.mot], Port[COM3:], ChipNumber[2] \n");
}

}  // namespace
