// The values reader of `ledrix fill`: what it accepts and what it refuses,
// with the place of the error.
#include <gtest/gtest.h>

#include <string>

#include "cli/FillJson.h"

using namespace ledrix_cli;

namespace {

// One refused input with the place and part of the text of its error. Line and column count from
// 1: in {"a": 1,} the brace after the comma is the ninth character, hence column 9.
struct Bad {
    const char* text;
    // The place isn't the start of the value in each case. For 01 it is the second digit, column
    // 8, while 1e999 is reported at its first digit, column 7, since the number as a whole is out
    // of range.
    std::size_t line, column;
    const char* what;   // part of the message
};

TEST(FillJson, RefusesWithPlace) {
    static const Bad cases[] = {
        {"", 1, 1, "value was expected"},
        {"{\"a\": 1,}", 1, 9, "key in double quotes"},                // trailing comma
        {"{\"a\": [1, 2,]}", 1, 13, "value was expected"},            // trailing comma in an array
        {"{'a': 1}", 1, 2, "key in double quotes"},                   // single quotes
        {"{\"a\": 01}", 1, 8, "leading zero"},
        {"{\"a\": +1}", 1, 7, "value was expected"},
        {"{\"a\": .5}", 1, 7, "value was expected"},
        {"{\"a\": 1.}", 1, 9, "after '.'"},
        {"{\"a\": 1e}", 1, 9, "exponent"},
        {"{\"a\": NaN}", 1, 7, "value was expected"},
        {"{\"a\": 1e999}", 1, 7, "out of range"},
        {"{\"a\": tru}", 1, 7, "unknown word"},
        {"{\"a\": \"x\ty\"}", 1, 9, "control character"},
        {"{\"a\": \"\\x\"}", 1, 9, "unknown escape"},
        {"{\"a\": \"\\u12\"}", 1, 10, "four hexadecimal"},
        {"{\"a\": \"\\ud800\"}", 1, 14, "without its low surrogate"},
        {"{\"a\": \"\\udc00\"}", 1, 14, "low surrogate escape without"},
        {"{\"a\": \"\xC3\x28\"}", 1, 8, "invalid UTF-8"},              // bad continuation byte
        {"{\"a\": \"\xE0\x80\xAF\"}", 1, 8, "invalid UTF-8"},          // overlong
        {"{\"a\": \"\xED\xA0\x80\"}", 1, 8, "invalid UTF-8"},          // encoded surrogate
        {"{\"a\": \"abc", 1, 11, "not closed"},
        {"{\"a\": 1, \"a\": 2}", 1, 10, "same key twice"},
        {"{\"a\": 1}\n x", 2, 2, "after the value"},
        {"{\"a\" 1}", 1, 6, "':' was expected"},
        {"{\"a\": 1 \"b\": 2}", 1, 9, "',' or '}'"},
        {"[[[1]]]", 1, 3, "nested too deeply"},                      // depth 2 allowed below
        {"{\"a\": {\"b\": [1]}}", 1, 13, "nested too deeply"},
        {"/* c */ {}", 1, 1, "value was expected"},
    };
    for (const Bad& c : cases) {
        // Fresh objects for each case, so that a place or message left by the previous case can't
        // pass for this one.
        json::Value v;
        json::Error e;
        // The last argument is the nesting limit. Arrays and objects count alike: [[[1]]] fails at
        // its third bracket, column 3.
        EXPECT_FALSE(json::Parse(c.text, v, e, 2)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
        // Only a part of the message is compared, so its other words may change freely.
        EXPECT_NE(e.what.find(c.what), std::string::npos) << c.text << ": " << e.what;
    }
}

TEST(FillJson, ReadsValues) {
    json::Value v;
    json::Error e;
    // One object mixes escapes with raw UTF-8, CR LF with LF, and has blanks before and after it.
    const char* text =
        " {\"Name\": \"Acme \\\"Ltd\\\" \\u00e9\\ud83d\\ude00 \xE6\x97\xA5\",\r\n"
        "  \"n\": -12, \"big\": 12345678901234567890, \"f\": 2.5e-3, \"z\": -0,\n"
        "  \"list\": [1, \"two\", null, 3.0], \"t\": true, \"none\": null} ";
    // A limit of 2 is just enough: the object is the first level and "list" the second.
    ASSERT_TRUE(json::Parse(text, v, e, 2)) << e.line << ":" << e.column << " " << e.what;
    ASSERT_EQ(v.kind, json::Value::Object);
    ASSERT_EQ(v.members.size(), 8u);
    EXPECT_EQ(v.members[0].first, u"Name");
    EXPECT_EQ(v.members[0].second.str, u"Acme \"Ltd\" \u00e9\U0001F600 \u65E5");
    const json::Value& n = v.members[1].second;
    EXPECT_TRUE(n.isInteger && n.fitsInt64);
    EXPECT_EQ(n.integer, -12);
    const json::Value& big = v.members[2].second;
    EXPECT_TRUE(big.isInteger);
    // 12345678901234567890 is above the largest signed 64-bit value, 9223372036854775807, so it
    // stays marked as an integer but must be read from num.
    EXPECT_FALSE(big.fitsInt64) << "kept as a float";
    EXPECT_DOUBLE_EQ(big.num, 12345678901234567890.0);
    EXPECT_FALSE(v.members[3].second.isInteger);
    EXPECT_DOUBLE_EQ(v.members[3].second.num, 0.0025);
    // The spelling decides: -0 has neither fraction nor exponent, so it is an integer.
    EXPECT_TRUE(v.members[4].second.isInteger);
    const json::Value& list = v.members[5].second;
    ASSERT_EQ(list.kind, json::Value::Array);
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[1].str, u"two");
    EXPECT_EQ(list.items[2].kind, json::Value::Null);
    EXPECT_FALSE(list.items[3].isInteger) << "3.0 has a fraction part";
    EXPECT_EQ(v.members[6].second.kind, json::Value::Bool);
    // Deep nesting is refused without recursing deeper than allowed.
    std::string deep(100000, '[');
    // 100000 open brackets against a limit of 16: the refusal has to come on the way down, as the
    // text has no closing bracket at all.
    EXPECT_FALSE(json::Parse(deep, v, e, 16));
    EXPECT_NE(e.what.find("nested"), std::string::npos);
}

}  // namespace
