#pragma once
// A phone book of our own as a phone sends it, made at test time: a long UTF-8 name in
// quoted-printable that Python's quopri folds, an EUC-KR name in quoted-printable, a raw
// CP949 name (both by iconv), an N line with "\;", and an entry without a number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ce/testing.h"
#include "ce/text.h"

namespace unit::sim::bookfixtures {

inline std::string shell(const std::string& script) {
    ce::testing::ProgramRun run = ce::testing::run_program({"/bin/sh", "-c", script});
    EXPECT_EQ(run.status, 0) << script << ": " << run.err;
    return run.out;
}

inline const std::string kHong = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";  // 홍길동

struct Book {
    std::string vcf;
    // The stored names (UTF-8) of the entries with numbers, in the book's order; the raw
    // CP949 one needs code page 949.
    std::vector<std::string> names;
};

inline Book our_book() {
    const std::string longUtf8 = kHong + kHong + kHong + kHong + kHong;
    std::string qpLong = shell(
        "python3 -c 'import quopri,sys; "
        "sys.stdout.write(quopri.encodestring(sys.argv[1].encode()).decode())' '" +
        longUtf8 + "'");
    while (!qpLong.empty() && qpLong.back() == '\n') qpLong.pop_back();
    EXPECT_NE(qpLong.find("=\n"), std::string::npos);  // quopri folded it
    const std::string qpEuc =
        shell("printf %s '" + kHong +
              "' | iconv -f UTF-8 -t EUC-KR | "
              "python3 -c 'import quopri,sys; "
              "sys.stdout.write(quopri.encodestring(sys.stdin.buffer.read()).decode())'");
    const std::string rawCp949 = shell("printf %s '" + kHong + "' | iconv -f UTF-8 -t CP949");
    // ICU reads the raw bytes back as the name.
    EXPECT_EQ(shell("printf %s '" + rawCp949 + "' | uconv -f cp949 -t utf-8"), kHong);
    Book book;
    book.vcf = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + qpLong +
               "\r\nTEL;CELL:01011112222\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nFN;CHARSET=EUC-KR;ENCODING=QUOTED-PRINTABLE:" +
               qpEuc +
               "\r\nTEL;HOME:0299998888\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nFN:" +
               rawCp949 +
               "\r\nTEL;WORK:021234567\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nN:Semi\\;colon;Anna;;;\r\nTEL:0311234567\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nFN:Nobody\r\nEND:VCARD\r\n";
    // Names hold 40 units: the long one is cut.
    book.names = {ce::to_utf8(ce::from_utf8(longUtf8).substr(0, 40)), kHong, kHong,
                  "Semi;colon Anna"};
    return book;
}

}  // namespace unit::sim::bookfixtures
