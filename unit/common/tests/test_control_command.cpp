// The control language of the stand-ins: what a line means, and which lines are refused
// with a reason rather than half-understood.
#include <gtest/gtest.h>

#include "ControlCommand.h"
#include "MessageNames.h"
#include "ce/message.h"
#include "system/UnitProtocol.h"

using namespace standin;

namespace {

struct Accepted {
    const char* line;
    Verb verb;
    const char* target;
    const char* message;
    uint64_t wparam;
    int64_t lparam;
    bool long_press;
};

class AcceptedLines : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLines, MeanWhatTheySay) {
    const auto& c = GetParam();
    std::string why;
    auto cmd = parse_command(c.line, &why);
    ASSERT_TRUE(cmd) << c.line << ": " << why;
    EXPECT_EQ(cmd->verb, c.verb);
    EXPECT_EQ(cmd->target, c.target);
    EXPECT_EQ(cmd->message, c.message);
    EXPECT_EQ(cmd->wparam, c.wparam);
    EXPECT_EQ(cmd->lparam, c.lparam);
    EXPECT_EQ(cmd->long_press, c.long_press);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AcceptedLines,
    ::testing::Values(
        Accepted{"send ZAL_RADIO UM_SLEEP 1 0", Verb::Send, "ZAL_RADIO", "UM_SLEEP", 1, 0, false},
        Accepted{"post ZAL_INTMGR ZAL_SYSTEM_PROC 7 1", Verb::Post, "ZAL_INTMGR", "ZAL_SYSTEM_PROC",
                 7, 1, false},
        Accepted{"  post\tZAL_RADIO 0x5C7\r", Verb::Post, "ZAL_RADIO", "0x5C7", 0, 0, false},
        Accepted{"send X 1465 0xFFFFFFFFFFFFFFFF -5", Verb::Send, "X", "1465", UINT64_MAX, -5,
                 false},
        Accepted{"show radio", Verb::Show, "radio", "", 0, 0, false},
        Accepted{"hide", Verb::Hide, "", "", 0, 0, false},
        Accepted{"show", Verb::Show, "", "", 0, 0, false},
        Accepted{"hang", Verb::Hang, "", "", 0, 0, false},
        Accepted{"step", Verb::Step, "", "", 0, 0, false},
        Accepted{"key seek-up", Verb::Key, "seek-up", "", 0, 0, false},
        Accepted{"key preset3 long", Verb::Key, "preset3", "", 0, 0, true},
        Accepted{"lang 1049", Verb::Lang, "", "", 1049, 0, false},
        Accepted{"pip 3", Verb::Pip, "", "", 3, 0, false},
        Accepted{"delay 5000", Verb::Delay, "", "", 5000, 0, false},
        Accepted{"clock advance 3000", Verb::ClockAdvance, "", "", 3000, 0, false},
        Accepted{"clock manual", Verb::ClockManual, "", "", 0, 0, false},
        Accepted{"storage 2 1", Verb::Storage, "", "", 2, 1, false},
        Accepted{"storage 0x7 0", Verb::Storage, "", "", 7, 0, false},
        Accepted{"setup-video 1", Verb::SetupVideo, "", "", 1, 0, false},
        Accepted{"list", Verb::List, "", "", 0, 0, false},
        Accepted{"bt-addr 001122AABBCC", Verb::BtAddr, "001122AABBCC", "", 0, 0, false},
        Accepted{"play /x/Front_Center.wav", Verb::Play, "/x/Front_Center.wav", "", 0, 0, false},
        Accepted{"ignore-close 1", Verb::IgnoreClose, "", "", 1, 0, false},
        Accepted{"quit", Verb::Quit, "", "", 0, 0, false}));

struct Refused {
    const char* line;
    const char* reason_part;
};

class RefusedLines : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLines, SayWhy) {
    std::string why;
    EXPECT_FALSE(parse_command(GetParam().line, &why)) << GetParam().line;
    EXPECT_NE(why.find(GetParam().reason_part), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedLines,
    ::testing::Values(
        Refused{"", "empty"}, Refused{"# a comment", "empty"},
        Refused{"launch radio", "unknown command"},
        Refused{"send ZAL_RADIO", "number of arguments"},
        Refused{"send ZAL_RADIO UM_SLEEP 1 0 9", "number of arguments"},
        Refused{"send ZAL_RADIO UM_SLEEP one", "bad wParam"},
        Refused{"send ZAL_RADIO UM_SLEEP 1 99999999999999999999", "bad lParam"},
        Refused{"show tetris", "unknown application"}, Refused{"key warp", "unknown key"},
        Refused{"key seek-up forever", "short or long"}, Refused{"sleep 2", "bad value"},
        Refused{"pip 4", "bad value"}, Refused{"lang -1", "bad value"},
        Refused{"lang 0x100000000", "bad value"}, Refused{"clock advance -1", "clock advance"},
        Refused{"clock stop", "clock takes"}, Refused{"storage 2", "number of arguments"},
        Refused{"storage 65536 1", "bad storage id"},
        Refused{"storage 2 2", "there (1) or not (0)"}, Refused{"repeat 1", "number of arguments"},
        Refused{"play", "number of arguments"}, Refused{"vuzivad 2", "bad value"}));

TEST(ControlCommand, AnOverlongLineIsRefusedWhole) {
    std::string line = "send ZAL_RADIO UM_SLEEP 1 " + std::string(kMaxCommandLine, '0');
    std::string why;
    EXPECT_FALSE(parse_command(line, &why));
    EXPECT_EQ(why, "line too long");
}

TEST(ControlCommand, IntegersKeepTheirLimits) {
    EXPECT_EQ(parse_integer("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parse_integer("-9223372036854775808"), INT64_MIN);
    EXPECT_FALSE(parse_integer("9223372036854775808"));
    EXPECT_FALSE(parse_integer("-9223372036854775809"));
    EXPECT_EQ(parse_integer("0x10"), 16);
    EXPECT_FALSE(parse_integer("0x"));
    EXPECT_FALSE(parse_integer("0x1FFFFFFFFFFFFFFFF"));
    EXPECT_FALSE(parse_integer("-0x1"));
    EXPECT_FALSE(parse_integer("12a"));
    EXPECT_FALSE(parse_integer("-"));
}

TEST(MessageNames, UnitMessagesAndRegisteredNamesReadBackByName) {
    EXPECT_EQ(message_name(UM_SLEEP), "UM_SLEEP");
    EXPECT_EQ(message_name(WM_COPYDATA), "WM_COPYDATA");
    EXPECT_EQ(message_name(WM_USER + 7), "WM_USER+7");
    EXPECT_EQ(resolve_message("UM_A2M_PIP_CHANGE_REQ"), UM_A2M_PIP_CHANGE_REQ);
    EXPECT_EQ(resolve_message("0x5B9"), UM_SLEEP);
    EXPECT_FALSE(resolve_message("bad name!"));
    EXPECT_FALSE(resolve_message("0x1FFFFFFFF"));

    auto proc = resolve_message("ZAL_SYSTEM_PROC");
    ASSERT_TRUE(proc);
    EXPECT_GE(*proc, 0xC000u);
    EXPECT_EQ(message_name(*proc), "ZAL_SYSTEM_PROC");
    EXPECT_EQ(resolve_message("ZAL_SYSTEM_PROC"), proc);
}

}  // namespace
