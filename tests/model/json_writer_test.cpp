/*
 * Checks JsonWriter, which appends JSON to a string through begin, end, key and value calls, in
 * Pretty or Compact style. It escapes strings and writes doubles in shortest form, adding ".0" to
 * whole values. Non-finite doubles become null, and invalid UTF-8 is flagged through failure().
 * write_json_tree replays a parsed nlohmann tree in that tree's own iteration order.
 */
#include "model/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/json_reader.h"

namespace qel {
namespace {

// A small document exercising nesting, empty containers and every value kind.
void write_sample(JsonWriter& w) {
    // Each object member is a key() call followed by one value or one whole container.
    w.begin_object();
    w.key("name");
    w.string_value("lap");
    w.key("list");
    w.begin_array();
    w.int_value(-1);
    w.begin_object();
    w.key("x");
    w.f64_value(2.0);
    w.end_object();
    w.end_array();
    w.key("empty_object");
    w.begin_object();
    w.end_object();
    w.key("empty_array");
    w.begin_array();
    w.end_array();
    w.key("flags");
    w.begin_array();
    w.bool_value(true);
    w.null_value();
    w.uint_value(18446744073709551615u);
    w.end_array();
    w.end_object();
}

// Pretty indents two spaces per level and keeps empty containers on one line as {} and []; Compact
// drops every blank.
TEST(JsonWriterLayout, PrettyAndCompact) {
    struct Case {
        JsonStyle style;
        const char* text;
    } cases[] = {
        {JsonStyle::Pretty,
         "{\n"
         "  \"name\": \"lap\",\n"
         "  \"list\": [\n"
         "    -1,\n"
         "    {\n"
         "      \"x\": 2.0\n"
         "    }\n"
         "  ],\n"
         "  \"empty_object\": {},\n"
         "  \"empty_array\": [],\n"
         "  \"flags\": [\n"
         "    true,\n"
         "    null,\n"
         "    18446744073709551615\n"
         "  ]\n"
         "}"},
        {JsonStyle::Compact,
         "{\"name\":\"lap\",\"list\":[-1,{\"x\":2.0}],\"empty_object\":{},\"empty_array\":[],"
         "\"flags\":[true,null,18446744073709551615]}"},
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter w(out, c.style);
        write_sample(w);
        EXPECT_EQ(out, c.text);
        EXPECT_FALSE(w.failure());
    }
}

TEST(JsonWriterLayout, TopLevelScalarsAndEmptyContainers) {
    std::string out;
    // A temporary writer is enough for one scalar, since the text lands in out.
    JsonWriter(out).f64_value(0.5);
    EXPECT_EQ(out, "0.5");
    out.clear();
    JsonWriter w(out);
    w.begin_array();
    w.end_array();
    EXPECT_EQ(out, "[]");
}

TEST(JsonWriterStrings, Escapes) {
    struct Case {
        // Held as std::string so inputs with a zero byte keep their full length.
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote \" backslash \\ slash /", "\"quote \\\" backslash \\\\ slash /\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"zażółć — 東京 🏁", "\"zażółć — 東京 🏁\""},
    };
    // Only the quote, the backslash and bytes below 0x20 are escaped; '/', 0x7f and non-ASCII
    // UTF-8 pass through unchanged.
    for (const auto& c : cases) {
        std::string out;
        JsonWriter w(out, JsonStyle::Compact);
        w.string_value(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_FALSE(w.failure());
    }
}

// The bad byte is replaced in the output and failure() is set, yet the result still parses under
// the record rules.
TEST(JsonWriterStrings, InvalidUtf8MarksFailureButStaysReadable) {
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    w.string_value(
        "a\xff"
        "b");
    ASSERT_TRUE(w.failure());
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_TRUE(parse_json(out).ok());
}

// Whole values up to 1e15 are written in full with ".0", while 1e16 switches to an exponent. On
// the small side, 0.00001 stays plain and 1e-7 takes an exponent.
TEST(JsonWriterNumbers, ShortestWithPointZero) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {5000.0, "5000.0"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1e21, "1e21"},
        {1.5e300, "1.5e300"},
        {0.00001, "0.00001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::nan(""), "null"},
        {INFINITY, "null"},
        {-INFINITY, "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter(out).f64_value(c.value);
        EXPECT_EQ(out, c.text) << c.text;
        // Finite values must read back to the same bits; memcmp, unlike ==, tells -0.0 from 0.0.
        if (std::isfinite(c.value)) {
            double back = std::strtod(out.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
        }
    }
}

// Both extremes are written digit for digit, with no rounding through double.
TEST(JsonWriterNumbers, Integers) {
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    w.begin_array();
    w.int_value(std::numeric_limits<std::int64_t>::min());
    w.int_value(0);
    w.uint_value(std::numeric_limits<std::uint64_t>::max());
    w.end_array();
    EXPECT_EQ(out, "[-9223372036854775808,0,18446744073709551615]");
}

// nlohmann::json keeps object keys sorted and ordered_json keeps them as read, and the writer
// follows each tree's order. 2.50 comes back as 2.5 because the tree holds a double.
TEST(JsonWriterTree, WritesValuesAgainInTheirOwnOrder) {
    auto sorted = nlohmann::json::parse(R"({"b": [1, 2.50, "x"], "a": {"z": null, "y": true}})");
    auto ordered =
        nlohmann::ordered_json::parse(R"({"b": [1, 2.50, "x"], "a": {"z": null, "y": true}})");
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    write_json_tree(w, sorted);
    EXPECT_EQ(out, R"({"a":{"y":true,"z":null},"b":[1,2.5,"x"]})");
    out.clear();
    JsonWriter w2(out, JsonStyle::Compact);
    write_json_tree(w2, ordered);
    EXPECT_EQ(out, R"({"b":[1,2.5,"x"],"a":{"z":null,"y":true}})");
}

}  // namespace
}  // namespace qel
