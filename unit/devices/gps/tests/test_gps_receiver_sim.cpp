// The simulated GPS receiver's pace by a log's fix times, on the manual clock: a fix goes
// out when the time since the fix before has passed, the lines of one fix together.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "GpsReceiverSim.h"
#include "ce/clock.h"
#include "ce/testing.h"

namespace {

using unit::sim::nmea_fix_time_ms;

TEST(NmeaFixTime, ReadsTheTimeOfTheSentencesThatCarryOne) {
    struct Case {
        const char* sentence;
        std::optional<uint32_t> ms;
    } cases[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", 45319000},
        {"$GNGGA,123519.25,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 45319250},
        {"$GPGLL,4916.45,N,12311.12,W,225444.5,A*31", 82484500},
        {"$GPZDA,000000.00,01,01,2024,00,00*64", 0},
        {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39", std::nullopt},
        {"$GPRMC,,V,,,,,,,,,,N*53", std::nullopt},
        {"$GPRMC,12a519,A*00", std::nullopt},
        {"$GPRMC,250000,A*00", std::nullopt},
        {"$GPRMC,123519x5,A*00", std::nullopt},
        {"$GPGLL,4916.45,N*00", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nmea_fix_time_ms(c.sentence), c.ms) << c.sentence;
}

class FixTimes : public ::testing::Test {
protected:
    void SetUp() override { ce::clock::use_manual(); }
    void TearDown() override {
        sim_.reset();
        ce::clock::use_real();
    }
    void Start(std::vector<std::string> lines, bool loop = false) {
        unit::sim::GpsReceiverConfig cfg;
        cfg.lines = std::move(lines);
        cfg.fix_times = true;
        cfg.rate = 1000000;  // bytes a second: the line takes no time worth counting
        cfg.loop = loop;
        sim_ = unit::sim::GpsReceiverSim::start(u"COM1:", std::move(cfg));
        ASSERT_NE(sim_, nullptr);
    }
    // The receiver has sent `lines` lines and waits on the clock for the next fix.
    bool Waiting(uint64_t lines) {
        return ce::testing::wait_until(
            [&] { return sim_->lines_sent() == lines && ce::clock::sleepers() > 0; });
    }
    std::unique_ptr<unit::sim::GpsReceiverSim> sim_;
};

TEST_F(FixTimes, EachFixWaitsForItsTimeAndTheLinesOfAFixGoTogether) {
    Start({"$GPRMC,120000.00,A*00", "$GPGSA,A,3*00", "$GPGGA,120000.00*00", "$GPRMC,120001.00,A*00",
           "$GPGSA,A,3*00", "$GPRMC,120003.50,A*00"});
    ASSERT_TRUE(Waiting(3)) << "the first fix at once, its three lines together";
    ASSERT_TRUE(ce::clock::advance_settled(999));
    EXPECT_EQ(sim_->lines_sent(), 3u);
    ASSERT_TRUE(ce::clock::advance_settled(1));
    ASSERT_TRUE(Waiting(5)) << "one second later the second fix";
    ASSERT_TRUE(ce::clock::advance_settled(2499));
    EXPECT_EQ(sim_->lines_sent(), 5u);
    ce::clock::advance(1);  // the last line: nothing is waited for after it
    EXPECT_TRUE(ce::testing::wait_until([&] { return sim_->lines_sent() == 6; }));
}

TEST_F(FixTimes, AGapTheLogDoesNotGiveCountsAsOneSecond) {
    // Round again after the last fix (a step back), and a break of a minute.
    Start({"$GPRMC,235959.00,A*00", "$GPRMC,000000.00,A*00", "$GPRMC,000100.00,A*00"}, true);
    ASSERT_TRUE(Waiting(1));
    ASSERT_TRUE(ce::clock::advance_settled(1000));
    ASSERT_TRUE(Waiting(2)) << "past midnight: one second";
    ASSERT_TRUE(ce::clock::advance_settled(1000));
    ASSERT_TRUE(Waiting(3)) << "a minute's break: one second";
    ASSERT_TRUE(ce::clock::advance_settled(999));
    EXPECT_EQ(sim_->lines_sent(), 3u);
    ASSERT_TRUE(ce::clock::advance_settled(1));
    EXPECT_TRUE(Waiting(4)) << "the log from its start again: one second";
}

TEST_F(FixTimes, AFastRateSendsWithoutWaiting) {
    Start({"$GPRMC,120000.00,A*00", "$GPRMC,120001.00,A*00", "$GPRMC,120002.00,A*00"});
    sim_->set_rate(unit::sim::GpsReceiverConfig::kFast);
    EXPECT_TRUE(ce::testing::wait_until([&] { return sim_->finished(); }));
    EXPECT_EQ(sim_->lines_sent(), 3u);
}

}  // namespace
