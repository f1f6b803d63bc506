// The phone-book files: entries assembled from the module's indications, the header, the
// copy to flash and the sort, the caller-id lookup and the number shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "system/BtLog.h"
#include "system/BtMessages.h"
#include "PbFiles.h"
#include "ce/storage.h"
#include "ce/text.h"

using namespace btlink;

namespace {

const BYTE kAddr[6] = {0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};

// Returns a copy of one built indication frame. The data comes as std::string, so zero bytes such
// as part 0 survive. The length is cast to BYTE, hence the size check first; EXPECT_LE only
// records a failure and does not stop the call.
T_BT_MSG Frame(BYTE id, const std::string& data) {
    EXPECT_LE(data.size(), BT_DATA_MAX);
    return *BuildFrame(id, static_cast<BYTE>(data.size()),
                       reinterpret_cast<const BYTE*>(data.data()));
}

// gtest builds a new fixture for each test, so book and log start fresh every time, but the list
// files lie on disk under paths made from kAddr, which these tests share.
class PhoneBookFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(u"\\NAND FLASH", nullptr);
        std::memcpy(book.m_device.addr, kAddr, 6);
        std::u16string name = u"Hans phone";
        std::copy(name.begin(), name.end(), book.m_device.name);
        book.m_addrText = PB_AddrText(kAddr);
        SetLogSink([this](const std::string& l) { log.push_back(l); });
    }
    // The sink holds this, so it must be removed before the fixture is destroyed, or a later log
    // line would write into a dead vector.
    void TearDown() override { SetLogSink(nullptr); }

    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    // One line in pieces of at most 21 text bytes; second lines use parts 2 and 3.
    void SendLine(const std::string& line, bool second = false) {
        // The part byte is 0 for a piece with more to come and 1 for the last, plus 2 for a second
        // line. A 62-byte line goes out as 21, 21 and 20 bytes with parts 0, 0, 1; one of exactly
        // 21 bytes is a single piece with part 1. The at == 0 test lets an empty line through
        // once, as a frame holding only its part byte.
        for (size_t at = 0; at < line.size() || at == 0; at += 21) {
            bool last = at + 21 >= line.size();
            char part = static_cast<char>((second ? 2 : 0) + (last ? 1 : 0));
            book.PB_IndName(Frame(BT_PB_NAME_IND, std::string(1, part) + line.substr(at, 21)));
            if (line.empty()) break;
        }
    }
    void SendNumber(BYTE kind, const std::string& digits) {
        book.PB_IndNumber(Frame(BT_PB_NUMBER_IND, std::string(1, char(kind)) + digits));
    }
    // Returns what PB_IndEnd says: true if a record was stored. Empty digits send no number frame
    // at all, while an empty line still sends a name frame.
    bool Entry(const std::string& line, BYTE kind, const std::string& digits) {
        book.PB_IndStart(0);
        SendLine(line);
        if (!digits.empty()) SendNumber(kind, digits);
        return book.PB_IndEnd(0);
    }
    std::vector<std::string> Names(const std::vector<T_PB_CONTACT>& records) {
        std::vector<std::string> names;
        for (const auto& r : records) names.push_back(ce::to_utf8(r.name));
        return names;
    }

    CPhoneBook book;
    std::vector<std::string> log;
};

TEST_F(PhoneBookFiles, ADownloadStoresNamedEntriesWithNumbersSortedBehindTheHeader) {
    book.m_listKind = PB_LIST_CONTACTS;
    ASSERT_TRUE(book.PB_CreateTempFile());
    book.PB_StateInd(bt_pb_downloading, false, 0);
    EXPECT_TRUE(Entry("N:Zorro;Anna;;;", PB_NUM_CELL, "01012345678"));
    EXPECT_FALSE(Entry("FN:No Number", PB_NUM_CELL, ""));  // leaves nothing
    EXPECT_TRUE(Entry("", PB_NUM_HOME, "0299998888"));     // a number is its name
    // A long quoted-printable name folded by the phone over two lines.
    book.PB_IndStart(0);
    // The last = is a soft break: six bytes decoded here and three from the next line make one
    // nine-byte UTF-8 name. The pieces carry parts 0, 0, 1, then 3 for the folded line.
    SendLine("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=ED=99=8D=EA=B8=B8=");
    SendLine("=EB=8F=99", true);
    SendNumber(PB_NUM_WORK, "021234567");
    EXPECT_TRUE(book.PB_IndEnd(0));
    EXPECT_EQ(book.m_count, 3u);

    ASSERT_TRUE(book.PB_CopyToNand());
    const std::u16string temp = PB_ListPath(PB_LIST_CONTACTS, false, book.m_addrText);
    const std::u16string flash = PB_ListPath(PB_LIST_CONTACTS, true, book.m_addrText);
    EXPECT_EQ(flash, u"\\NAND FLASH\\[0A1B00FF0120].lst");
    EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(book.PB_ListSortName(1));
    // Argument 1 sorts upwards: digits, then Latin letters, then Hangul. The N line Zorro;Anna is
    // stored as family name, space, given name.
    EXPECT_EQ(Names(PB_ReadAllRecords(flash)),
              (std::vector<std::string>{"0299998888", "Zorro Anna",
                                        "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99"}));
    EXPECT_EQ(PB_GetFileSize(flash), 70u + 3 * 300u);

    // The header byte for byte: version 10, "ZAL", the address, the name in UTF-16.
    std::vector<unsigned char> head(70);
    FILE* in = _wfopen(flash.c_str(), u"rb");
    ASSERT_TRUE(in);
    ASSERT_EQ(std::fread(head.data(), 70, 1, in), 1u);
    std::fclose(in);
    // Starting from zeros covers the unused tail of the name field and the high byte of each
    // UTF-16 unit: the H goes to byte 10 and byte 11 stays zero.
    std::vector<unsigned char> want(70, 0);
    want[0] = 10;
    std::memcpy(&want[1], "ZAL", 3);
    std::memcpy(&want[4], kAddr, 6);
    const char* name = "Hans phone";
    for (size_t i = 0; name[i]; ++i) want[10 + 2 * i] = static_cast<unsigned char>(name[i]);
    EXPECT_EQ(head, want);

    ASSERT_TRUE(book.PB_ListSortName(0));
    EXPECT_EQ(Names(PB_ReadAllRecords(flash))[0], "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99");
    T_PB_CONTACT one;
    // Indexes start at 0. After the downward sort, record 2 is the last, the number that became
    // its own name; 3 lies past the end and fails.
    ASSERT_TRUE(PB_ViewList(2, one, flash, 1));
    EXPECT_EQ(ce::to_utf8(one.home_num), "0299998888");
    EXPECT_FALSE(PB_ViewList(3, one, flash, 1));
}

TEST_F(PhoneBookFiles, CallListEntriesWithoutANameTakeTheirNumberOrCallerUnknown) {
    book.m_listKind = PB_LIST_MISSED;
    EXPECT_TRUE(Entry("", PB_NUM_CELL, "0101112222"));
    EXPECT_TRUE(Entry("N:;;;;", PB_NUM_FAX, "5"));  // only a fax number: no name to take
    // A number kind without digits, unknown kinds and frames without data add nothing.
    EXPECT_FALSE(Entry("FN:Empty", PB_NUM_ETC, ""));
    // None of these frames leaves a usable number: kind 9 is unknown, and the other two lack even
    // the byte for the kind or part. The end therefore stores nothing.
    book.PB_IndStart(0);
    SendNumber(9, "123");
    book.PB_IndNumber(Frame(BT_PB_NUMBER_IND, ""));
    book.PB_IndName(Frame(BT_PB_NAME_IND, ""));
    EXPECT_FALSE(book.PB_IndEnd(0));
    EXPECT_TRUE(Logged("[BT STD]  BT_PB_NUMBER_IND unknown kind[9]\n"));

    const std::u16string path = PB_ListPath(PB_LIST_MISSED, false, book.m_addrText);
    EXPECT_EQ(path, u"\\Temp\\[0A1B00FF0120]missed.lst");
    // Two records of 300 bytes and no header: unlike the contacts with their 70 bytes in front, a
    // call list starts straight with its records.
    EXPECT_EQ(PB_GetFileSize(path), 600u);
    T_PB_CONTACT r;
    ASSERT_TRUE(PB_ViewList(0, r, path, 4));
    EXPECT_EQ(ce::to_utf8(r.name), "0101112222");
    ASSERT_TRUE(PB_ViewList(1, r, path, 4));
    EXPECT_EQ(ce::to_utf8(r.name), "Caller Unknown");
}

TEST_F(PhoneBookFiles, LinesPastTheirBuffersAreCut) {
    book.m_listKind = PB_LIST_INCOMING;
    book.PB_IndStart(0);
    SendLine("FN:" + std::string(600, 'y'));
    SendLine(std::string(600, 'z'), true);
    // Overlong input is no reason to drop an entry: the name is cut to 40 characters, these 21
    // digits to 19, and the record is still stored.
    SendNumber(PB_NUM_CELL, std::string(21, '7'));  // more digits than the field holds
    ASSERT_TRUE(book.PB_IndEnd(0));
    T_PB_CONTACT r;
    ASSERT_TRUE(PB_ViewList(0, r, PB_ListPath(PB_LIST_INCOMING, false, book.m_addrText), 2));
    EXPECT_EQ(ce::to_utf8(r.name), std::string(40, 'y'));
    EXPECT_EQ(ce::to_utf8(r.cell_num), std::string(19, '7'));
}

TEST_F(PhoneBookFiles, CallerIdTakesTheFirstContactHoldingTheNumber) {
    book.m_listKind = PB_LIST_CONTACTS;
    book.m_path[PB_LIST_CONTACTS] = PB_ListPath(PB_LIST_CONTACTS, true, book.m_addrText);
    WCHAR caller[23];
    // The result tells whether the list could be searched, not whether anyone was found: a missing
    // file gives false, a search without a match gives true with an empty caller.
    EXPECT_FALSE(book.PB_CheckID(u"0101234567", caller, 23));  // no file
    EXPECT_TRUE(Logged("[Bluetooth  ] PB_CheckFindID failed\n"));

    ASSERT_TRUE(book.PB_CreateFile());
    EXPECT_TRUE(book.PB_CheckID(u"0101234567", caller, 23));  // a header alone: nobody
    EXPECT_EQ(caller[0], 0);
    EXPECT_FALSE(book.PB_ListSortName(1));
    EXPECT_TRUE(Logged("There is no item!!!\n"));

    ASSERT_TRUE(book.PB_CreateTempFile());
    // Contacts 5 and 9 hold the same number under different kinds, so the lookup must stop at the
    // first in file order. The fax numbers run from 991 to 9910, which makes 999 belong to contact
    // 9 alone.
    for (int i = 1; i <= 10; ++i) {
        book.PB_IndStart(0);
        SendLine("FN:Contact number " + std::to_string(i) + " with a long name");
        if (i == 5) SendNumber(PB_NUM_HOME, "0101234567");
        if (i == 9) SendNumber(PB_NUM_CELL, "0101234567");
        SendNumber(PB_NUM_FAX, "99" + std::to_string(i));
        book.PB_IndEnd(0);
    }
    ASSERT_TRUE(book.PB_CopyToNand());
    EXPECT_TRUE(book.PB_CheckID(u"0101234567", caller, 23));
    EXPECT_EQ(ce::to_utf8(caller), "Contact number 5 with");  // 21 characters
    EXPECT_TRUE(book.PB_CheckID(u"999", caller, 23));
    EXPECT_EQ(ce::to_utf8(caller), "Contact number 9 with");
    // caller still holds contact 9's name from the call before, so the empty result shows that a
    // miss clears the buffer.
    EXPECT_TRUE(book.PB_CheckID(u"000", caller, 23));
    EXPECT_EQ(caller[0], 0);
    EXPECT_TRUE(book.PB_CheckID(u"", caller, 23));  // an empty number matches no empty field
    EXPECT_EQ(caller[0], 0);
}

TEST_F(PhoneBookFiles, HeadersAreRepairedAndShortFilesHoldNothing) {
    std::u16string flash = PB_ListPath(PB_LIST_CONTACTS, true, book.m_addrText);
    book.m_path[PB_LIST_CONTACTS] = flash;
    EXPECT_FALSE(book.CheckHeader());
    {
        FILE* f = _wfopen(flash.c_str(), u"wb");
        // Two bytes, the version 10 and the first letter of the tag: reading must yield no
        // records, and CheckHeader must put a full 70-byte header in their place.
        std::fwrite("\x0AZ", 2, 1, f);  // shorter than a header
        std::fclose(f);
    }
    EXPECT_TRUE(PB_ReadAllRecords(flash).empty());
    EXPECT_TRUE(book.CheckHeader());
    EXPECT_TRUE(
        Logged("[CheckHeader] file header size error read[2] !!!!!!!!!!!!!!!!!!!!!![90][70]\n"));
    EXPECT_EQ(PB_GetFileSize(flash), 70u);
    EXPECT_TRUE(PB_CompareFiles(flash, flash));
    EXPECT_FALSE(PB_CompareFiles(flash, u"\\NAND FLASH\\missing.lst"));

    // The header is whole but still carries the former name. CheckHeader rewrites it with the new
    // one, and the empty log shows that this is not reported as a size error.
    book.m_device.name[0] = u'X';  // the phone has a new name
    log.clear();
    EXPECT_TRUE(book.CheckHeader());
    T_PB_FILE_HEADER header;
    FILE* f = _wfopen(flash.c_str(), u"rb");
    ASSERT_EQ(std::fread(&header, 70, 1, f), 1u);
    std::fclose(f);
    EXPECT_EQ(header.version, 10);
    EXPECT_EQ(header.device.name[0], u'X');
    EXPECT_TRUE(log.empty());
}

// What a bad line makes of an entry, each case followed by a good entry: the damaged one
// is dropped with its reason, counted, and leaves nothing behind; the good one is stored.
TEST_F(PhoneBookFiles, GarbledEntriesAreDroppedNeverStored) {
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* reason;
    };
    // Sends a part byte that SendLine would not produce in that place: a first piece with no last
    // one, a folded line alone, or the unknown 9.
    auto piece = [&](char part, const std::string& text) {
        book.PB_IndName(Frame(BT_PB_NAME_IND, std::string(1, part) + text));
    };
    const Case cases[] = {
        {"its name line's start lost",
         [&] {
             book.PB_IndStart(0);
             SendLine("nna;;;");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name line that opens with no name property"},
        {"its name line's end lost",
         [&] {
             book.PB_IndStart(0);
             piece(0, "FN:An");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name line that never ended"},
        {"a folded line alone",
         [&] {
             book.PB_IndStart(0);
             piece(3, "=8F=99");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a folded line without the line it goes on"},
        {"a part byte changed",
         [&] {
             book.PB_IndStart(0);
             piece(9, "FN:Anna");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name piece of no known part"},
        {"a letter in the number",
         [&] {
             book.PB_IndStart(0);
             SendLine("FN:Anna");
             SendNumber(PB_NUM_CELL, "01O1");
         },
         "a number with a character no number holds"},
        {"a number's byte lost",
         [&] {
             book.PB_IndStart(0);
             SendLine("FN:Anna");
             // The explicit length 5 keeps the zero byte at the end; without it the string would
             // stop at 0101, a good number.
             SendNumber(PB_NUM_CELL, std::string("0101\0", 5));
         },
         "a number with a character no number holds"},
        {"a number kind changed",
         [&] {
             book.PB_IndStart(0);
             SendLine("FN:Anna");
             SendNumber(7, "0101");
         },
         "a number of no known kind"},
        {"bytes that are no UTF-8",
         [&] {
             book.PB_IndStart(0);
             // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain bracket and no
             // continuation byte.
             SendLine("FN;CHARSET=UTF-8:An\xC3\x28");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name that is not valid in its code page"},
        {"a control character",
         [&] {
             book.PB_IndStart(0);
             SendLine("FN:An\x01na");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name that is not valid in its code page"},
        {"no value",
         [&] {
             book.PB_IndStart(0);
             SendLine("FN;CHARSET=UTF-8");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name line without a value"},
        {"its name line lost",
         [&] {
             book.PB_IndStart(0);
             // This differs from an empty name line, which lets the entry take its number as its
             // name.
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a contact without its name line"},
        {"its start lost",
         [&] {
             // The good entry of the previous round has been closed, so no entry is open here.
             // These frames and the end after them count as one dropped entry.
             SendLine("FN:Anna");
             SendNumber(PB_NUM_CELL, "0101");
         },
         "a name piece without its entry's start"},
        {"its end lost",
         [&] {
             book.PB_IndStart(0);
             SendLine("FN:Anna");
             SendNumber(PB_NUM_CELL, "0101");
             // This second start drops the open entry and begins the next, so the loop sends
             // neither an end nor another start for this case.
             book.PB_IndStart(0);
         },
         "its end never came"},
    };
    book.m_listKind = PB_LIST_CONTACTS;
    ASSERT_TRUE(book.PB_CreateTempFile());
    book.PB_StateInd(bt_pb_downloading, false, 0);
    DWORD dropped = 0;
    for (const Case& c : cases) {
        log.clear();
        c.send();
        const bool endLost = std::string(c.reason) == "its end never came";
        if (!endLost) {
            EXPECT_FALSE(book.PB_IndEnd(0)) << c.what;
        }
        EXPECT_EQ(book.m_dropped, ++dropped) << c.what;
        EXPECT_TRUE(Logged(std::string("[BT STD]  phone-book entry dropped: ") + c.reason + "\n"))
            << c.what;
        // A good entry after it: its own name, its own number, nothing of the one before.
        if (!endLost) book.PB_IndStart(0);
        SendLine("N:Good;Entry;;;");
        // A home number, where most of the damaged entries sent a cell number: a cell number in
        // the stored record would be a leftover. Plus sign, spaces, brackets, dash and # are all
        // accepted.
        SendNumber(PB_NUM_HOME, "+49 (30) 123-45#1");
        EXPECT_TRUE(book.PB_IndEnd(0)) << c.what;
    }
    const std::vector<T_PB_CONTACT> stored =
        PB_ReadAllRecords(PB_ListPath(PB_LIST_CONTACTS, false, book.m_addrText));
    ASSERT_EQ(stored.size(), std::size(cases));
    for (const T_PB_CONTACT& r : stored) {
        EXPECT_EQ(ce::to_utf8(r.name), "Good Entry");
        EXPECT_EQ(ce::to_utf8(r.home_num), "+49 (30) 123-45#1");
        EXPECT_EQ(r.cell_num[0], 0);
    }
    log.clear();
    book.PB_StateInd(bt_pb_none, false, 0);
    // The 13 is the number of cases above and must change when one is added.
    EXPECT_TRUE(Logged("[BT STD]  phone-book download: 13 garbled entries dropped\n"));

    // Given up, the download's file goes; the stored list is another file and stays.
    book.PB_DiscardDownload();
    EXPECT_EQ(GetFileAttributesW(PB_ListPath(PB_LIST_CONTACTS, false, book.m_addrText).c_str()),
              INVALID_FILE_ATTRIBUTES);
}

TEST(PhoneBookNumbers, CallerNumbersTakeTheirShapes) {
    struct Case {
        const char16_t* in;
        const char* out;
    };
    // Ten digits starting 02 split 2-4-4, nine split 2-3-4; 0312345678 has a three-digit prefix
    // and splits 3-3-4. Eight digits split 4-4. Shapes that fit none of these, such as eleven
    // digits starting 02, stay as they are.
    const Case cases[] = {
        {u"0212345678", "02-1234-5678"},
        {u"021234567", "02-123-4567"},
        {u"0312345678", "031-234-5678"},
        {u"01012345678", "010-1234-5678"},
        {u"15881234", "1588-1234"},
        {u"12345", "12345"},
        {u"02123456789", "02123456789"},
        {u"0212", "0212"},
        {u"", ""},
        {u"12345678901234567890", "12345678901234567890"},
    };
    for (const Case& c : cases) {
        WCHAR number[20] = {};
        std::u16string in = c.in;
        // Twenty digits fill the array with no room for a terminator, so both this copy and the
        // length taken afterwards are bounded by 20.
        std::copy_n(in.begin(), std::min<size_t>(in.size(), 20), number);
        PB_FormatNumber(number);
        EXPECT_EQ(ce::to_utf8(std::u16string(number, ce::wide_length(number, 20))), c.out)
            << ce::to_utf8(c.in);
    }
}

TEST(PhoneBookPaths, ListsAreNamedAfterTheAddress) {
    std::u16string a = PB_AddrText(kAddr);
    EXPECT_EQ(a, u"0A1B00FF0120");
    EXPECT_EQ(PB_ListPath(PB_LIST_INCOMING, true, a), u"\\NAND FLASH\\[0A1B00FF0120]incoming.lst");
    EXPECT_EQ(PB_ListPath(PB_LIST_OUTGOING, false, a), u"\\Temp\\[0A1B00FF0120]outgoing.lst");
    EXPECT_EQ(PB_ListPath(4, false, a), u"");
    EXPECT_EQ(PB_FavoritePath(a), u"\\NAND Flash\\[0A1B00FF0120]favorite.lst");
    // Compares addresses: paths that differ only in case must share one lock object, or two users
    // of the same file could each hold a lock of their own.
    EXPECT_EQ(&PB_FileLock(u"\\NAND FLASH\\x.lst"), &PB_FileLock(u"\\nand flash\\X.LST"));
}

}  // namespace
