// The binary log reader on logs made here: header checks, record counts, sizes and versions,
// moving through the records, and the side file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GpsLog.h"
#include "LogFixtures.h"
#include "ce/error.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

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
