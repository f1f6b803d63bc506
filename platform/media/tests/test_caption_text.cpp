// Caption files as timed lines: SubRip and SAMI as players meet them (CR LF, markup, a
// missing blank line, entities, two languages, an empty sync that clears), byte-order
// marks, and the line that shows at a time.
#include <gtest/gtest.h>

#include "filters/caption_text.h"

namespace {

using namespace ce::media::captions;

constexpr LONGLONG kMs = 10'000;

struct Expected {
    LONGLONG start_ms, end_ms;
    std::u16string text;
};

void expect_cues(const std::vector<Cue>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start_ms * kMs) << i;
        if (want[i].end_ms >= 0) {
            EXPECT_EQ(got[i].end, want[i].end_ms * kMs) << i;
        }
        EXPECT_EQ(got[i].text, want[i].text) << i;
    }
}

TEST(CaptionText, SubRipFiles) {
    struct Case {
        const char16_t* text;
        std::vector<Expected> want;
    } cases[] = {
        {u"1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i>\r\nthere\r\n\r\n"
         u"2\r\n00:01:00.5 --> 00:01:01,000\r\nNext\r\n",
         {{1000, 2500, u"Hello\nthere"}, {60500, 61000, u"Next"}}},
        // No blank line before the next cue; cues out of order come sorted.
        {u"2\n00:00:05,000 --> 00:00:06,000\nB\n1\n00:00:01,000 --> 00:00:02,000\nA\n",
         {{1000, 2000, u"A"}, {5000, 6000, u"B"}}},
        // Bad times, an end before its start and an empty text are dropped.
        {u"00:00:61,000 --> 00:00:62,000\nX\n\n00:00:03,000 --> 00:00:02,000\nY\n\n"
         u"00:00:04,000 --> 00:00:05,000\n\n00:00:07,000 -->\nZ\n"
         u"444444444:00:00,000 --> 444444444:00:01,000\nW\n",
         {}},
        // Hours past the usual two digits still read.
        {u"100:00:00,000 --> 100:00:01,000\nH\n", {{360'000'000, 360'001'000, u"H"}}},
    };
    for (auto& c : cases) expect_cues(parse_srt(c.text), c.want);
}

TEST(CaptionText, SamiFiles) {
    const char16_t* sami =
        u"<SAMI><BODY>\n"
        u"<SYNC Start=1000><P Class=KRCC>first&nbsp;line<br>second &amp; more\n"
        u"<P Class=ENCC>english\n"
        u"<SYNC Start=\"2500\"><P Class=KRCC>&nbsp;\n"
        u"<sync start=4000><p class=KRCC>last   one\n"
        u"</BODY></SAMI>";
    expect_cues(parse_sami(sami),
                {{1000, 2500, u"first line\nsecond & more"}, {4000, -1, u"last one"}});
    EXPECT_TRUE(parse_sami(u"<SYNC Start=>text<SYNC Start=12").empty());
}

TEST(CaptionText, ByteOrderMarksWinOverTheCodePage) {
    EXPECT_EQ(decode("\xEF\xBB\xBF\xD0\x90", 1251), u"\u0410");
    EXPECT_EQ(decode(std::string("\xFF\xFE\x10\x04", 4), 1251), u"\u0410");
    EXPECT_EQ(decode(std::string("\xFE\xFF\x04\x10", 4), 1251), u"\u0410");
    EXPECT_EQ(decode("\xC0", 1251), u"\u0410");
}

// A file without a mark: valid UTF-8 is read as UTF-8 on a unit of any code page, and
// legacy text in the unit's code page is not mistaken for it.
TEST(CaptionText, UnmarkedTextIsUtf8WhenItIsValidUtf8) {
    const struct {
        const char* bytes;
        UINT codePage;
        const char16_t* want;
    } cases[] = {
        {"\xEC\x9E\x90\xEB\xA7\x89 \xE2\x80\x94 \xD1\x81\xD1\x83\xD0\xB1", 0, u"자막 — суб"},
        {"\xEC\x9E\x90\xEB\xA7\x89", 1251, u"자막"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, u"Привет"},  // CP1251
        {"\xC0\xDA\xB8\xB7", 949, u"자막"},             // EUC-KR
        {"caf\xE9", 0, u"café"},                        // the unit's default, 1252
        {"plain text", 949, u"plain text"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.codePage), c.want) << c.bytes;
}

TEST(CaptionText, TheLineAtATime) {
    std::vector<Cue> cues = {{10, 20, u"a"}, {15, 40, u"b"}, {50, 60, u"c"}};
    struct {
        LONGLONG t;
        const char16_t* want;
    } cases[] = {{9, nullptr},  {10, u"a"}, {16, u"b"},   {39, u"b"},
                 {40, nullptr}, {55, u"c"}, {60, nullptr}};
    for (auto& c : cases) {
        const Cue* cue = cue_at(cues, c.t);
        if (!c.want)
            EXPECT_EQ(cue, nullptr) << c.t;
        else
            EXPECT_TRUE(cue && cue->text == c.want) << c.t;
    }
}

}  // namespace
