#include "library/lap_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qel {
namespace {

// FNV-1a (64) written out independently of the library, upper 32 bits as hex.
std::string reference_hash(const std::string& text) {
    unsigned long long h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ULL;
    }
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08llx", h >> 32);
    return buf;
}

SessionInfo sample_session() {
    SessionInfo s;
    s.start_unix = 1700000000;
    s.track.id = 219;
    s.track.config_name = "Grand Prix";
    s.car.path = "mx5 mx52016";
    s.session_id = 123456;
    s.subsession_id = -7;
    s.session_num = 2;
    return s;
}

TEST(LapId, HashMatchesIndependentFnv) {
    SessionInfo s = sample_session();
    EXPECT_EQ(recording_hash(s), reference_hash("219\nGrand Prix\nmx5 mx52016\n123456\n-7\n2"));
    // Empty texts still leave all five line feeds in the hashed text.
    s.track.config_name.clear();
    s.car.path.clear();
    EXPECT_EQ(recording_hash(s), reference_hash("219\n\n\n123456\n-7\n2"));
    // A known value of the hash itself: FNV-1a of "a" is 0xaf63dc4c8601ec8c.
    EXPECT_EQ(reference_hash("a"), "af63dc4c");
}

TEST(LapId, IdsDoNotDependOnOtherFields) {
    SessionInfo a = sample_session();
    SessionInfo b = a;
    b.driver_name = "Someone";
    b.track.name = "other";
    EXPECT_EQ(recording_id(a), recording_id(b));
    LapRecord lap;
    lap.number = 4;
    lap.occurrence = 2;
    EXPECT_EQ(lap_id(a, lap), "1700000000-4-2-" + recording_hash(a));
}

TEST(LapId, RecordingIdOfLapIdRoundTrips) {
    const std::int64_t starts[] = {0, 1700000000, -5, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
    const std::int32_t numbers[] = {0, 3, -1, std::numeric_limits<std::int32_t>::min()};
    for (auto start : starts) {
        for (auto number : numbers) {
            SessionInfo s = sample_session();
            s.start_unix = start;
            LapRecord lap;
            lap.number = number;
            lap.occurrence = 4294967295u;
            const std::string id = lap_id(s, lap);
            EXPECT_LE(id.size(), 52u);
            EXPECT_EQ(recording_id_of_lap_id(id), recording_id(s)) << id;
        }
    }
}

TEST(LapId, MalformedLapIds) {
    const char* bad[] = {
        "",
        "1-2-3-abcdef0",            // hash of 7
        "1-2-3-abcdef012",          // hash of 9
        "1-2-3-abcdefg1",           // not hex
        "1-2-4294967296-abcdef01",  // occurrence beyond u32
        "1-2--abcdef01",            // empty occurrence
        "1--3-abcdef01",            // empty lap number
        "1-2147483648-1-abcdef01",  // lap number beyond i32
        "1-2-2-1-abcdef01",         // hyphen inside the lap number
        "--1-1-abcdef01",           // a lone minus as start time
        "1-1-abcdef01",             // no lap number
        "1-2-3-abcdef01 ",          // a blank
        "1_2-3-abcdef01",
        "-1-abcdef01",
    };
    for (const char* text : bad) {
        EXPECT_EQ(recording_id_of_lap_id(text), std::nullopt) << text;
    }
    EXPECT_EQ(recording_id_of_lap_id(std::string(129, '1')), std::nullopt);
}

TEST(LapId, LenientFormsOfValidLapIds) {
    EXPECT_EQ(recording_id_of_lap_id("007-1-01-ABCDEF01"), "7-ABCDEF01");
    EXPECT_EQ(recording_id_of_lap_id("-5--3-1-abcdef01"), "-5-abcdef01");
    // 128 valid bytes are examined: a long run of zeros before the start time.
    std::string long_id = std::string(128 - 14, '0') + "1-2-3-abcdef01";
    ASSERT_EQ(long_id.size(), 128u);
    EXPECT_EQ(recording_id_of_lap_id(long_id), "1-abcdef01");
}

}  // namespace
}  // namespace qel
