/*
 * Checks the JSON reader from two sides: parse_json turns text into a document, and read_record
 * maps a parsed root onto a struct through a table of json_field entries. The default record rules
 * refuse repeated keys, numbers beyond double range and anything after the value, and report
 * errors by line and column. Under JsonRules::Map a later key replaces an earlier one, and numbers
 * that read as infinity, or as zero from nonzero digits, keep their source text in a
 * JsonNumberTexts tree. The last tests write a record with write_record and read it back.
 */
#include "model/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace qel {
namespace {

// The kept number texts of a node by the JSON pointer of their place below
// it ("" for the node itself; keys with "~" as "~0" and "/" as "~1").
using TextsByPlace = std::map<std::string, std::string>;

// Walks the texts tree depth first: it adds the node's own text under its place, then recurses
// into object members and array elements with one pointer step each. For example, key "a/b", then
// key "~", then index 1 gives "/a~1b/~0/1".
void collect_texts(const JsonNumberTexts& node, const std::string& place, TextsByPlace& out) {
    // An empty text means no number was kept at this node, so only nodes that hold a text enter
    // the map.
    if (!node.text().empty()) out.emplace(place, node.text());
    for (const auto& [key, child] : node.members()) {
        std::string step = "/";
        // Each character is escaped on its own, so the "~" produced by "~1" is never escaped a
        // second time.
        for (const char c : key) step += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        collect_texts(child, place + step, out);
    }
    for (const auto& [index, child] : node.elements())
        collect_texts(child, place + "/" + std::to_string(index), out);
}

// Starts at the empty place, so a text kept at the root itself is keyed "".
TextsByPlace texts_by_place(const JsonNumberTexts& node) {
    TextsByPlace out;
    collect_texts(node, "", out);
    return out;
}

// Gives depth opening brackets and as many closing ones, e.g. depth 2 gives "[[]]", so the nesting
// cap is tested without a long literal.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The zero-byte texts are built with an explicit length, since a plain literal would stop at the
// zero byte and the bytes after it would never reach the parser.
TEST(JsonParse, AcceptsAndRejectsTexts) {
    struct Case {
        std::string name;
        std::string text;
        const char* error;  // null: accepted; else a part of the message
    } cases[] = {
        {"Blanks", " \t\r\n{\"a\": [1, 2.5, \"x\", true, null]}\n ", nullptr},
        {"Scalar", "42", nullptr},
        {"Empty", "", "unexpected end of input"},
        {"OnlyBlanks", "  \n", "unexpected end of input"},
        {"TrailingGarbage", "{} x", "expected end of input"},
        {"SecondValue", "1 2", "expected end of input"},
        {"ByteOrderMark", "\xEF\xBB\xBF{}", "byte-order mark"},
        {"DuplicateKey", R"({"a": 1, "b": 2, "a": 1})", "duplicate field `a`"},
        {"NestedDuplicateKey", R"({"a": {"k": [], "k": []}})", "duplicate field `k`"},
        {"SameKeyInSiblings", R"([{"a": 1}, {"a": 2}])", nullptr},
        {"DepthAtCap", nested_arrays(k_json_max_depth), nullptr},
        {"DepthOverCap", nested_arrays(k_json_max_depth + 1), "nesting deeper than 128"},
        {"NumberOverflow", "[1e400]", "overflow"},
        {"NaNLiteral", "NaN", "invalid literal"},
        {"Comment", "{} // note", "expected end of input"},
        {"InvalidUtf8InString", "\"a\xff\"", "invalid string"},
        {"TrailingComma", "[1,]", "unexpected ']'"},
        // nlohmann's lexer takes a zero byte for the end of the text.
        {"ZeroByteThenGarbage", std::string("{}\0garbage{{{", 13), "trailing characters"},
        {"ZeroByteAfterNumber", std::string("12\0", 3), "trailing characters"},
        {"BlanksThenZeroByte", std::string("[1] \n\0", 6), "trailing characters"},
    };
    // Only a part of the message is matched, so the wording around it may change without breaking
    // a case.
    for (const auto& c : cases) {
        auto doc = parse_json(c.text);
        if (!c.error) {
            EXPECT_TRUE(doc.ok()) << c.name << ": " << doc.error().display();
        } else {
            ASSERT_FALSE(doc.ok()) << c.name;
            EXPECT_NE(doc.error().message.find(c.error), std::string::npos)
                << c.name << ": " << doc.error().message;
        }
    }
}

// The repeat of k57 comes after 100 distinct keys, far from its first use, and the whole message
// must name exactly that key.
TEST(JsonParse, DuplicateKeyInLargeObject) {
    std::string text = "{";
    for (int i = 0; i < 100; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    // Every earlier member ends with a comma, so this last member closes the object without one.
    text += "\"k57\": 0}";
    auto doc = parse_json(text);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().message, "duplicate field `k57`");
}

// Members come back in text order (z, a, m), not sorted, and the largest unsigned 64-bit value
// reads back exactly next to a negative integer.
TEST(JsonParse, KeepsMemberOrderAndValues) {
    auto doc = parse_json(R"({"z": 1, "a": [-2, 18446744073709551615], "m": "t"})");
    ASSERT_TRUE(doc.ok());
    std::string keys;
    for (auto child : doc->root().children()) keys += std::string(child.key) + ",";
    EXPECT_EQ(keys, "z,a,m,");
    EXPECT_EQ(doc->value()["a"][0].get<std::int64_t>(), -2);
    EXPECT_EQ(doc->value()["a"][1].get<std::uint64_t>(), 18446744073709551615u);
}

// Lines and columns count from 1. In Syntax, column 10 is the last letter of tru; in Duplicate,
// column 5 is the closing quote of the second "a"; in ZeroByte, the zero byte follows two spaces,
// so it is column 3.
TEST(JsonParse, ErrorPositions) {
    struct Case {
        const char* name;
        std::string_view text;
        std::uint64_t line, column;
    } cases[] = {
        {"Syntax", "{\n  \"a\": tru\n}", 2, 10},
        {"Duplicate", "{\n  \"a\": 1,\n  \"a\": 2\n}", 3, 5},
        {"Trailing", "[1]\nx", 2, 1},
        {"ZeroByte", std::string_view("{}\n  \0", 6), 2, 3},
    };
    for (const auto& c : cases) {
        auto doc = parse_json(c.text);
        ASSERT_FALSE(doc.ok()) << c.name;
        EXPECT_EQ(doc.error().line, c.line) << c.name << ": " << doc.error().display();
        EXPECT_EQ(doc.error().column, c.column) << c.name << ": " << doc.error().display();
    }
}

// big holds k0 to k39, then a second k7 and "last", so under map rules the tree has 41 members and
// k7 holds the later object.
TEST(JsonParse, MapRulesTakeTheLaterKey) {
    std::string big = "{";
    for (int i = 0; i < 40; ++i)
        big += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    big += "\"k7\": {\"x\": [1]}, \"last\": [true]}";
    struct Case {
        const char* name;
        std::string text;
        std::string compact;  // the tree, members in their order
    } cases[] = {
        {"LaterKeyCounts", R"({"a": 1, "b": [2, {"c": 3}], "a": ["x"]})",
         R"({"b":[2,{"c":3}],"a":["x"]})"},
        {"ThreeTimes", R"({"a": {"n": [1, 2]}, "a": 2, "z": {}, "a": [3]})", R"({"z":{},"a":[3]})"},
        {"Nested", R"([{"r": " ", "r": "1-a", "p": 1}])", R"([{"r":"1-a","p":1}])"},
        {"ManyMembers", big, ""},
    };
    for (const auto& c : cases) {
        // Every case must parse under map rules, and the same text must fail under the default
        // rules because of its repeated key.
        auto doc = parse_json(c.text, JsonRules::Map);
        ASSERT_TRUE(doc.ok()) << c.name << ": " << doc.error().display();
        // ManyMembers has no compact text, so its tree is checked after the loop instead.
        if (!c.compact.empty()) {
            // A replaced key also takes the later position: in LaterKeyCounts, "a" moves behind
            // "b".
            EXPECT_EQ(doc->value().dump(), c.compact) << c.name;
        }
        EXPECT_FALSE(parse_json(c.text).ok()) << c.name;  // records refuse it
        // The places of the values follow the tree: the last child of the
        // root ends at the last closing bracket of its text.
        std::optional<JsonNode> last;
        // children() yields members in order, so keeping the last one gives the member whose value
        // ends the text.
        for (auto child : doc->root().children()) last = child.node;
        ASSERT_TRUE(last.has_value());
        if (doc->value().is_object()) {
            // rfind gives a 0-based index and columns are 1-based, so adding 1 names the last ']'
            // itself. Array roots such as Nested are skipped.
            EXPECT_EQ(last->error("x").column, c.text.rfind(']') + 1) << c.name;
        }
    }
    auto doc = parse_json(big, JsonRules::Map);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->value().size(), 41u);
    EXPECT_EQ(doc->value()["k7"].dump(), R"({"x":[1]})");
}

TEST(JsonParse, MapRulesReadNumbersBeyondF64AsInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    // The 400 nines also exceed double range, without any exponent.
    auto doc = parse_json("{\"g\": 1e999, \"h\": [-1e999, 2, " + std::string(400, '9') + "]}",
                          JsonRules::Map);
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->value()["g"].get<double>(), inf);
    EXPECT_EQ(doc->value()["h"][0].get<double>(), -inf);
    EXPECT_EQ(doc->value()["h"][1].get<int>(), 2);
    EXPECT_EQ(doc->value()["h"][2].get<double>(), inf);
    // Column 11 is the last digit of 1e999 in {"g": 1e999, so a value's place is its end even when
    // it read as infinity.
    EXPECT_EQ((*doc->root().children().begin()).node.error("x").column, 11u);
    // Their own texts stay, by place, for a writer to put back.
    EXPECT_EQ(texts_by_place(doc->number_texts()),
              (TextsByPlace{{"/g", "1e999"}, {"/h/0", "-1e999"}, {"/h/2", std::string(400, '9')}}));
    // Keys with "/" and "~" in the pointer; a later key's number takes the place.
    auto nested = parse_json(R"({"a/b": {"~": [0, [1E+999]]}, "x": 1e999, "x": -1e400, "a": 1})",
                             JsonRules::Map);
    ASSERT_TRUE(nested.ok()) << nested.error().display();
    const JsonNumberTexts& texts = nested->number_texts();
    // "x" appears twice, so only the later -1e400 keeps its text at "/x". "a": 1 is an ordinary
    // number, so member("a") finds no node.
    EXPECT_EQ(texts_by_place(texts), (TextsByPlace{{"/a~1b/~0/1/0", "1E+999"}, {"/x", "-1e400"}}));
    // member() gives null where nothing was kept below a key, so each pointer is checked before it
    // is dereferenced.
    ASSERT_NE(texts.member("a/b"), nullptr);
    EXPECT_EQ(texts_by_place(*texts.member("a/b")), (TextsByPlace{{"/~0/1/0", "1E+999"}}));
    ASSERT_NE(texts.member("x"), nullptr);
    EXPECT_EQ(texts_by_place(*texts.member("x")), (TextsByPlace{{"", "-1e400"}}));
    EXPECT_EQ(texts.member("a"), nullptr);
    auto root = parse_json("-1e999", JsonRules::Map);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(texts_by_place(root->number_texts()), (TextsByPlace{{"", "-1e999"}}));
    // Not inside strings; and the record rules keep refusing such numbers.
    auto text = parse_json(R"(["1e999"])", JsonRules::Map);
    ASSERT_TRUE(text.ok());
    // A quoted "1e999" is a string, so nothing is kept for it.
    EXPECT_EQ(text->value()[0], "1e999");
    EXPECT_FALSE(parse_json("[1e999]").ok());
    // An error after such a number keeps its place in the text.
    auto bad = parse_json("{\"g\": 1e999,\n x}", JsonRules::Map);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().line, 2u);
}

TEST(JsonParse, MapRulesKeepTextsOfNumbersThatUnderflow) {
    // A number whose significand has a digit other than 0 but which reads as
    // zero keeps its text; real zeros and numbers that read as a subnormal
    // do not. A replaced member takes the texts kept within it along.
    struct Case {
        std::string text;
        TextsByPlace kept;
    };
    const Case cases[] = {
        {R"({"g": 2.5e-999})", {{"/g", "2.5e-999"}}},
        {"[-2.5e-999, 1E-400, 0.0001e-999]",
         {{"/0", "-2.5e-999"}, {"/1", "1E-400"}, {"/2", "0.0001e-999"}}},
        {"[2.4e-324]", {{"/0", "2.4e-324"}}},  // half the smallest subnormal: rounds to zero
        {"[3e-324, 1.5e-310, 1e-300]", {}},    // the smallest subnormal, a subnormal, normal
        {"[0e-999, -0e-999, 0.000, -0.0, 0E+5, 0.0e-999, 0]", {}},
        {"-2.5e-999", {{"", "-2.5e-999"}}},
        {R"(["2.5e-999", {"2.5e-999": true}])", {}},
        {R"({"g": 2.5e-999, "g": 0.0})", {}},
        {R"({"g": 1e999, "g": 5})", {}},
        {R"({"g": [1e999, {"h": 1e-999}], "g!": 1e-999, "g": [0.0, {"h": 0.0}]})",
         {{"/g!", "1e-999"}}},
        {R"({"g": 1e-999, "g": -1e-400})", {{"/g", "-1e-400"}}},
    };
    for (const Case& c : cases) {
        auto doc = parse_json(c.text, JsonRules::Map);
        ASSERT_TRUE(doc.ok()) << c.text << ": " << doc.error().display();
        // When a key is replaced by a plain number, no text is left at that key; in the "g!" case
        // both texts inside the first "g" go, while "g!" keeps its own.
        EXPECT_EQ(texts_by_place(doc->number_texts()), c.kept) << c.text;
        // Each kept number stands as a zero of its own sign.
        for (const auto& [place, text] : c.kept) {
            // Each kept place is turned back into a JSON pointer to reach the value it stands for.
            const JsonValue& v = doc->value().at(JsonValue::json_pointer(place));
            ASSERT_TRUE(v.is_number_float()) << c.text << " at " << place;
            EXPECT_EQ(v.get<double>(), 0.0) << c.text << " at " << place;
            // signbit tells -0.0 from 0.0, which compare equal; the zero's sign must match a
            // leading '-' in the text.
            EXPECT_EQ(std::signbit(v.get<double>()), text.front() == '-')
                << c.text << " at " << place;
        }
    }
}

// kept_number_text gives the text only while the value at that place still equals what the number
// read as: infinity for big, a zero of either sign for small. An integer zero, a changed value, a
// string, or a node with texts only below it gives none.
TEST(JsonParse, KeptNumberTextOnlyWhileThePlaceHoldsWhatItReadAs) {
    auto doc = parse_json(R"({"big": 1e999, "small": -2.5e-999, "list": [1e999]})", JsonRules::Map);
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        JsonValue value;
        const char* text;  // nullptr: none
    };
    const Case cases[] = {
        {"big", JsonValue(inf), "1e999"},
        {"small", JsonValue(-0.0), "-2.5e-999"},
        {"small", JsonValue(0.0), "-2.5e-999"},
        {"big", JsonValue(2.0), nullptr},  // a value put there since
        {"small", JsonValue(0), nullptr},  // an integer zero
        {"small", JsonValue("x"), nullptr},
        {"list", JsonValue(inf), nullptr},   // texts below it, none of its own
        {"other", JsonValue(0.0), nullptr},  // no text kept there
    };
    for (const Case& c : cases) {
        // member() gives null for "other", and kept_number_text must then return null too.
        const std::string* text = kept_number_text(doc->number_texts().member(c.key), c.value);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.key << " " << c.value.dump();
        } else {
            ASSERT_NE(text, nullptr) << c.key << " " << c.value.dump();
            EXPECT_EQ(*text, c.text);
        }
    }
}

// ---- Record rules, on a record of every field type --------------------------

struct Sample {
    std::int32_t a = 0;
    std::uint64_t b = 0;
    double c = 0;
    std::optional<std::string> d;
    std::vector<std::int32_t> e;
    bool operator==(const Sample&) const = default;
};

// Table order decides which absent field is reported first, the element order of the array form,
// and the order in which write_record writes keys.
const std::array<JsonField<Sample>, 5> k_sample_fields{{
    json_field<&Sample::a>("a"),
    json_field<&Sample::b>("b"),
    json_field<&Sample::c>("c"),
    json_field<&Sample::d>("d"),
    json_field<&Sample::e>("e"),
}};

// Parses under the record rules and returns a parse error unchanged, so its message and position
// stay the parser's. Otherwise it reads the root as Sample. ObjectOrArray lets both an object and
// a five-element array through.
Result<Sample, JsonError> read_sample(const std::string& text,
                                      RecordForms forms = RecordForms::ObjectOrArray) {
    auto doc = parse_json(text);
    if (!doc) return Err{doc.error()};
    return read_record(doc->root(), "Sample", k_sample_fields, forms);
}

// Unknown keys are skipped along with anything nested in them, an absent or null optional gives
// nullopt, an integer fills a double field, and keys match case-sensitively.
TEST(JsonRecord, AcceptedForms) {
    struct Case {
        const char* name;
        const char* text;
        Sample expected;
    } cases[] = {
        {"ObjectInTableOrder",
         R"({"a": 1, "b": 2, "c": 3.5, "d": "x", "e": [4]})",
         {1, 2, 3.5, "x", {4}}},
        {"KeysInAnyOrder",
         R"({"e": [], "d": "x", "c": 3.5, "b": 2, "a": -1})",
         {-1, 2, 3.5, "x", {}}},
        {"UnknownKeySkipped",
         R"({"a": 1, "zz": [1, {"q": null}], "b": 2, "c": 3, "e": []})",
         {1, 2, 3.0, std::nullopt, {}}},
        {"OptionalNull",
         R"({"a": 1, "b": 2, "c": 3, "d": null, "e": []})",
         {1, 2, 3.0, std::nullopt, {}}},
        {"F64FromInteger", R"({"a": 1, "b": 2, "c": 3000, "e": []})", {1, 2, 3000.0, {}, {}}},
        {"KeyCaseMatters", R"({"a": 1, "b": 2, "c": 3, "D": 5, "e": []})", {1, 2, 3.0, {}, {}}},
        {"ArrayForm", R"([7, 8, 0.25, null, [1, 2]])", {7, 8, 0.25, std::nullopt, {1, 2}}},
        {"Limits",
         R"([-2147483648, 18446744073709551615, -1e300, "", []])",
         {-2147483647 - 1, 18446744073709551615u, -1e300, "", {}}},
    };
    for (const auto& c : cases) {
        auto r = read_sample(c.text);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
        EXPECT_EQ(*r, c.expected) << c.name;
    }
}

TEST(JsonRecord, Refused) {
    // Absent fields are reported in table order, not text order: with only e and c present, a is
    // named. Integer fields refuse 60.0 and 6e1 although both are whole. 18446744073709551616 is
    // one past the u64 maximum, so it reads as a double and fails as floating point.
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"FirstMissingInTableOrder", R"({"e": [], "c": 1})", "missing field `a`"},
        {"MissingLaterKey", R"({"a": 1, "b": 2, "d": "x", "e": []})", "missing field `c`"},
        {"IntegerWithFraction", R"({"a": 60.0, "b": 2, "c": 3, "e": []})",
         "invalid type: floating point `60.0`, expected i32"},
        {"IntegerWithExponent", R"({"a": 6e1, "b": 2, "c": 3, "e": []})",
         "invalid type: floating point `60.0`, expected i32"},
        {"IntegerOutOfRange", R"({"a": 2147483648, "b": 2, "c": 3, "e": []})",
         "invalid value: integer `2147483648`, expected i32"},
        {"NegativeUnsigned", R"({"a": 1, "b": -1, "c": 3, "e": []})",
         "invalid value: integer `-1`, expected u64"},
        {"UnsignedBeyondU64", R"({"a": 1, "b": 18446744073709551616, "c": 3, "e": []})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"NullForRequired", R"({"a": 1, "b": 2, "c": null, "e": []})",
         "invalid type: null, expected f64"},
        {"StringForNumber", R"({"a": "1", "b": 2, "c": 3, "e": []})",
         "invalid type: string \"1\", expected i32"},
        {"NumberForText", R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": []})",
         "invalid type: integer `4`, expected a string"},
        {"ListElement", R"({"a": 1, "b": 2, "c": 3, "e": [1, true]})",
         "invalid type: boolean `true`, expected i32"},
        {"NotARecord", R"("text")", "invalid type: string \"text\", expected struct Sample"},
        {"ArrayTooShort", R"([1, 2, 3, null])",
         "invalid length 4, expected struct Sample with 5 elements"},
        {"ArrayTooLong", R"([1, 2, 3, null, [], 6])",
         "invalid length 6, expected struct Sample with 5 elements"},
        {"BadElementBeforeLength", R"([1, "2"])", "invalid type: string \"2\", expected u64"},
    };
    // Array elements are checked in order before the count, so [1, "2"] fails on its second
    // element rather than on its length.
    for (const auto& c : cases) {
        auto r = read_sample(c.text);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
}

// ObjectOnly refuses any array, even one that would read under ObjectOrArray, and names its type
// as sequence.
TEST(JsonRecord, ObjectOnlyRefusesArray) {
    auto r = read_sample(R"([1, 2, 3, null, []])", RecordForms::ObjectOnly);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "invalid type: sequence, expected struct Sample");
}

TEST(JsonRecord, ErrorsPointAtTheValue) {
    // A type error at the end of the bad value; a missing key at the end of
    // the object.
    auto bad = read_sample("{\n  \"a\": 1,\n  \"b\": 2.5,\n  \"c\": 1, \"e\": []\n}");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(),
              "invalid type: floating point `2.5`, expected u64 at line 3 column 10");
    auto missing = read_sample("{\n  \"a\": 1\n}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "missing field `b` at line 3 column 1");
}

// An empty optional is written as null, not left out, and reading the output back gives an equal
// Sample.
TEST(JsonRecord, WritesAllKeysInTableOrder) {
    Sample s{1, 2, 0.5, std::nullopt, {3}};
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    write_record(w, k_sample_fields, s);
    EXPECT_EQ(out, R"({"a":1,"b":2,"c":0.5,"d":null,"e":[3]})");
    auto back = read_sample(out);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace qel
