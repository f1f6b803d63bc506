// The test's three text files on a small fixture: their names, the sentence log, the C/N
// lines after the first fix, and the result file's clock lines and satellite report. They
// are text files: their bytes end each line with CR LF, as a PC reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "NmeaDecode.h"
#include "NmeaTestView.h"
#include "ce/clock.h"
#include "ce/storage.h"
#include "ce/systime.h"
#include "ce/text.h"

namespace {

SYSTEMTIME At(WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

std::string ReadCeFile(const std::string& path) {
    FILE* fp = ce_fopen(path.c_str(), "rb");
    if (!fp) return "<missing>";
    std::string s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) s.append(buf, n);
    std::fclose(fp);
    return s;
}

TEST(NmeaFiles, NamesFollowTheProgramsPathTheLogNumberAndTheStart) {
    WCHAR own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::string own_base = ce::to_utf8(own).substr(0, 63);
    own_base = own_base.substr(0, own_base.find('.'));
    const std::u16string long_path = u"\\NAND Disk\\" + std::u16string(60, u'a') + u".exe";
    const struct {
        const char16_t* program;
        int log;
        SYSTEMTIME start;
        std::string base;
    } cases[] = {
        {u"\\NAND Disk\\fixreader.exe", 3, At(3, 17, 14, 5), "\\NAND Disk\\fixreader_3_03171405"},
        {u"\\Storage Card\\v1.2\\fixreader.exe", 49, At(12, 1, 9, 7),
         "\\Storage Card\\v1_49_12010907"},
        {long_path.c_str(), 1, At(1, 2, 3, 4),
         "\\NAND Disk\\" + std::string(52, 'a') + "_1_01020304"},
        {nullptr, 2, At(10, 31, 23, 59), own_base + "_2_10312359"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNmeaDecoder::FileBaseName(c.program, c.log, c.start), c.base);
    }
}

class NmeaFilesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        ASSERT_TRUE(CreateDirectoryW(u"\\NAND Disk", nullptr));
        decoder.SetView(&view);
    }
    void TearDown() override { ce::clock::use_real(); }
    int FilesInFolder() {
        WIN32_FIND_DATAW fd{};
        HANDLE h = FindFirstFileW(u"\\NAND Disk\\*", &fd);
        if (h == INVALID_HANDLE_VALUE) return 0;
        int n = 1;
        while (FindNextFileW(h, &fd)) ++n;
        FindClose(h);
        return n;
    }
    void Feed(std::vector<std::string>& log, const std::vector<std::string>& bodies) {
        for (const auto& b : bodies) {
            log.push_back(WithChecksum(b));
            FeedLines(decoder, {log.back()});
        }
    }
    static constexpr const char16_t* kProgram = u"\\NAND Disk\\fixreader.exe";
    const std::string kBase = "\\NAND Disk\\fixreader_3_03171405";
    CNmeaDecoder decoder;
    RecordingView view;
};

TEST_F(NmeaFilesOnDisk, ALogNumberOfZeroCreatesNoFiles) {
    decoder.OpenFiles(0, At(3, 17, 14, 5), kProgram);
    FeedLines(decoder, {WithChecksum("$GPRMC,000001,V,,,,,,,010106,,N")});
    decoder.CloseFiles();
    EXPECT_EQ(FilesInFolder(), 0);
}

TEST_F(NmeaFilesOnDisk, ATestOfThreeFixesWritesItsLogItsCnLinesAndItsReport) {
    decoder.SetSettings({40, 5, 3});
    decoder.OpenFiles(3, At(3, 17, 14, 5), kProgram);
    EXPECT_EQ(FilesInFolder(), 3);
    decoder.MeasureRestart();

    std::vector<std::string> log;
    // Satellite 5 below the mask; 6 averages 40.0 and 7 40.1 against the threshold 40;
    // 8 never has a C/N and is left out.
    for (int i = 0; i < 10; ++i) {
        Feed(log, {"$GPGSV,1,1,04,05,05,050,45,06,06,060,40,07,06,070," +
                   std::to_string(i == 9 ? 41 : 40) + ",08,30,080,"});
    }
    FeedLines(decoder, {"$GPGGA,1,2,3*00"});  // a bad checksum is not logged
    Feed(log, {"$GPGGA,,,,,,0,00,,,,,,,", "$GPRMC,000001,V,,,,,,,010106,,N"});
    ce::clock::advance(12000);
    Feed(log, {"$GPGGA,000013,1,N,1,E,1,04,,,,,,,", "$GPRMC,000013,A,1,N,1,E,0,0,010106,,"});
    ce::clock::advance(1000);
    Feed(log, {"$GPGGA,000014,1,N,1,E,1,03,,,,,,,", "$GPRMC,000014,A,1,N,1,E,0,0,010106,,",
               "$GPVTG,,T,,M,0.253,N,0.469,K,A"});
    decoder.WriteSatelliteReport();  // the stop routine's
    decoder.CloseFiles();

    std::string expected_log;
    for (const auto& s : log) expected_log += s + "\r\n";
    EXPECT_EQ(ReadCeFile(kBase + ".log"), expected_log);

    std::string cn = ",0,0,0,0,45,40,41";
    for (int id = 8; id <= 31; ++id) cn += ",0";
    EXPECT_EQ(ReadCeFile(kBase + ".txt"), "00:00:13,12,|" + cn + "\r\n00:00:14,12,|" + cn + "\r\n");

    const std::string report =
        "PRN C/N AZI ELE AVRSN[COUNT]\r\n"
        "05 45 050 05 45.0[10]\r\n"
        "06 40 060 06 40.0[10] FAIL\r\n"
        "07 41 070 06 40.1[10] PASS\r\n"
        "Average Number of Satellites = 2.3\r\n"
        "Percentage of 2D NAV = 50.0%\r\n"
        "Percentage of ACQ = 33.3%\r\n";
    std::string result = ReadCeFile(kBase + "_Result.txt");
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    std::smatch m;
    std::regex pda("PDA UTC:(\\d\\d)/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n");
    ASSERT_TRUE(std::regex_search(result, m, pda));
    EXPECT_EQ(std::stoi(m[1]), utc.wYear - 2000);
    result = std::regex_replace(result, pda, "PDA\r\n");
    EXPECT_EQ(result,
              "GPS UTC:06/01/01 00:00:01\r\nPDA\r\n\r\nGPS UTC:06/01/01 00:00:14\r\nPDA\r\n\r\n" +
                  report + report);
}

TEST_F(NmeaFilesOnDisk, AReportWithoutAnyRmcPrintsItsRatiosAsZero) {
    decoder.OpenFiles(3, At(3, 17, 14, 5), kProgram);
    decoder.MeasureRestart();
    decoder.WriteSatelliteReport();
    decoder.CloseFiles();
    EXPECT_EQ(ReadCeFile(kBase + "_Result.txt"),
              "PRN C/N AZI ELE AVRSN[COUNT]\r\n"
              "Average Number of Satellites = 0.0\r\n"
              "Percentage of 2D NAV = 0.0%\r\n"
              "Percentage of ACQ = 0.0%\r\n");
    EXPECT_EQ(ReadCeFile(kBase + ".log"), "");
}

}  // namespace
