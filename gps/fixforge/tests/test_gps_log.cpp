// The binary log reader on logs made here: header checks, record counts, sizes and versions,
// moving through the records, and the side file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GpsLog.h"
#include "ce/error.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

const char* kDir = "\\GpsLogs";

std::u16string CePath(const std::string& name) {
    CreateDirectoryW(ce::from_utf8(kDir).c_str(), nullptr);
    return ce::from_utf8(std::string(kDir) + "\\" + name);
}

void WriteCeFile(const std::u16string& path, const std::vector<BYTE>& bytes) {
    FILE* fp = ce_fopen(ce::to_utf8(path).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
}

T_GPS_LOG_RECORD Record(int i) {
    T_GPS_LOG_RECORD r{};
    r.lLongitude = 45720000 + i;
    r.lLatitude = 13500000 + i;
    r.sHeading = static_cast<int16_t>(10 * i);
    r.sSpeed = static_cast<int16_t>(100 + i);
    r.bSatsUsed = 7;
    r.bFixType = 1;
    r.sPdop = 21;
    r.sHdop = 12;
    r.sVdop = 17;
    r.lTime = 120000000 + 1000 * i;
    r.lSideIndex = i;
    return r;
}

// A log of `count` records of `size` bytes each (bytes past the 32 of a record are 0xEE), and
// `tail` stray bytes after them.
std::vector<BYTE> MakeLog(int version, int size, int count, int tail = 0) {
    std::vector<BYTE> out(kGpsLogHeaderSize, 0);
    T_GPS_LOG_HEADER h{};
    h.sVersion = static_cast<int16_t>(version);
    h.lRecordSize = size;
    std::memcpy(out.data(), &h, sizeof h);
    for (int i = 0; i < count; ++i) {
        std::vector<BYTE> rec(static_cast<size_t>(size), 0xEE);
        T_GPS_LOG_RECORD r = Record(i);
        std::memcpy(rec.data(), &r, std::min<size_t>(sizeof r, rec.size()));
        out.insert(out.end(), rec.begin(), rec.end());
    }
    out.insert(out.end(), static_cast<size_t>(tail), 0x55);
    return out;
}

std::vector<BYTE> Head(std::vector<BYTE> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

TEST(GpsLogFile, OpensLogsOfEverySizeAndVersionItTakesAndReadsEachRecord) {
    struct Case {
        int version, size, count, tail;
    } cases[] = {{2, 32, 3, 10}, {3, 32, 5, 0}, {4, 48, 4, 47}, {5, 64, 2, 1}, {5, 64, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", size " << c.size);
        std::u16string path = CePath("track.gps");
        WriteCeFile(path, MakeLog(c.version, c.size, c.count, c.tail));
        CGpsLogFile log;
        ASSERT_EQ(log.Open(path.c_str()), 0);
        EXPECT_EQ(log.GetCount(), c.count);
        EXPECT_EQ(log.GetIndex(), 0);
        for (int i = 0; i < c.count; ++i) {
            if (i > 0) {
                ASSERT_EQ(log.Next(), 1);
            }
            const T_GPS_LOG_RECORD& r = log.GetRecord();
            EXPECT_EQ(log.GetIndex(), i);
            EXPECT_EQ(r.lLongitude, 45720000 + i);
            EXPECT_EQ(r.lTime, 120000000 + 1000 * i);
            EXPECT_EQ(r.bFixType, c.version < 3 ? 2 : 1);  // old logs carry no fix type
        }
        EXPECT_EQ(log.Next(), 0);  // past the last record: nothing read
        EXPECT_EQ(log.GetIndex(), c.count - 1);
        ASSERT_EQ(log.Seek(0), 1);
        EXPECT_EQ(log.GetRecord().lLatitude, 13500000);
        ASSERT_EQ(log.Seek(c.count - 1), 1);
        EXPECT_EQ(log.GetRecord().lLatitude, 13500000 + c.count - 1);
        EXPECT_EQ(log.Seek(c.count), 0);
        EXPECT_EQ(log.Seek(-1), 0);
        EXPECT_EQ(log.GetIndex(), c.count - 1);
        ASSERT_EQ(log.First(), 1);
        EXPECT_EQ(log.GetIndex(), 0);
        EXPECT_EQ(log.GetRecord().sSpeed, 100);
    }
}

TEST(GpsLogFile, RefusesBadHeadersAndLeavesNothingOpen) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"version 6", MakeLog(6, 32, 2)},
        {"record size 65", MakeLog(5, 65, 2)},
        {"record size 0", MakeLog(5, 0, 0)},
        {"record size negative", MakeLog(5, -32, 0)},
        {"short header", Head(MakeLog(5, 32, 0), 13)},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string path = CePath("bad.gps");
        WriteCeFile(path, c.bytes);
        CGpsLogFile log;
        EXPECT_EQ(log.Open(path.c_str()), kGpsLogRefused);
        EXPECT_FALSE(log.IsOpen());
        EXPECT_EQ(log.First(), 0);
        EXPECT_EQ(log.Next(), 0);
    }
    CGpsLogFile log;
    EXPECT_EQ(log.Open(CePath("absent.gps").c_str()), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(log.IsOpen());
}

TEST(GpsLogFile, AHeaderOnlyLogOpensWithNoRecordsAndAZeroFirstRecord) {
    std::u16string path = CePath("empty.gps");
    WriteCeFile(path, MakeLog(5, 32, 0));
    CGpsLogFile log;
    ASSERT_EQ(log.Open(path.c_str()), 0);
    EXPECT_EQ(log.GetCount(), 0);
    EXPECT_EQ(log.GetRecord().lLongitude, 0);
    EXPECT_EQ(log.GetRecord().lTime, 0);
    EXPECT_EQ(log.Next(), 0);
    EXPECT_EQ(log.Seek(0), 0);
}

TEST(GpsLogFile, TheSideFileBesideTheLogIsKeptWhileItsEntriesCanBeReached) {
    std::u16string path = CePath("drive.gps");
    std::u16string side = CePath("drive.dr");
    auto bytes = MakeLog(5, 32, 3);
    // The third record points far outside the side file: a seek there is taken as failed
    // only when the position cannot be reached, so make the index negative.
    int32_t bad = -5;
    std::memcpy(bytes.data() + kGpsLogHeaderSize + 2 * 32 + 28, &bad, 4);
    WriteCeFile(path, bytes);
    WriteCeFile(side, std::vector<BYTE>(12, 0));
    CGpsLogFile log;
    ASSERT_EQ(log.Open(path.c_str()), 0);
    EXPECT_TRUE(log.HasSideFile());
    ASSERT_EQ(log.Next(), 1);
    EXPECT_TRUE(log.HasSideFile());
    ASSERT_EQ(log.Next(), 1);
    EXPECT_FALSE(log.HasSideFile());  // dropped without a report; the records still read
    EXPECT_EQ(log.GetRecord().lLongitude, 45720002);

    DeleteFileW(side.c_str());
    ASSERT_EQ(log.Open(path.c_str()), 0);
    EXPECT_FALSE(log.HasSideFile());
    EXPECT_EQ(log.GetCount(), 3);
}

}  // namespace
