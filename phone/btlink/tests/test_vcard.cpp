// Name lines of vCard entries: FN and N lines, "\;", quoted-printable (made by Python's
// quopri), EUC-KR and CP949 bytes (made by iconv, read back by ICU's uconv).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PbVCard.h"
#include "ce/testing.h"
#include "ce/text.h"

using namespace btlink;

namespace {

// Runs the script in sh and returns its standard output. Callers paste text between single quotes,
// so it must hold no single quote itself. A failing script is reported but does not stop the test.
std::string Shell(const std::string& script) {
    ce::testing::ProgramRun run = ce::testing::run_program({"/bin/sh", "-c", script});
    EXPECT_EQ(run.status, 0) << script << ": " << run.err;
    return run.out;
}

// Quoted-printable of UTF-8 text, as a phone writes it.
std::string Qp(const std::string& utf8) {
    return Shell(
        "python3 -c 'import quopri,sys; "
        "sys.stdout.write(quopri.encodestring(sys.argv[1].encode()).decode())' '" +
        utf8 + "'");
}
// The text in EUC-KR bytes.
std::string EucKr(const std::string& utf8) {
    return Shell("printf %s '" + utf8 + "' | iconv -f UTF-8 -t EUC-KR");
}
std::string QpBytes(const std::string& bytes) {
    std::string hex;
    // The bytes go to Python as hex because they need not be valid UTF-8. c must be unsigned: 0xC8
    // as a signed char would print as ffffffc8. %02x keeps the leading zero that fromhex needs.
    for (unsigned char c : bytes) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return Shell(
        "python3 -c 'import quopri,sys; "
        "sys.stdout.write(quopri.encodestring(bytes.fromhex(sys.argv[1])).decode())' " +
        hex);
}

const std::string kHong = "\xED\x99\x8D";                 // 홍
const std::string kGildong = "\xEA\xB8\xB8\xEB\x8F\x99";  // 길동

TEST(VCard, NameLinesGiveTheStoredName) {
    const std::string hong = kHong + kGildong;
    const std::string cp949 = EucKr(hong);  // EUC-KR is CP949's common part
    // Two bytes for each of the three characters; a mismatch stops the test before any case is
    // built from them.
    ASSERT_EQ(cp949.size(), 6u);
    // ICU agrees that these bytes are the name in code page 949.
    ASSERT_EQ(Shell("printf %s '" + QpBytes(cp949) +
                    "' | python3 -c 'import quopri,sys; "
                    "sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))' | "
                    "uconv -f cp949 -t utf-8"),
              hong);
    const std::string long45(45, 'x');
    struct Case {
        const char* what;
        std::string line;
        // The page for lines that name no charset. A CHARSET parameter overrides it, and so do raw
        // bytes that form valid UTF-8: hong comes out right even with 1252.
        UINT cp;
        std::string name;  // UTF-8
    };
    // A given name counts only when a semicolon ends it, so N:DUFNER;Hans gives DUFNER. In a=b=zz=
    // no = is followed by two hex digits: the inner ones stay as text and the last is dropped.
    const Case cases[] = {
        {"FN", "FN:Hans Dufner", 1252, "Hans Dufner"},
        {"N family and given", "N:DUFNER;Hans;;;", 1252, "DUFNER Hans"},
        {"N given not ended", "N:DUFNER;Hans", 1252, "DUFNER"},
        {"N without separator", "N:DUFNER", 1252, "DUFNER"},
        {"N without family", "N:;Hans;;;", 1252, "Hans"},
        {"N escaped semicolon", "N:Semi\\;colon;Given;;;", 1252, "Semi;colon Given"},
        {"FN escaped semicolon", "FN:a\\;b\\;c", 1252, "a;b;c"},
        {"N with parameters", "N;CHARSET=UTF-8:" + kHong + ";" + kGildong + ";;;", 1252,
         kHong + " " + kGildong},
        {"QP UTF-8 N",
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + Qp(kHong) + ";" + Qp(kGildong) + ";;;",
         1252, kHong + " " + kGildong},
        {"QP UTF-8 FN", "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + Qp(hong), 1252, hong},
        {"QP EUC-KR FN", "FN;CHARSET=EUC-KR;ENCODING=QUOTED-PRINTABLE:" + QpBytes(cp949), 1252,
         hong},
        {"raw CP949 FN", "FN:" + cp949, 949, hong},
        {"raw CP949 N", "N:" + cp949 + ";;;;", 949, hong},
        {"raw UTF-8 on another page", "FN:" + hong, 1252, hong},
        {"lower-case parameters", "FN;charset=utf-8;encoding=quoted-printable:" + Qp(hong), 1252,
         hong},
        {"QP soft break", "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=ED=99=8D=\r\n=EA=B8=B8",
         1252, kHong + "\xEA\xB8\xB8"},
        {"QP stray equals", "FN;ENCODING=QUOTED-PRINTABLE:a=b=zz=", 1252, "a=b=zz"},
        {"45 characters keep 40", "FN:" + long45, 1252, std::string(40, 'x')},
        {"another property", "TEL:0101234567", 1252, ""},
        {"FN only inside the line", "NOTE:FN is here", 1252, ""},
        {"N: opens an N line", "N:FN;Hans;;;", 1252, "FN Hans"},
        {"empty value", "FN:", 1252, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = PB_ParseVCard(c.line, c.cp);
        // An empty name is still a result; no result at all means a name line without a colon, as
        // in the two calls after the loop.
        ASSERT_TRUE(name);
        EXPECT_EQ(ce::to_utf8(*name), c.name);
    }
    EXPECT_FALSE(PB_ParseVCard("FN", 1252));
    EXPECT_FALSE(PB_ParseVCard("N;CHARSET=UTF-8", 1252));
}

TEST(VCard, LongValuesAreCutNotOverrun) {
    std::string line = "N:" + std::string(2000, 'a') + ";" + std::string(2000, 'b') + ";;;";
    auto name = PB_ParseVCard(line, 1252);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, std::u16string(40, u'a'));
    // A name cut inside a surrogate pair keeps the pair whole or drops it.
    std::string emoji;
    // Each emoji takes two UTF-16 units, 50 in all. The limit of 40 falls after exactly 20 pairs;
    // with an x in front it would split the twentieth, which is dropped whole, leaving 1 + 38 =
    // 39.
    for (int i = 0; i < 25; ++i) emoji += "\xF0\x9F\x98\x80";
    name = PB_ParseVCard("FN:" + emoji, 1252);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 40u);
    EXPECT_TRUE(name->back() >= 0xDC00 && name->back() <= 0xDFFF);
    name = PB_ParseVCard("FN:x" + emoji, 1252);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 39u);
}

TEST(VCard, PartsDecodeAsTheirRulesSay) {
    EXPECT_EQ(PB_DecodeQP("=41=4a=4A"), "AJJ");
    EXPECT_EQ(PB_DecodeQP("a=\nb=\r\nc"), "abc");
    EXPECT_EQ(PB_DecodeQP("=G1="), "=G1");
    EXPECT_EQ(PB_DecodeQP(std::string(300, 'q')).size(), PB_QP_MAX);
    EXPECT_EQ(PB_UnescapeSemicolon("a\\;b\\c;"), "a;b\\c;");
    // Splitting leaves the escape in place, so it must come before PB_UnescapeSemicolon; the other
    // way round, b;c would be taken for two parts. The closing semicolon yields an empty last
    // part.
    EXPECT_EQ(PB_SplitName("a;b\\;c;"), (std::vector<std::string>{"a", "b\\;c", ""}));
    struct Utf8Case {
        std::string bytes;
        bool utf8;
    };
    // The literal \xC3 is kept apart from the a after it, because a is a hex digit and would join
    // the escape.
    const Utf8Case utf8[] = {
        {"", true},
        {"abc", true},
        {kHong, true},
        {"\xED\x99", false},
        {"\x80", false},
        {"\xC3\xA9", true},
        {"\xC3"
         "a",
         false},
        {"\xF0\x9F\x98\x80", true},
        {"\xFF", false},
        {"\xB1\xE6", false},  // CP949 bytes
    };
    for (const auto& c : utf8) EXPECT_EQ(PB_IsUtf8(c.bytes), c.utf8) << c.bytes;
    // An unknown code page gives an empty string.
    EXPECT_EQ(PB_ToWide("abc", 999999, 10), u"");
}

}  // namespace
