// CString: formatting, searching and cutting at the edges, case without regard to
// language, and the writable buffer.
#include <gtest/gtest.h>

#include "ce/afxstr.h"
#include "ce/text.h"
#include "ce/wstring.h"

namespace {

std::string u8(const CString& s) {
    return ce::to_utf8(s.GetString());
}

CString fmt(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    CString s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

struct Case {
    CString got;
    const char16_t* want;
};

void expect_all(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(u8(cases[i].got), ce::to_utf8(cases[i].want)) << "case " << i;
}

TEST(CStringFormat, UsesThePlatformsWideConversions) {
    expect_all({
        {fmt(u"%s", u"abc"), u"abc"},
        {fmt(u"[%s]", static_cast<LPCTSTR>(nullptr)), u"[(null)]"},
        {fmt(u"%d|%5d|%-3d|", -42, 7, 1), u"-42|    7|1  |"},
        {fmt(u"%08X", 0xBEEFu), u"0000BEEF"},
        {fmt(u"%08x", 0xDEADBEEFu), u"deadbeef"},
        {fmt(u"%s = %d", u"Частота", 1049), u"Частота = 1049"},
        {fmt(u"%S", "narrow"), u"narrow"},
        {fmt(u"100%%"), u"100%"},
    });
}

TEST(CStringFormat, AppendFormatKeepsWhatWasThereAndFormatMayReadItself) {
    CString s(u"FM");
    s.AppendFormat(u" %d.%02d MHz", 87, 5);
    EXPECT_EQ(s, u"FM 87.05 MHz");
    s.Format(u"<%s>", static_cast<LPCTSTR>(s));
    EXPECT_EQ(s, u"<FM 87.05 MHz>");
}

TEST(CStringSearch, FindAndReverseFindAtTheEdges) {
    CString s(u"\\SDMMC Card\\Music\\a.mp3");
    struct FindCase {
        int got, want;
    } cases[] = {
        {s.Find(u'\\'), 0},
        {s.Find(u'\\', 1), 11},
        {s.Find(u"Music"), 12},
        {s.Find(u"Music", 13), -1},
        {s.Find(u"mp3", s.GetLength() - 3), s.GetLength() - 3},
        {s.Find(u"", s.GetLength()), s.GetLength()},  // the empty text is found where asked
        {s.Find(u"x", s.GetLength() + 1), -1},
        {s.Find(u'a', -1), -1},
        {s.Find(u'3', s.GetLength()), -1},
        {s.ReverseFind(u'\\'), 17},
        {s.ReverseFind(u'#'), -1},
        {s.FindOneOf(u". "), 6},
        {CString().Find(u'a'), -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(CStringCut, CountsAndPositionsAreClampedToTheString) {
    CString s(u"Radio");
    expect_all({
        {s.Left(2), u"Ra"},
        {s.Left(0), u""},
        {s.Left(-1), u""},
        {s.Left(99), u"Radio"},
        {s.Mid(2), u"dio"},
        {s.Mid(5), u""},
        {s.Mid(9), u""},
        {s.Mid(-3), u"Radio"},
        {s.Mid(1, 3), u"adi"},
        {s.Mid(3, 99), u"io"},
        {s.Mid(-2, 2), u"Ra"},
        {s.Mid(2, -1), u""},
        {s.Mid(7, 2), u""},
        {s.Mid(1, 0x7FFFFFFF), u"adio"},
        {s.Right(3), u"dio"},
        {s.Right(0), u""},
        {s.Right(-4), u""},
        {s.Right(42), u"Radio"},
    });
}

TEST(CStringCase, CompareNoCaseFoldsCyrillicAndLatinAlike) {
    struct CmpCase {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"Привет", u"ПРИВЕТ", 0}, {u"ёлка", u"ЁЛКА", 0}, {u"Москва", u"мОСКВА", 0},
        {u"Radio", u"RADIO", 0},   {u"а", u"Б", -1},      {u"Я", u"а", 1},
        {u"abc", u"abcd", -1},     {u"", u"", 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(CString(c.a).CompareNoCase(c.b)), c.sign)
            << ce::to_utf8(c.a) << " / " << ce::to_utf8(c.b);
    }
    EXPECT_NE(CString(u"Привет").Compare(u"ПРИВЕТ"), 0) << "Compare keeps case";
}

TEST(CStringCase, UpperAndLowerConvertCyrillic) {
    CString s(u"Ёлка и Radio");
    EXPECT_EQ(CString(s).MakeUpper(), u"ЁЛКА И RADIO");
    EXPECT_EQ(CString(s).MakeLower(), u"ёлка и radio");
}

TEST(CStringEdit, TrimReplaceRemoveInsertDelete) {
    CString s(u" \t Seek \r\n");
    EXPECT_EQ(CString(s).Trim(), u"Seek");
    EXPECT_EQ(CString(s).TrimLeft(), u"Seek \r\n");
    EXPECT_EQ(CString(s).TrimRight(), u" \t Seek");
    EXPECT_EQ(CString(u"xxaxx").Trim(u'x'), u"a");
    EXPECT_EQ(CString(u"..a,.").Trim(u".,"), u"a");
    EXPECT_EQ(CString(u"xxx").Trim(u'x'), u"");

    CString p(u"a.b.c");
    EXPECT_EQ(p.Replace(u'.', u'\\'), 2);
    EXPECT_EQ(p, u"a\\b\\c");
    CString q(u"aaaa");
    EXPECT_EQ(q.Replace(u"aa", u"b"), 2) << "non-overlapping, from the left";
    EXPECT_EQ(q, u"bb");
    EXPECT_EQ(q.Replace(u"", u"x"), 0);
    EXPECT_EQ(q.Replace(u"b", nullptr), 2);
    EXPECT_EQ(q, u"");

    CString r(u"1-2-3");
    EXPECT_EQ(r.Remove(u'-'), 2);
    EXPECT_EQ(r.Insert(1, u'+'), 4);
    EXPECT_EQ(r.Insert(99, u"!"), 5);
    EXPECT_EQ(r, u"1+23!");
    EXPECT_EQ(r.Delete(3, 10), 3);
    EXPECT_EQ(r.Delete(-1), 3);
    EXPECT_EQ(r, u"1+2");
}

TEST(CStringBuffer, ReleaseBufferTakesTheWrittenLength) {
    CString s(u"old");
    LPTSTR b = s.GetBuffer(10);
    EXPECT_EQ(b[0], u'o') << "the buffer holds the current text";
    b[0] = u'n';
    b[1] = u'e';
    b[2] = u'w';
    b[3] = u'!';
    b[4] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s, u"new!");

    b = s.GetBuffer(2);  // never shorter than the text
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, u"ne");
    s.GetBuffer(0);
    s.ReleaseBuffer(50);  // more than the buffer holds: the whole buffer
    EXPECT_EQ(s, u"ne");

    CString t;
    wcscpy(t.GetBufferSetLength(5), u"12345");
    t.ReleaseBuffer();
    EXPECT_EQ(t, u"12345");
}

TEST(CStringOperators, ConcatenateCompareAndIndex) {
    CString a(u"ZAL_");
    CString b = a + u"RADIO";
    EXPECT_EQ(b, u"ZAL_RADIO");
    EXPECT_EQ(u"[" + b + u']', u"[ZAL_RADIO]");
    EXPECT_TRUE(b == CString(u"ZAL_RADIO"));
    EXPECT_TRUE(b != u"ZAL_radio");
    EXPECT_TRUE(CString(u"a") < CString(u"b"));
    EXPECT_TRUE(u"b" > CString(u"a"));
    EXPECT_EQ(b[4], u'R');
    EXPECT_EQ(b.GetAt(99), 0);
    b.SetAt(99, u'x');
    EXPECT_EQ(b, u"ZAL_RADIO");
    EXPECT_TRUE(CString(static_cast<LPCTSTR>(nullptr)).IsEmpty());
    EXPECT_EQ(CString(u'-', 3), u"---");
    LPCTSTR p = b;
    EXPECT_EQ(p[0], u'Z');
    b.Empty();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(static_cast<LPCTSTR>(b)[0], 0) << "an empty string is still a terminated text";
}

}  // namespace
