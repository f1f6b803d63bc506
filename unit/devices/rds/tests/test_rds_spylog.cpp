#include <gtest/gtest.h>

#include <sstream>

#include "RdsSpyLog.h"
#include "ce/testing.h"

namespace {

using namespace unit::rds;

TEST(SpyLog, LinesBecomeGroupsWithLostBlocksMarked) {
    struct Case {
        const char* line;
        bool group;
        uint16_t a, d;
        bool d_received;
    };
    for (const auto& c : std::vector<Case>{
             {"83BE 0549 55A1 4D4F @2019/05/05 10:13:54.51", true, 0x83BE, 0x4D4F, true},
             {"83be 2555 6c69 616d", true, 0x83BE, 0x616D, true},
             {"83BE 0549 55A1 ----", true, 0x83BE, 0, false},
             {"83BE 0549 55A1", false, 0, 0, false},
             {"83BE 0549 55A1 4D4F 1234", false, 0, 0, false},
             {"83BE 0549 55A1 4D4G", false, 0, 0, false},
             {"83BE0549 55A1 4D4F", false, 0, 0, false},
         }) {
        auto g = parse_spy_line(c.line);
        ASSERT_EQ(g.has_value(), c.group) << c.line;
        if (!g) continue;
        EXPECT_EQ(g->blocks[0], c.a) << c.line;
        EXPECT_EQ(g->blocks[3], c.d) << c.line;
        EXPECT_EQ(g->received[3], c.d_received) << c.line;
    }
}

TEST(SpyLog, HeadersAndCommentsAreNotCountedAsDamage) {
    std::istringstream in(
        "<recorder=\"RDS Spy\" date=\"2019-05-05\">\n"
        "% a comment\n"
        "\n"
        "83BE 0549 55A1 4D4F\r\n"
        "garbage\n"
        "---- ---- ---- ----\n");
    SpyLog log = read_spy_log(in);
    ASSERT_EQ(log.groups.size(), 2u);
    EXPECT_EQ(log.skipped_lines, 1u);
    EXPECT_FALSE(log.groups[1].received[0]);
}

// A real broadcast, recorded in the Netherlands (RDS Spy log from the shared test data).
TEST(SpyLog, ReadsARecordedBroadcast) {
    auto dir = recorded_logs_dir(ce::testing::testdata_dir());
    if (dir.empty()) GTEST_SKIP() << "recorded RDS logs not found (set HEADUNIT_RDS_LOGS)";
    auto path = dir / "Netherlands" / "83BE - 2019-05-05 10-13-54.spy";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not present";
    auto log = read_spy_log(path);
    ASSERT_TRUE(log.has_value());
    ASSERT_GT(log->groups.size(), 100u);
    EXPECT_EQ(log->skipped_lines, 0u);
    size_t with_pi = 0;
    for (const auto& g : log->groups)
        if (g.received[0] && g.blocks[0] == 0x83BE) ++with_pi;
    EXPECT_GT(with_pi, log->groups.size() * 9 / 10);
}

}  // namespace
