// The JSON-line builder: fields in the order added, strings quoted by the one rule, numbers
// in full at both ends of their range, objects and arrays nested.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ce/json.h"

namespace {

// The whole text is compared, so a changed order, a stray space or a quoted number fails the case.
// The two limits would be rounded by a detour through a double, and 4294967295 would come out as
// -1 if taken as a signed 32-bit number. add_raw puts its text in without quotes, which is how
// null and {} get there, and the lone byte \xff comes out as U+FFFD.
TEST(JsonLine, FieldsKeepTheirOrderAndTheirTypes) {
    const struct {
        // Filled while the table is initialised, so every builder chain has run before the first
        // comparison.
        std::string built;
        const char* expected;
    } cases[] = {
        {ce::JsonObject().str(), "{}"},
        {ce::JsonArray().str(), "[]"},
        {ce::JsonObject().add("b", 1).add("a", "x").str(), R"({"b":1,"a":"x"})"},
        {ce::JsonObject()
             .add("min", std::numeric_limits<int64_t>::min())
             .add("max", std::numeric_limits<uint64_t>::max())
             .add("neg", -2)
             .add("dword", 4294967295u)
             .str(),
         R"({"min":-9223372036854775808,"max":18446744073709551615,"neg":-2,"dword":4294967295})"},
        {ce::JsonObject().add("on", true).add("off", false).add_raw("none", "null").str(),
         R"({"on":true,"off":false,"none":null})"},
        {ce::JsonObject().add("k\"ey", "a\\b\n").str(), R"({"k\"ey":"a\\b\n"})"},
        {ce::JsonObject().add("bad", "\xff").str(), "{\"bad\":\"\xef\xbf\xbd\"}"},
        {ce::JsonObject()
             .add("list", ce::JsonArray().add(1).add("two").add(ce::JsonObject().add("n", 3u)))
             .add("in", ce::JsonObject().add("e", ce::JsonArray()))
             .str(),
         R"({"list":[1,"two",{"n":3}],"in":{"e":[]}})"},
        {ce::JsonArray().add(ce::JsonArray().add(1)).add_raw("{}").add("").str(), R"([[1],{},""])"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

}  // namespace
