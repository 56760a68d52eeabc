// The JSON engine on its own: syntax errors with their positions, the nesting limit,
// numbers, strings and the two written forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/json.h"

namespace vornik::json {
namespace {

struct SyntaxCase {
    std::string text;
    std::string error;  // display form
};

class JsonSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(JsonSyntax, FailsWithTextAndPosition) {
    auto v = parse(GetParam().text);
    ASSERT_FALSE(v.has_value()) << GetParam().text;
    EXPECT_EQ(v.error().display(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    EverySyntaxText, JsonSyntax,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   \n  ", "EOF while parsing a value at line 2 column 2"},
        SyntaxCase{"[1, 2", "EOF while parsing a list at line 1 column 5"},
        SyntaxCase{"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"nulx", "expected ident at line 1 column 4"},
        SyntaxCase{"trUe", "expected ident at line 1 column 3"},
        SyntaxCase{"[1, ?]", "expected value at line 1 column 5"},
        SyntaxCase{"\"a\\qb\"", "invalid escape at line 1 column 4"},
        // All four hex digits are taken before any is checked.
        SyntaxCase{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"\"\\uG234\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"[\"\\ud800\\u12x4\"]", "invalid escape at line 1 column 14"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"1ex", "invalid number at line 1 column 3"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"[-1.5e999]", "number out of range at line 1 column 9"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\ud8", "EOF while parsing a string at line 1 column 5"},
        SyntaxCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        SyntaxCase{"{1: 2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"[1, 2,]", "trailing comma at line 1 column 7"},
        SyntaxCase{"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"[1,\n  2,\n  x]", "expected value at line 3 column 3"}));

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonNesting, AcceptsLevel127AndRejectsLevel128) {
    EXPECT_TRUE(parse(nested_arrays(127)).has_value());
    auto deep = parse(nested_arrays(128));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().display(), "recursion limit exceeded at line 1 column 128");
    // Far deeper input fails the same way without exhausting the stack.
    auto very_deep = parse(std::string(100000, '{'));
    ASSERT_FALSE(very_deep.has_value());
    EXPECT_EQ(very_deep.error().message, "key must be a string");
    auto very_deep_arrays = parse(std::string(100000, '['));
    ASSERT_FALSE(very_deep_arrays.has_value());
    EXPECT_EQ(very_deep_arrays.error().message, "recursion limit exceeded");
}

TEST(JsonNumbers, KeepIntegersApartFromFloats) {
    auto v = parse("[0, 18446744073709551615, -9223372036854775808, 18446744073709551616, -0, 1.0, 1e2, -0.0, 1e-400]");
    ASSERT_TRUE(v.has_value());
    const auto& a = v->as_array();
    EXPECT_EQ(a[0].kind(), Value::Kind::uint);
    EXPECT_EQ(a[1].as_uint(), 18446744073709551615ull);
    EXPECT_EQ(a[2].as_sint(), INT64_MIN);
    EXPECT_EQ(a[3].kind(), Value::Kind::real);  // too large for an integer
    EXPECT_EQ(a[3].as_real(), 18446744073709551616.0);
    EXPECT_EQ(a[4].kind(), Value::Kind::real);  // "-0" has no integer form: it is -0.0
    EXPECT_TRUE(std::signbit(a[4].as_real()));
    EXPECT_EQ(a[5].kind(), Value::Kind::real);
    EXPECT_EQ(a[6].as_real(), 100.0);
    EXPECT_TRUE(std::signbit(a[7].as_real()));
    EXPECT_EQ(a[8].as_real(), 0.0);  // too small: zero, not an error
}

TEST(JsonNumbers, FloatsReadBackExactly) {
    for (double d : {0.1, 0.2, 1.0 / 3, 2.5e-308, 4.9e-324, 1.7976931348623157e308, 123456.789e3}) {
        auto v = parse(format_float(d));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->as_real(), d);
    }
}

TEST(JsonFloatForm, PlainBetweenExponentsMinus5And15ElseExponent) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},         {-0.0, "-0.0"},           {1.0, "1.0"},
        {2.0, "2.0"},         {0.5, "0.5"},             {0.1, "0.1"},
        {-12.25, "-12.25"},   {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
        {1.5e20, "1.5e+20"},  {1e-5, "0.00001"},        {1.25e-5, "0.0000125"},
        {1e-6, "1e-6"},       {-2.5e-7, "-2.5e-7"},     {123456789012345.6, "123456789012345.6"},
        {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(format_float(d), text) << d;
    EXPECT_EQ(format_float(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(format_float(std::nan("")), "null");
}

TEST(JsonStrings, EscapeOnlyWhatJsonRequires) {
    std::string out;
    const char raw[] = "q\"b\\ \b\t\n\f\r \x01\x1f / “é” \x7f";
    append_quoted(out, std::string(raw, sizeof raw - 1));
    EXPECT_EQ(out, "\"q\\\"b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f / “é” \x7f\"");
}

TEST(JsonStrings, EscapesReadBack) {
    auto v = parse(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->as_string(), "\"\\/\b\f\n\r\té\xF0\x9F\x98\x80");
}

TEST(JsonObjects, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    auto v = parse(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_compact(*v), R"({"a":3,"b":2})");
}

TEST(JsonWriters, CompactAndPrettyLayouts) {
    Value v;
    v.set("name", "x");
    v.set("list", Value(Array{1, 2.5, Value(Array{})}));
    v.set("empty", Value(Object{}));
    v.set("nested", Value(Object{{"k", nullptr}, {"t", true}}));
    EXPECT_EQ(to_compact(v), R"({"name":"x","list":[1,2.5,[]],"empty":{},"nested":{"k":null,"t":true}})");
    EXPECT_EQ(to_pretty(v),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    []\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"nested\": {\n"
              "    \"k\": null,\n"
              "    \"t\": true\n"
              "  }\n"
              "}");
}

TEST(JsonWriters, BothFormsReadBackToTheSameValue) {
    const char* text = R"({"a":[1,-2,3.5e-7,"é\n",true,false,null,{"b":[]}],"c":1e+300})";
    auto v = parse(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_compact(*v), text);
    auto again = parse(to_pretty(*v));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *v);
}

TEST(JsonErrors, DisplayWithoutPositionIsTheMessage) {
    EXPECT_EQ((Error{"missing field `x`", 0, 0}).display(), "missing field `x`");
    EXPECT_EQ((Error{"trailing comma", 3, 0}).display(), "trailing comma at line 3 column 0");
}

}  // namespace
}  // namespace vornik::json
