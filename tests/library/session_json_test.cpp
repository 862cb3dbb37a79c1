/*
 * Checks the JSON form of SessionInfo and its parts. The write_*_json functions emit it through a
 * JsonWriter in pretty or compact style, and the parse_* functions read it back from a JsonNode
 * produced by parse_json. sample_session fills every field, write_session and read_session wrap
 * one side each, and session_text edits the compact text of the sample to make variants. Tests
 * cover round trips in both styles, the exact pretty layout, null for empty optionals and
 * non-finite numbers, the exact messages for bad input, and the array forms in which fields are
 * given by position.
 */
#include "library/session_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qel {
namespace {

// Every field is set, both optionals included; the quotes in driver_name and the ł in yaml_warning
// make the writer escape quotes and carry non-ASCII text.
SessionInfo sample_session() {
    SessionInfo s;
    s.track = TrackInfo{219,
                        "spa",
                        "Circuit de Spa-Francorchamps",
                        "Grand Prix Pits",
                        7004.0,
                        50.4372,
                        5.9714,
                        {0.0, 0.33, 0.71}};
    s.car = CarInfo{"Mazda MX-5 Cup", "mx5 mx52016", 7500.0, 6, "baseline.sto"};
    s.driver_name = "Jan \"Kowal\" Kowalski";
    s.start_unix = 1700000000;
    s.tick_rate = 60;
    s.session_start_time_s = 12.5;
    s.session_end_time_s = 1812.25;
    s.session_id = 123456789;
    s.subsession_id = 987654321;
    s.session_num = 2;
    s.event_type = "Race";
    s.category = "Road";
    s.sessions = {{0, "Practice", "PRACTICE"}, {2, "Race", "RACE"}};
    s.car_id = 67;
    s.track_num_turns = 20;
    s.yaml_warning = "session info: ł";
    return s;
}

std::string write_session(const SessionInfo& s, JsonStyle style) {
    std::string out;
    JsonWriter w(out, style);
    write_session_info_json(w, s);
    return out;
}

template <class F>
auto read_text(const std::string& text, F parse) -> decltype(parse(std::declval<JsonNode>())) {
    auto doc = parse_json(text);
    if (!doc) return Err{doc.error()};
    return parse(doc->root());
}

Result<SessionInfo, JsonError> read_session(const std::string& text) {
    return read_text(text, parse_session_info);
}

// The sample session as compact text with keys replaced (a null value
// removes the key; a new key is appended).
std::string session_text(std::initializer_list<std::pair<const char*, const char*>> changes) {
    // ordered_json keeps the written key order, so edited keys stay in place and new keys go last;
    // ArrayForms below relies on that order too.
    auto doc = nlohmann::ordered_json::parse(write_session(sample_session(), JsonStyle::Compact));
    for (const auto& [key, value] : changes) {
        // A null pointer removes the key, while the text null sets a JSON null; the two read
        // alike, as the end of ReadingRules shows.
        if (!value)
            doc.erase(key);
        else
            doc[key] = nlohmann::ordered_json::parse(value);
    }
    return doc.dump();
}

TEST(SessionJson, RoundTripsInBothStyles) {
    SessionInfo full = sample_session();
    // bare drops both optionals and empties both lists, so absence and empty arrays must round
    // trip as well as full values.
    SessionInfo bare = full;
    bare.track_num_turns.reset();
    bare.yaml_warning.reset();
    bare.sessions.clear();
    bare.track.sector_starts_pct.clear();
    for (const auto& s : {full, bare}) {
        for (auto style : {JsonStyle::Pretty, JsonStyle::Compact}) {
            auto back = read_session(write_session(s, style));
            ASSERT_TRUE(back.ok()) << back.error().display();
            EXPECT_EQ(*back, s);
        }
    }
}

TEST(SessionJson, PrettyLayout) {
    SessionInfo s = sample_session();
    s.track.sector_starts_pct = {0.0, 0.5};
    s.sessions = {{2, "Race", "RACE"}};
    s.yaml_warning.reset();
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    // Writes a session key into the already open object; the expected text shows two-space
    // indentation, one array element per line, doubles kept with a fraction such as 7004.0, and
    // the unset yaml_warning as null rather than left out.
    write_session_field_json(w, s);
    w.end_object();
    EXPECT_EQ(out,
              "{\n"
              "  \"session\": {\n"
              "    \"track\": {\n"
              "      \"id\": 219,\n"
              "      \"name\": \"spa\",\n"
              "      \"display_name\": \"Circuit de Spa-Francorchamps\",\n"
              "      \"config_name\": \"Grand Prix Pits\",\n"
              "      \"length_m\": 7004.0,\n"
              "      \"latitude_deg\": 50.4372,\n"
              "      \"longitude_deg\": 5.9714,\n"
              "      \"sector_starts_pct\": [\n"
              "        0.0,\n"
              "        0.5\n"
              "      ]\n"
              "    },\n"
              "    \"car\": {\n"
              "      \"screen_name\": \"Mazda MX-5 Cup\",\n"
              "      \"path\": \"mx5 mx52016\",\n"
              "      \"redline_rpm\": 7500.0,\n"
              "      \"forward_gears\": 6,\n"
              "      \"setup_name\": \"baseline.sto\"\n"
              "    },\n"
              "    \"driver_name\": \"Jan \\\"Kowal\\\" Kowalski\",\n"
              "    \"start_unix\": 1700000000,\n"
              "    \"tick_rate\": 60,\n"
              "    \"session_start_time_s\": 12.5,\n"
              "    \"session_end_time_s\": 1812.25,\n"
              "    \"session_id\": 123456789,\n"
              "    \"subsession_id\": 987654321,\n"
              "    \"session_num\": 2,\n"
              "    \"event_type\": \"Race\",\n"
              "    \"category\": \"Road\",\n"
              "    \"sessions\": [\n"
              "      {\n"
              "        \"num\": 2,\n"
              "        \"session_type\": \"Race\",\n"
              "        \"name\": \"RACE\"\n"
              "      }\n"
              "    ],\n"
              "    \"car_id\": 67,\n"
              "    \"track_num_turns\": 20,\n"
              "    \"yaml_warning\": null\n"
              "  }\n"
              "}");
}

TEST(SessionJson, CompactCarAndNoneAsNull) {
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    write_car_info_json(w, sample_session().car);
    EXPECT_EQ(out, R"({"screen_name":"Mazda MX-5 Cup","path":"mx5 mx52016","redline_rpm":7500.0,)"
                   R"("forward_gears":6,"setup_name":"baseline.sto"})");

    SessionInfo s = sample_session();
    s.track_num_turns.reset();
    s.yaml_warning.reset();
    s.sessions.clear();
    // Empty optionals are written as null and an empty list as [], not omitted.
    std::string text = write_session(s, JsonStyle::Compact);
    EXPECT_NE(text.find(R"("sessions":[],"car_id":67,"track_num_turns":null,"yaml_warning":null})"),
              std::string::npos);
}

TEST(SessionJson, NonFiniteNumbersWrittenAsNullDoNotReadBack) {
    TrackInfo t = sample_session().track;
    t.length_m = NAN;
    t.sector_starts_pct = {0.0, NAN, 0.5};
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    write_track_info_json(w, t);
    // NaN is written as null both as a field and inside an array, and the reader rejects it
    // because an f64 field does not accept null, so such values do not round trip.
    EXPECT_NE(out.find(R"("length_m":null)"), std::string::npos);
    EXPECT_NE(out.find(R"("sector_starts_pct":[0.0,null,0.5])"), std::string::npos);
    auto back = read_text(out, parse_track_info);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().message, "invalid type: null, expected f64");
}

TEST(SessionJson, ReadingRules) {
    std::string track_text;
    JsonWriter track_writer(track_text, JsonStyle::Compact);
    // track_text is a compact track object; TrackTwice puts it in front of the sample text minus
    // that text's opening brace, so track appears twice.
    write_track_info_json(track_writer, sample_session().track);
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // null: reads as the sample session with the change applied
    } cases[] = {
        {"OptionalKeysAbsent",
         session_text({{"track_num_turns", nullptr}, {"yaml_warning", nullptr}}), nullptr},
        {"UnknownKeyWithList", session_text({{"extra", R"([1, {"a": 2}])"}}), nullptr},
        {"IntegerForF64", session_text({{"session_start_time_s", "12"}}), nullptr},
        {"TrackTwice", "{\"track\": " + track_text + ", " + session_text({}).substr(1),
         "duplicate field `track`"},
        {"MissingCarAndDriver", session_text({{"driver_name", nullptr}, {"car", nullptr}}),
         "missing field `car`"},
        {"MissingSessions", session_text({{"sessions", nullptr}}), "missing field `sessions`"},
        {"TickRateWithFraction", session_text({{"tick_rate", "60.0"}}),
         "invalid type: floating point `60.0`, expected i32"},
        {"TickRateOutOfRange", session_text({{"tick_rate", "2147483648"}}),
         "invalid value: integer `2147483648`, expected i32"},
        {"NullTrack", session_text({{"track", "null"}}),
         "invalid type: null, expected struct TrackInfo"},
        {"NotAnObject", "\"session\"",
         "invalid type: string \"session\", expected struct SessionInfo"},
    };
    // MissingCarAndDriver removes both keys but only car is named, the first missing one in
    // written order; 2147483648 is one past the largest i32, so the range is checked and not only
    // the integer form.
    for (const auto& c : cases) {
        auto r = read_session(c.text);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
        } else {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().display();
        }
    }
    // An absent optional key and an explicit null both read as empty.
    auto r = read_session(session_text({{"track_num_turns", nullptr}, {"yaml_warning", "null"}}));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->track_num_turns);
    EXPECT_FALSE(r->yaml_warning);
    // start_unix takes a negative value, and an integer in an f64 field reads as that number.
    r = read_session(session_text({{"start_unix", "-1"}, {"session_start_time_s", "12"}}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->start_unix, -1);
    EXPECT_EQ(r->session_start_time_s, 12.0);
}

// A session entry list also reads from three-element arrays in the order num, session_type, name;
// two elements, or an object in place of the list, are rejected.
TEST(SessionJson, ArrayForms) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"EntryOfThree", R"([[2, "Race", "Heat 1"]])", nullptr},
        {"EntryOfTwo", R"([[2, "Race"]])",
         "invalid length 2, expected struct SessionEntry with 3 elements"},
        {"NotAList", R"({"num": 2})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = read_text(c.text, parse_session_entry);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
        } else {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
            ASSERT_EQ(r->size(), 1u);
            EXPECT_EQ((*r)[0], (SessionEntry{2, "Race", "Heat 1"}));
        }
    }

    // The whole session as an array of 16 reads; 15 elements fail even though
    // the last two keys are optional.
    auto object =
        nlohmann::ordered_json::parse(write_session(sample_session(), JsonStyle::Compact));
    auto array = nlohmann::ordered_json::array();
    // The values of the sample's keys in written order give a 16-element array that must read back
    // as the sample; dropping the last one fails, so the array form needs every position even
    // where the object form lets keys be left out.
    for (auto& [key, value] : object.items()) array.push_back(value);
    auto whole = read_session(array.dump());
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    EXPECT_EQ(*whole, sample_session());
    array.erase(array.size() - 1);
    auto short_form = read_session(array.dump());
    ASSERT_FALSE(short_form.ok());
    EXPECT_EQ(short_form.error().message,
              "invalid length 15, expected struct SessionInfo with 16 elements");
}

}  // namespace
}  // namespace qel
