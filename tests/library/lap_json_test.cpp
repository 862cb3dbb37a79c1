/*
 * Tests the JSON form of lap records and the lenient f64 number form it uses for times. Text goes
 * through parse_json and then a parse function, while records are written through a JsonWriter.
 * lap_text builds variants of one sample lap by editing its compact output with
 * nlohmann::ordered_json. The tests cover how numbers are written and read, the exact error
 * messages, the object and ten-element array forms, reading a lap flattened among other keys, and
 * looking up fields by key.
 */
#include "library/lap_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel {
namespace {

constexpr double k_inf = std::numeric_limits<double>::infinity();

// Returns whatever parse returns. A syntax error from parse_json is wrapped in Err and converted
// to that result type, so syntax errors and field errors come back the same way, and parse never
// runs on a failed document.
template <class F>
auto read_text(const std::string& text, F parse) -> decltype(parse(std::declval<JsonNode>())) {
    auto doc = parse_json(text);
    if (!doc) return Err{doc.error()};
    return parse(doc->root());
}

// Every value here is finite and last_lap_time_s is present. It is the baseline for lap_text and
// the round trips, and FlattenedAmongOtherKeys compares the read result to it with ==.
LapRecord sample_lap() {
    LapRecord lap;
    lap.number = 3;
    lap.occurrence = 1;
    lap.kind = LapKind::Full;
    lap.first_sample = 1200;
    lap.last_sample = 6543;
    lap.start_time_s = 120.25;
    lap.end_time_s = 209.5;
    lap.interpolated_time_s = 89.2371;
    lap.last_lap_time_s = 89.24;
    lap.flags = LapFlags{2, 4};
    return lap;
}

// Compact by default, so the expected strings and lap_text have no whitespace. The round trips
// pass Pretty as well.
std::string write_lap(const LapRecord& lap, JsonStyle style = JsonStyle::Compact) {
    std::string out;
    JsonWriter w(out, style);
    write_lap_record_json(w, lap);
    return out;
}

// Bitwise equality, so that NaN compares equal to NaN.
bool same_f64(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

// A case with no value must be rejected. The rest must give the same number, with NaN equal to
// NaN. The table covers overflow to infinity (1e400), underflow to zero (1e-400), and a no-break
// space and an ideographic space trimmed around "12".
TEST(LenientF64, TextForms) {
    struct Case {
        const char* text;
        std::optional<double> value;  // none: not a number
    } cases[] = {
        {" 12.5\t", 12.5},
        {"NaN", NAN},
        {"nan", NAN},
        {"-NaN", NAN},
        {"INF", k_inf},
        {"Infinity", k_inf},
        {"-inf", -k_inf},
        {"+1", 1.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"-0", -0.0},
        {"1e400", k_inf},
        {"-1e400", -k_inf},
        {"1e-400", 0.0},
        {"\u00a012\u3000", 12.0},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"1,5", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 000", std::nullopt},
        {"++1", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
    };
    // The ASSERT on presence stops before *v or *c.value is dereferenced when only one of them
    // holds a value.
    for (const auto& c : cases) {
        auto v = parse_lenient_f64_text(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (v) {
            EXPECT_TRUE(same_f64(*v, *c.value)) << '"' << c.text << "\" gave " << *v;
            // same_f64 treats -0.0 as equal to 0.0, so this check is what makes "-0" keep its
            // sign. It applies to the NaN cases too, so "-NaN" must give NaN with the same sign
            // bit as NAN.
            EXPECT_EQ(std::signbit(*v), std::signbit(*c.value)) << c.text;
        }
    }
}

// JSON numbers are read directly, null reads as NaN, and strings go through the text form. A
// boolean or an array fails with a message naming the accepted forms. Error texts must match
// exactly.
TEST(LenientF64, JsonValues) {
    struct Case {
        const char* json;
        double value;
        const char* error;
    } cases[] = {
        {"12.5", 12.5, nullptr},
        {"7", 7.0, nullptr},
        {"null", NAN, nullptr},
        {"\" 12.5 \"", 12.5, nullptr},
        {"\"-inf\"", -k_inf, nullptr},
        {"\"\"", 0, "invalid number \"\""},
        {"\"1,5\"", 0, "invalid number \"1,5\""},
        {"\" x \"", 0, "invalid number \" x \""},
        {"true", 0,
         "the value boolean `true` matches none of the accepted forms (number, null, string)"},
        {"[1]", 0, "the value sequence matches none of the accepted forms (number, null, string)"},
    };
    for (const auto& c : cases) {
        auto r = read_text(c.json, read_lenient_f64);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.error().message, c.error);
        } else {
            // gtest evaluates the streamed message only when the assertion fails, so display() is
            // called only on an error result.
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().display();
            EXPECT_TRUE(same_f64(*r, c.value)) << c.json;
        }
    }
}

// Finite values are written as JSON numbers, and 0.0 keeps its decimal point. Both NaN signs are
// written as the string "NaN" and infinities as "inf" or "-inf". Each output is then read back,
// and -NAN returns as NaN because same_f64 ignores the sign of NaN.
TEST(LenientF64, Writing) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{12.5, "12.5"},     {NAN, "\"NaN\""},     {-NAN, "\"NaN\""},
                 {k_inf, "\"inf\""}, {-k_inf, "\"-inf\""}, {0.0, "0.0"}};
    for (const auto& c : cases) {
        std::string out;
        JsonWriter w(out);
        write_lenient_f64(w, c.value);
        EXPECT_EQ(out, c.text);
        auto back = read_text(out, read_lenient_f64);
        ASSERT_TRUE(back.ok());
        EXPECT_TRUE(same_f64(*back, c.value)) << c.text;
    }
}

// The required times start_time_s and end_time_s are written as strings when not finite. The
// optional interpolated_time_s holding NaN is written as null, the same as an absent
// last_lap_time_s.
TEST(LapJson, WritesAllKeysInOrder) {
    LapRecord lap = sample_lap();
    lap.start_time_s = NAN;
    lap.end_time_s = k_inf;
    lap.interpolated_time_s = NAN;
    lap.last_lap_time_s.reset();
    EXPECT_EQ(write_lap(lap),
              R"({"number":3,"occurrence":1,"kind":"Full","first_sample":1200,"last_sample":6543,)"
              R"("start_time_s":"NaN","end_time_s":"inf","interpolated_time_s":null,)"
              R"("last_lap_time_s":null,"flags":{"off_track":2,"incidents":4}})");

    std::string out;
    // This writer uses the default style. The expected text shows that it indents with newlines
    // and two spaces, unlike write_lap's Compact default.
    JsonWriter w(out);
    w.begin_object();
    // The field writers add a key and value inside an object the caller has already opened and
    // will close.
    write_kind_field_json(w, LapKind::OutLap);
    write_flags_field_json(w, LapFlags{0, 1});
    w.end_object();
    EXPECT_EQ(out,
              "{\n  \"kind\": \"OutLap\",\n  \"flags\": {\n    \"off_track\": 0,\n"
              "    \"incidents\": 1\n  }\n}");
}

// odd covers the limits: a negative lap number, u32 max occurrence, u64 max first_sample, and NaN
// and -inf as required times. Each lap is round-tripped in both styles.
TEST(LapJson, RoundTrips) {
    LapRecord finite = sample_lap();
    LapRecord odd = sample_lap();
    odd.kind = LapKind::Incomplete;
    odd.number = -1;
    odd.occurrence = 4294967295u;
    odd.first_sample = 18446744073709551615u;
    odd.last_sample = 0;  // the reader sets no relation between the fields
    odd.start_time_s = NAN;
    odd.end_time_s = -k_inf;
    odd.interpolated_time_s.reset();
    odd.last_lap_time_s.reset();
    for (const auto& lap : {finite, odd}) {
        for (auto style : {JsonStyle::Pretty, JsonStyle::Compact}) {
            auto back = read_text(write_lap(lap, style), parse_lap_record);
            ASSERT_TRUE(back.ok()) << back.error().display();
            EXPECT_EQ(back->number, lap.number);
            EXPECT_EQ(back->occurrence, lap.occurrence);
            EXPECT_EQ(back->kind, lap.kind);
            EXPECT_EQ(back->first_sample, lap.first_sample);
            EXPECT_EQ(back->last_sample, lap.last_sample);
            EXPECT_TRUE(same_f64(back->start_time_s, lap.start_time_s));
            EXPECT_TRUE(same_f64(back->end_time_s, lap.end_time_s));
            EXPECT_EQ(back->interpolated_time_s, lap.interpolated_time_s);
            EXPECT_EQ(back->last_lap_time_s, lap.last_lap_time_s);
            EXPECT_EQ(back->flags, lap.flags);
        }
    }
    // A present but non-finite optional time comes back as none.
    LapRecord lap = sample_lap();
    // NaN in an optional time is written as null, so it cannot round-trip and comes back as none.
    lap.interpolated_time_s = NAN;
    auto back = read_text(write_lap(lap), parse_lap_record);
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back->interpolated_time_s);
}

// The sample lap as compact text with keys replaced (a null value removes the
// key; a new key is appended).
std::string lap_text(std::initializer_list<std::pair<const char*, const char*>> changes) {
    // ordered_json keeps key order, so a replaced key stays in place, a new key is appended at the
    // end, and dump() gives compact text.
    auto doc = nlohmann::ordered_json::parse(write_lap(sample_lap()));
    for (const auto& [key, value] : changes) {
        // A null pointer as the value means the key is removed.
        if (!value)
            doc.erase(key);
        else
            doc[key] = nlohmann::ordered_json::parse(value);
    }
    return doc.dump();
}

// A null error means the text must parse. Strings are accepted for the required times but not for
// interpolated_time_s, which must be a plain f64. StartTimeTwice has no other keys but still
// reports the duplicate, not a missing field. With three keys gone, the message names `number`,
// the first of them in field order.
TEST(LapJson, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"OptionalTimesAbsent",
         lap_text({{"interpolated_time_s", nullptr}, {"last_lap_time_s", nullptr}}), nullptr},
        {"NullTimesReadNaN", lap_text({{"start_time_s", "null"}, {"end_time_s", "null"}}), nullptr},
        {"FlagsAsArray", lap_text({{"flags", "[3, 1]"}}), nullptr},
        {"NegativeNumber", lap_text({{"number", "-1"}}), nullptr},
        {"MissingFlags", lap_text({{"flags", nullptr}}), "missing field `flags`"},
        {"MissingNumberKindFlags",
         lap_text({{"flags", nullptr}, {"kind", nullptr}, {"number", nullptr}}),
         "missing field `number`"},
        {"InterpolatedAsString", lap_text({{"interpolated_time_s", "\"89.2\""}}),
         "invalid type: string \"89.2\", expected f64"},
        {"KindLowerCase", lap_text({{"kind", "\"full\""}}),
         "unknown variant `full`, expected one of `Full`, `OutLap`, `Incomplete`"},
        {"KindWithBlanks", lap_text({{"kind", "\" Full\""}}),
         "unknown variant ` Full`, expected one of `Full`, `OutLap`, `Incomplete`"},
        {"KindNull", lap_text({{"kind", "null"}}), "invalid type: null, expected enum LapKind"},
        {"KindNumber", lap_text({{"kind", "0"}}),
         "invalid type: integer `0`, expected enum LapKind"},
        {"FlagsOfOne", lap_text({{"flags", "[3]"}}),
         "invalid length 1, expected struct LapFlags with 2 elements"},
        {"FlagsMissingKey", lap_text({{"flags", R"({"incidents": 1})"}}),
         "missing field `off_track`"},
        {"OccurrenceOutOfRange", lap_text({{"occurrence", "4294967296"}}),
         "invalid value: integer `4294967296`, expected u32"},
        {"NegativeFirstSample", lap_text({{"first_sample", "-1"}}),
         "invalid value: integer `-1`, expected u64"},
        {"StartTimeTwice", R"({"start_time_s": 1.0, "start_time_s": "1.0"})",
         "duplicate field `start_time_s`"},
        {"StartTimeNotANumber", lap_text({{"start_time_s", "\"soon\""}}),
         "invalid number \"soon\""},
        {"ArrayOfNine", R"([3, 1, "Full", 0, 10, 1.0, 2.0, null, null])",
         "invalid length 9, expected struct LapRecord with 10 elements"},
    };
    for (const auto& c : cases) {
        auto r = read_text(c.text, parse_lap_record);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
        } else {
            // EXPECT rather than ASSERT, so one failing case does not hide the rest.
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().display();
        }
    }

    // This goes beyond success to check that the flags array maps by position, giving off_track 3
    // and incidents 1.
    auto flags = read_text(lap_text({{"flags", "[3, 1]"}}), parse_lap_record);
    ASSERT_TRUE(flags.ok());
    EXPECT_EQ(flags->flags, (LapFlags{3, 1}));
    // Null gives NaN for a required time but none for an optional one.
    auto nulls = read_text(lap_text({{"start_time_s", "null"}, {"last_lap_time_s", "null"}}),
                           parse_lap_record);
    ASSERT_TRUE(nulls.ok());
    EXPECT_TRUE(std::isnan(nulls->start_time_s));
    EXPECT_FALSE(nulls->last_lap_time_s);
}

// The ten elements are read by position in field order, with the same value rules as the object
// form, including "NaN" as a string and null for an optional time.
TEST(LapJson, ArrayFormOfTen) {
    auto r = read_text(
        R"([3, 2, "OutLap", 0, 10, "NaN", 2.5, null, 81.5, {"off_track": 1, "incidents": 0}])",
        parse_lap_record);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->occurrence, 2u);
    EXPECT_EQ(r->kind, LapKind::OutLap);
    EXPECT_TRUE(std::isnan(r->start_time_s));
    EXPECT_FALSE(r->interpolated_time_s);
    EXPECT_EQ(r->last_lap_time_s, 81.5);
    EXPECT_EQ(r->flags, (LapFlags{1, 0}));
}

TEST(LapJson, FlattenedAmongOtherKeys) {
    // The ten keys written among keys of an enclosing record read back from it.
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("id");
    w.string_value("1700000000-abc-3-1");
    // This writes the ten keys with no braces into the object already open, between "id" and
    // "sample_count". The flattened reader then has to skip those two keys.
    write_lap_record_members(w, sample_lap());
    w.key("sample_count");
    w.uint_value(5344);
    w.end_object();
    // parse_lap_record_flattened looks for the lap's keys at the top level of the enclosing
    // object.
    auto r = read_text(out, parse_lap_record_flattened);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, sample_lap());

    // Nested under a key of its own, the lap is not there; no array form.
    auto nested = read_text(R"({"id": "x", "lap": )" + write_lap(sample_lap()) + "}",
                            parse_lap_record_flattened);
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().message, "missing field `number`");
    auto array =
        read_text(R"([3, 1, "Full", 0, 1, 0, 1, null, null, [0, 0]])", parse_lap_record_flattened);
    ASSERT_FALSE(array.ok());
    EXPECT_EQ(array.error().message, "invalid type: sequence, expected struct LapRecord");
}

// lap_record_field returns a key's index in field order. Matching is case-sensitive, and 10 stands
// for any unknown key.
TEST(LapJson, FieldPositions) {
    const char* keys[] = {"number",          "occurrence",   "kind",       "first_sample",
                          "last_sample",     "start_time_s", "end_time_s", "interpolated_time_s",
                          "last_lap_time_s", "flags"};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(lap_record_field(keys[i]), i);
    EXPECT_EQ(lap_record_field("Number"), 10u);
    EXPECT_EQ(lap_record_field("label"), 10u);
}

}  // namespace
}  // namespace qel
