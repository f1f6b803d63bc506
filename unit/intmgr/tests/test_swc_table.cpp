// The steering-wheel-key table file of the interface manager stand-in, and its answers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "SwcTable.h"

namespace {

const char* const kGood =
    "# two channels\n"
    "channel 0 port 3c 10:00 11:01 12:02 13:03 14:04 15:05 16:06 17:07 18:08 19:09 1a:0a 1b:0b\n"
    "\n"
    "channel 1 port 07 40:00 41:01 42:02 43:03 44:04 45:05 46:06 47:07 48:08 49:09 4a:0a FF:c8  \n";

TEST(SwcTable, AnswersEachCommandFromItsChannel) {
    int bad = 0;
    auto t = intmgr::parse_swc_table(kGood, &bad);
    ASSERT_TRUE(t) << bad;
    EXPECT_EQ(t->answer(0), (std::vector<uint8_t>{0, 0, 0x80, 0, 0x3c}));
    EXPECT_EQ(t->answer(1), (std::vector<uint8_t>{0, 0, 0x81, 0, 0x07}));
    auto table1 = t->answer(3).value_or(std::vector<uint8_t>{});
    ASSERT_EQ(table1.size(), 28u);
    EXPECT_EQ(table1[2], 0x83);
    EXPECT_EQ(table1[26], 0xFF);
    EXPECT_EQ(table1[27], 0xc8);
    EXPECT_FALSE(t->answer(4));

    auto only0 = intmgr::parse_swc_table("channel 0 port 00 " + std::string(12 * 6, ' '), &bad);
    EXPECT_FALSE(only0) << "twelve pairs are needed";
}

TEST(SwcTable, KnobsShapeTheAnswersOfTheirCommand) {
    int bad = 0;
    auto t = intmgr::parse_swc_table(std::string(kGood) +
                                         "knob 0 kind 1\nknob 1 command 0x82\nknob 1 command 131\n"
                                         "knob 2 bytes 3\nknob 3 bytes 300\nknob 3 late 400\n"
                                         "knob 1 silent\nknob 0 unasked\n",
                                     &bad);
    EXPECT_FALSE(t) << "command 0x82 is no decimal number";
    EXPECT_EQ(bad, 6);
    t = intmgr::parse_swc_table(std::string(kGood) +
                                    "knob 0 kind 1\nknob 1 command 131\nknob 2 bytes 3\n"
                                    "knob 3 bytes 300\nknob 3 late 400\nknob 1 silent\n"
                                    "knob 0 unasked\nknob 2 bytes 0\n",
                                &bad);
    ASSERT_TRUE(t) << bad;
    EXPECT_EQ(t->answer(0), (std::vector<uint8_t>{1, 0, 0x80, 0, 0x3c}));
    EXPECT_EQ(t->answer(1), (std::vector<uint8_t>{0, 0, 131, 0, 0x07}));
    EXPECT_EQ(t->answer(2), std::vector<uint8_t>{}) << "the later knob wins: an empty record";
    auto padded = t->answer(3).value_or(std::vector<uint8_t>{});
    ASSERT_EQ(padded.size(), 300u);
    EXPECT_EQ(padded[28], 0xEE);
    EXPECT_EQ(t->knobs[3].late_ms, 400u);
    EXPECT_TRUE(t->knobs[1].silent);
    EXPECT_TRUE(t->knobs[0].unasked);
    for (const char* bad_knob :
         {"knob 4 silent", "knob 0 late", "knob 0 loud", "knob 0 bytes 5000", "knob 0 silent now"})
        EXPECT_FALSE(intmgr::parse_swc_table(bad_knob, nullptr)) << bad_knob;
}

TEST(SwcTable, ABadLineGivesItsNumber) {
    const std::string pairs =
        " 10:00 11:01 12:02 13:03 14:04 15:05 16:06 17:07 18:08 19:09 1a:0a 1b:0b";
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"channel 2 port 00" + pairs, 1},
        {"# ok\nchannel 0 port 100" + pairs, 2},
        {"channel 0 port 00" + pairs + " 1c:0c", 1},
        {"channel 0 port 00 10:00", 1},
        {"channel 0 port 00" + pairs + "\nchannel 1 prt 00" + pairs, 2},
        {"channel 0 port 00 10-00" + pairs.substr(6), 1},
        {"chan 0", 1},
    };
    for (const Case& c : cases) {
        int bad = 0;
        EXPECT_FALSE(intmgr::parse_swc_table(c.text, &bad)) << c.text;
        EXPECT_EQ(bad, c.line) << c.text;
    }
    auto silent = intmgr::parse_swc_table("channel 0 port 00" + pairs, nullptr);
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->answer(1)) << "channel 1 stays silent";
}

// The table the launcher gives the unit's manager: both channels, an answer to each command.
TEST(SwcTable, TheUnitsDefaultTableAnswersEveryCommand) {
    std::ifstream in(INTMGR_DEFAULT_SWC);
    ASSERT_TRUE(in) << INTMGR_DEFAULT_SWC;
    int bad = 0;
    auto table = intmgr::parse_swc_table(std::string(std::istreambuf_iterator<char>(in), {}), &bad);
    ASSERT_TRUE(table) << "line " << bad;
    EXPECT_TRUE(table->channel[0] && table->channel[1]);
    for (unsigned command = 0; command < 4; ++command) {
        auto answer = table->answer(command);
        ASSERT_TRUE(answer) << command;
        EXPECT_FALSE(answer->empty()) << command;
    }
}

}  // namespace
