// The JSON lines of the message log: every field a test reads back, and strings that stay
// valid JSON whatever bytes a peer sent.
#include <gtest/gtest.h>

#include "JsonText.h"
#include "MessageLog.h"
#include "standin_process.h"
#include "system/UnitProtocol.h"

using namespace standin;

namespace {

TEST(MessageLog, ALineNamesTheMessageAndCarriesItsParameters) {
    EXPECT_EQ(message_line(1500, "in", UM_APP_ACTIVE_REPORT, 0, 1),
              "{\"t\":1500,\"dir\":\"in\",\"msg\":\"UM_APP_ACTIVE_REPORT\",\"num\":1434,"
              "\"wParam\":0,\"lParam\":1}");
    EXPECT_EQ(message_line(0, "out", UM_SWC_HW_KEY, UINT64_MAX, -2, "{\"a\":1}"),
              "{\"t\":0,\"dir\":\"out\",\"msg\":\"UM_SWC_HW_KEY\",\"num\":1639,"
              "\"wParam\":18446744073709551615,\"lParam\":-2,\"payload\":{\"a\":1}}");
}

struct Escape {
    std::string in;
    std::string out;
};

class JsonStrings : public ::testing::TestWithParam<Escape> {};

TEST_P(JsonStrings, StayValid) {
    EXPECT_EQ(json_string(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, JsonStrings,
    ::testing::Values(Escape{"plain", "\"plain\""}, Escape{"a\"b\\c", "\"a\\\"b\\\\c\""},
                      Escape{"\n\r\t\x01\x7f", "\"\\n\\r\\t\\u0001\\u007f\""},
                      Escape{"\xd0\xa0\xd0\xb0", "\"\xd0\xa0\xd0\xb0\""},
                      Escape{"\xff", "\"\xef\xbf\xbd\""},
                      Escape{"\xe0\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
                      Escape{"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
                      Escape{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
                      Escape{"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""}));

TEST(MessageLog, LinesAreWrittenWholeAndInOrder) {
    auto path = test::scratch("log.jsonl");
    {
        MessageLog log;
        ASSERT_TRUE(log.open(path));
        log.message("in", UM_SLEEP, 1, 0);
        log.message("in", UM_SLEEP, 0, 0);
        // Readable while the log is still open.
        EXPECT_EQ(test::read_lines(path).size(), 2u);
    }
    auto lines = test::read_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(test::json_field(lines[0], "wParam"), "1");
    EXPECT_EQ(test::json_field(lines[1], "wParam"), "0");
    EXPECT_EQ(test::json_field(lines[1], "msg"), "UM_SLEEP");
}

TEST(MessageLog, AnUnwritableLogFailsToOpen) {
    MessageLog log;
    EXPECT_FALSE(log.open("/nonexistent-folder/log.jsonl"));
    log.message("in", UM_SLEEP, 1, 0);  // harmless
}

}  // namespace
