/*
 * Checks the C runtime's wide-string functions on 16-bit WCHAR text: searching, comparing, case
 * mapping, number conversion and bounded copies. Most tests run a table of cases through one loop.
 * The bounded copies instead share one small buffer from step to step, so the order of those steps
 * matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "ce/text.h"
#include "ce/wstring.h"

namespace {

// Lets a failure message show a case's UTF-16 text in readable form.
std::string utf8(const char16_t* s) {
    return ce::to_utf8(s);
}

TEST(WideString, LiteralsAndBuffersReachTheUtf16Functions) {
    WCHAR path[MAX_PATH];
    wcscpy(path, u"\\NAND Flash\\");
    wcscat(path, u"Radio.DB");
    // The folder part is 12 units and the file name 8, which also puts "Radio" at index 12.
    EXPECT_EQ(wcslen(path), 20u);
    EXPECT_EQ(std::u16string(wcsrchr(path, u'\\') + 1), u"Radio.DB");
    EXPECT_EQ(wcschr(path, u'F') - path, 6);
    EXPECT_EQ(wcsstr(path, u"Radio") - path, 12);
    EXPECT_EQ(wcsstr(path, u"radio"), nullptr);
    // The terminator counts as part of the string, so searching for zero finds it just behind the
    // two syllables.
    EXPECT_EQ(wcschr(u"방송", u'\0'), static_cast<const WCHAR*>(u"방송") + 2);
    EXPECT_EQ(_tcslen(_T("방송검색")), 4u);
}

// The capitals here sort before their small letters, except U+0178, which lies above its small
// form U+00FF and so gives 1.
TEST(WideString, ComparisonsOrderByUnitAndIgnoreCaseOfEveryScript) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int exact;
        int no_case;
    };
    for (const Case& c : std::vector<Case>{
             {u"NAND FLASH", u"Nand Flash", -1, 0},
             {u"СКАН", u"скан", -1, 0},
             {u"ÉTÉ", u"été", -1, 0},
             {u"ŸÄ", u"ÿä", 1, 0},
             {u"abc", u"abd", -1, -1},
             {u"ab", u"abc", -1, -1},
             {u"방송", u"방솔", 1, 1},
             {u"\xFFFF", u"a", 1, 1},  // units compare unsigned
         }) {
        // Only the sign of a comparison's result is fixed, not its size.
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(wcscmp(c.a, c.b)), c.exact) << utf8(c.a);
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.no_case);
        EXPECT_EQ(sign(_wcsicmp(c.b, c.a)), -c.no_case);
    }
    EXPECT_EQ(wcsncmp(u"ZAL_RADIO", u"ZAL_MAINMENU", 4), 0);
    EXPECT_EQ(_wcsnicmp(u"title=Song", u"TITLE=", 6), 0);
}

TEST(WideString, CaseMappingRoundTripsEveryLetter) {
    // An int, because a 16-bit counter would wrap to 0 after 0xFFFF and the loop would not end.
    for (int i = 1; i < 0x10000; ++i) {
        auto c = static_cast<WCHAR>(i);
        WCHAR lower = towlower(c);
        // U+0130 is left out because its small letter is the plain i, whose capital is I.
        if (lower != c && c != 0x130) {
            EXPECT_EQ(towupper(lower), c) << std::hex << i;
        }
    }
    // An array and not a pointer to the literal, since both functions change the text in place.
    WCHAR text[] = u"Canción Скан ё";
    EXPECT_EQ(std::u16string(_wcsupr(text)), u"CANCIÓN СКАН Ё");
    EXPECT_EQ(std::u16string(_wcslwr(text)), u"canción скан ё");
}

// LONG keeps 32 bits even where the host's long has 64, so the limits lie at 2147483647 and
// -2147483648. In base 0 the prefix decides: "017" is octal, 8 + 7 = 15.
TEST(WideString, NumberConversionsClampToThirtyTwoBits) {
    struct Case {
        const char16_t* text;
        int base;
        LONG value;
        // Units consumed, counted from the start of the text: 0 when there is no number, and all
        // the digits even when the value was clamped.
        ptrdiff_t end;
        bool range;
    };
    for (const Case& c : std::vector<Case>{
             {u" 42", 10, 42, 3, false},
             {u"-17x", 10, -17, 3, false},
             {u"0x1F", 16, 31, 4, false},
             {u"0x1F", 0, 31, 4, false},
             {u"017", 0, 15, 3, false},
             {u"0xZ", 16, 0, 1, false},  // the "0" alone is the number
             {u"abc", 10, 0, 0, false},
             {u"+", 10, 0, 0, false},
             {u"2147483647", 10, INT32_MAX, 10, false},
             {u"2147483648", 10, INT32_MAX, 10, true},
             {u"-2147483648", 10, INT32_MIN, 11, false},
             {u"-99999999999999999999", 10, INT32_MIN, 21, true},
         }) {
        WCHAR* end = nullptr;
        // A successful conversion leaves errno as it was, so an ERANGE from the case before would
        // still be there.
        errno = 0;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << utf8(c.text);
        EXPECT_EQ(end - c.text, c.end) << utf8(c.text);
        EXPECT_EQ(errno == ERANGE, c.range) << utf8(c.text);
    }
    EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 0xFFFFFFFFu);
    errno = 0;
    EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);
    // The minus negates the value within 32 bits, so 1 becomes 0xFFFFFFFF.
    EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"ff", nullptr, 16), 255u);
    EXPECT_EQ(_wtoi(u"12abc"), 12);
    EXPECT_EQ(_wtoi(u""), 0);
    EXPECT_EQ(_ttol(_T("  -7")), -7);
}

TEST(WideString, BoundedCopiesNeverOverrunTheirField) {
    WCHAR field[4];
    // Filled with a visible mark, so the zeros found after the copy must come from the padding.
    std::fill(std::begin(field), std::end(field), u'#');
    wcsncpy(field, u"ab", 4);  // pads with zeros
    EXPECT_EQ(std::u16string(field, 4), std::u16string(u"ab\0\0", 4));
    wcsncpy(field, u"abcdef", 4);  // fills the field, unterminated, as in C
    EXPECT_EQ(std::u16string(field, 4), u"abcd");

    struct Case {
        const char16_t* text;
        errno_t result;
        std::u16string stored;
    };
    for (const Case& c : std::vector<Case>{
             {u"abc", 0, u"abc"},
             {u"abcd", ERANGE, u""},
         }) {
        // No size is passed: it comes from the array's type. "abc" and its terminator fill the
        // four units, while "abcd" needs five and leaves an empty string.
        EXPECT_EQ(wcscpy_s(field, c.text), c.result);
        EXPECT_EQ(std::u16string(field), c.stored);
    }
    // _TRUNCATE keeps what fits, three units and the terminator, and reports the cut. An explicit
    // count of 4 fails below, since it would need a fifth unit.
    EXPECT_EQ(wcsncpy_s(field, u"abcdef", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::u16string(field), u"abc");
    EXPECT_EQ(wcsncpy_s(field, u"abcdef", 2), 0);
    EXPECT_EQ(std::u16string(field), u"ab");
    EXPECT_EQ(wcsncpy_s(field, u"abcdef", 4), ERANGE);
    EXPECT_EQ(std::u16string(field), u"");
    // Refilled because the failed copy emptied the field. One more unit then fits, and the next
    // append fails and empties it again.
    wcscpy_s(field, u"ab");
    EXPECT_EQ(wcscat_s(field, u"c"), 0);
    EXPECT_EQ(std::u16string(field), u"abc");
    EXPECT_EQ(wcscat_s(field, u"d"), ERANGE);
    EXPECT_EQ(std::u16string(field), u"");
    WCHAR small[8] = u"ab";
    // The 2 limits the units appended, not the size of the buffer.
    EXPECT_EQ(std::u16string(wcsncat(small, u"cdef", 2)), u"abcd");
}

}  // namespace
