/*
 * Checks the conversion between UTF-8 and UTF-16, the comparison that ignores case, and the file
 * names made from object names. Valid text has to survive the way there and back, while broken
 * input gives replacement characters instead of an error.
 */
#include <gtest/gtest.h>

#include "ce/runtime.h"
#include "ce/text.h"

namespace {

TEST(Utf, RoundTripsTextOfEveryScriptTheUnitShows) {
    // Starts longer than the samples and is carried from one to the next, so an overload that left
    // an old tail, or skipped the empty string, would show.
    std::u16string reused = u"a longer text than any below, to be written over";
    for (std::u16string s :
         {u"Radio", u"방송검색", u"Скан", u"Canción", u"\U0001F4FB x", u"", u"ab"}) {
        EXPECT_EQ(ce::from_utf8(ce::to_utf8(s)), s);
        ce::from_utf8(ce::to_utf8(s), &reused);
        EXPECT_EQ(reused, s);
    }
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Each byte that cannot belong to a valid sequence gives its own U+FFFD: two for the overlong
    // pair, three for the surrogate. The first literal is split because \xFF would otherwise take
    // the b as a further hex digit.
    for (const auto& c : std::vector<Case>{
             {"a\xFF"
              "b",
              u"a\uFFFDb"},
             {"\xC3", u"\uFFFD"},                      // truncated at the end
             {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
             {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
         }) {
        EXPECT_EQ(ce::from_utf8(c.in), c.out) << c.in;
    }
    EXPECT_EQ(ce::to_utf8(std::u16string(u"\xD800x")), "\xEF\xBF\xBDx");
}

TEST(Case, FoldsLatinCyrillicAndGreekButNotHangul) {
    EXPECT_TRUE(ce::equal_no_case(u"NAND FLASH", u"Nand Flash"));
    EXPECT_TRUE(ce::equal_no_case(u"СКАН", u"скан"));
    EXPECT_TRUE(ce::equal_no_case(u"ÉTÉ", u"été"));
    EXPECT_TRUE(ce::equal_no_case(u"ΣΟΦΙΑ", u"σοφια"));
    // This pair lies in different blocks, so no fixed distance between capital and small letter
    // can match it.
    EXPECT_TRUE(ce::equal_no_case(u"\u0178", u"\u00FF"));
    EXPECT_FALSE(ce::equal_no_case(u"방송", u"방솔"));
}

TEST(Runtime, ObjectNamesFoldCaseAndStaySafeAsFileNames) {
    EXPECT_EQ(ce::runtime::object_file_name(u"ZAL_RADIO"),
              ce::runtime::object_file_name(u"zal_radio"));
    // Without a slash, and not being "..", the result cannot lead out of the folder it is put in.
    std::string n = ce::runtime::object_file_name(u"../x/ y");
    EXPECT_EQ(n.find('/'), std::string::npos);
    EXPECT_NE(n, "..");
}

}  // namespace
