#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ce/codepage.h"
#include "ce/error.h"

namespace {

// Converts through the counting mode first, as callers size their buffers.
std::u16string to_wide(UINT cp, const std::string& bytes) {
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return u"<fail>";
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(
        MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    return out;
}

std::string to_bytes(UINT cp, const std::u16string& text, const char* fallback = nullptr,
                     BOOL* used = nullptr) {
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                fallback, used);
    if (n <= 0) return "<fail>";
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                                  fallback, used),
              n);
    return out;
}

struct Sample {
    UINT cp;
    std::string bytes;
    std::u16string text;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> table{
        {949, "\xB9\xE6\xBC\xDB\xB0\xCB\xBB\xF6", u"방송검색"},
        {1251, "\xD1\xEA\xE0\xED", u"Скан"},
        {1252, "Canci\xF3n", u"Canción"},
        {CP_UTF8, "Canci\xC3\xB3n", u"Canción"},
        {CP_UTF8, "\xEB\xB0\xA9\xEC\x86\xA1", u"방송"},
        {CP_UTF8, "FM \xF0\x9F\x93\xBB", u"FM \U0001F4FB"},  // a surrogate pair
        {866, "\x91\xAA\xA0\xAD", u"Скан"},
    };
    return table;
}

TEST(CodePage, DecodesAndEncodesTheUnitsLanguages) {
    for (const Sample& s : samples()) {
        EXPECT_EQ(to_wide(s.cp, s.bytes), s.text) << s.cp;
        EXPECT_EQ(to_bytes(s.cp, s.text), s.bytes) << s.cp;
    }
}

TEST(CodePage, SystemCodePageComesFromTheSettingAndDefaultsTo1252) {
    unsetenv("HEADUNIT_ACP");
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_EQ(to_wide(CP_ACP, "Canci\xF3n"), u"Canción");

    setenv("HEADUNIT_ACP", "1251", 1);
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(GetOEMCP(), 866u);
    EXPECT_EQ(to_wide(CP_ACP, "\xD1\xEA\xE0\xED"), u"Скан");
    EXPECT_EQ(to_wide(CP_OEMCP, "\x91\xAA\xA0\xAD"), u"Скан");

    setenv("HEADUNIT_ACP", "cp949", 1);  // not a number: the default stays
    EXPECT_EQ(GetACP(), 1252u);
    setenv("HEADUNIT_ACP", "12345", 1);  // no such code page
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string text;
    };
    for (const Case& c : std::vector<Case>{
             {CP_UTF8,
              "a\xFF"
              "b",
              u"a\uFFFDb"},
             {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
             {949, "\xB9", u"\uFFFD"},                          // a lead byte cut off
             {949,
              "\xB9\xE6\xFF"
              "A",
              u"방\uFFFDA"},
             {1252, "\xE9t\xE9", u"été"},
         }) {
        EXPECT_EQ(to_wide(c.cp, c.bytes), c.text) << c.cp << " " << c.bytes;
    }
}

TEST(CodePage, CharactersTheCodePageLacksBecomeTheDefaultCharacter) {
    struct Case {
        UINT cp;
        std::u16string text;
        const char* fallback;
        std::string bytes;
        BOOL used;
    };
    for (const Case& c : std::vector<Case>{
             {1252, u"Canción", nullptr, "Canci\xF3n", FALSE},
             {1252, u"방송", nullptr, "??", TRUE},
             {1252, u"방송", "*", "**", TRUE},
             {1251, u"Canción", nullptr, "Canci?n", TRUE},
             {1252, u"a\U0001F4FBb", nullptr, "a?b", TRUE},  // one pair, one default
             {1252,
              u"a\xD800"
              "b",
              nullptr, "a?b", TRUE},                                // a lone surrogate
             {949, u"x\U0001F4FB", "\xA1\xA1", "x\xA1\xA1", TRUE},  // a two-byte default
         }) {
        BOOL used = 7;
        EXPECT_EQ(to_bytes(c.cp, c.text, c.fallback, &used), c.bytes) << c.cp;
        EXPECT_EQ(used, c.used) << c.cp;
    }
    EXPECT_EQ(to_bytes(CP_UTF8, std::u16string(u"a\xD800")), "a\xEF\xBF\xBD");
}

TEST(CodePage, MinusOneLengthIncludesTheTerminator) {
    const char* bytes = "\xB9\xE6\xBC\xDB\xB0\xCB\xBB\xF6";
    EXPECT_EQ(MultiByteToWideChar(949, 0, bytes, -1, nullptr, 0), 5);
    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(MultiByteToWideChar(949, MB_PRECOMPOSED, bytes, -1, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide), u"방송검색");

    EXPECT_EQ(WideCharToMultiByte(949, 0, u"방송검색", -1, nullptr, 0, nullptr, nullptr), 9);
    char narrow[16];
    EXPECT_EQ(WideCharToMultiByte(949, 0, u"방송검색", -1, narrow, 16, nullptr, nullptr), 9);
    EXPECT_STREQ(narrow, bytes);
}

TEST(CodePage, TooSmallOutputFailsAndWritesOnlyWholeCharacters) {
    WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x93\xBB", 5, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'#');  // half of the pair is not written

    char narrow[4] = {'#', '#', '#', '#'};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(949, 0, u"방송", 2, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(narrow, 3), "\xB9\xE6#");
}

TEST(CodePage, BadArgumentsFailWithInvalidParameter) {
    WCHAR wide[8];
    char narrow[8];
    BOOL used;
    struct Case {
        const char* what;
        int result;
    };
    for (const Case& c : std::vector<Case>{
             {"unknown page", MultiByteToWideChar(12345, 0, "a", 1, wide, 8)},
             {"utf-16 page", MultiByteToWideChar(1200, 0, "a", 1, wide, 8)},
             {"null input", MultiByteToWideChar(1252, 0, nullptr, 1, wide, 8)},
             {"zero length", MultiByteToWideChar(1252, 0, "a", 0, wide, 8)},
             {"length -2", MultiByteToWideChar(1252, 0, "a", -2, wide, 8)},
             {"null output", MultiByteToWideChar(1252, 0, "a", 1, nullptr, 8)},
             {"negative size", MultiByteToWideChar(1252, 0, "a", 1, wide, -1)},
             {"encode unknown", WideCharToMultiByte(12345, 0, u"a", 1, narrow, 8, 0, 0)},
             {"encode null output", WideCharToMultiByte(1252, 0, u"a", 1, nullptr, 8, 0, 0)},
             {"utf-8 default", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, "?", 0)},
             {"utf-8 used flag", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, 0, &used)},
         }) {
        EXPECT_EQ(c.result, 0) << c.what;
    }
    SetLastError(0);
    MultiByteToWideChar(12345, 0, "a", 1, wide, 8);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, SuccessLeavesTheLastErrorAlone) {
    SetLastError(ERROR_ACCESS_DENIED);
    WCHAR wide[8];
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(CodePage, ValidPagesAreConcreteAndKnown) {
    for (UINT cp : {949u, 1251u, 1252u, 65001u, 437u, 866u, 932u, 28591u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    for (UINT cp : {0u, 1u, 1200u, 12345u, 65002u}) EXPECT_FALSE(IsValidCodePage(cp)) << cp;
    EXPECT_FALSE(ce::widen("a", 12345).has_value());
    EXPECT_EQ(ce::widen("\xD1\xEA\xE0\xED", 1251).value(), u"Скан");
    EXPECT_EQ(ce::narrow(u"Скан", 1251).value(), "\xD1\xEA\xE0\xED");
}

// Latin-1 is widened without a converter: every byte must come out as iconv's would.
TEST(CodePage, Latin1WidensEachByteToItsOwnNumber) {
    std::string every(256, '\0');
    for (int b = 0; b < 256; ++b) every[b] = static_cast<char>(b);
    WCHAR converted[256];
    ASSERT_EQ(MultiByteToWideChar(ce::kLatin1, 0, every.data(), 256, converted, 256), 256);
    const std::u16string wide = ce::widen(every, ce::kLatin1).value();
    ASSERT_EQ(wide.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(wide[b], char16_t(b)) << b;
        EXPECT_EQ(converted[b], char16_t(b)) << b;
    }
}

TEST(CodePage, ThreadsConvertingAtOnceGetTheirOwnResults) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            const Sample& s = samples()[static_cast<size_t>(t)];
            for (int i = 0; i < 500; ++i) {
                WCHAR wide[32];
                int n = MultiByteToWideChar(s.cp, 0, s.bytes.data(),
                                            static_cast<int>(s.bytes.size()), wide, 32);
                if (std::u16string(wide, static_cast<size_t>(n > 0 ? n : 0)) != s.text)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
