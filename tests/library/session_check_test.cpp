/*
 * Checks that check_session_finite and find_nonfinite_session_field report the first field of a
 * SessionInfo that holds NaN or an infinity, with English and Polish labels, and that a session of
 * finite values passes.
 */
#include "library/session_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

constexpr double k_inf = std::numeric_limits<double>::infinity();

TEST(SessionCheck, FirstNonFiniteFieldInOrder) {
    SessionInfo s;
    // The label counts sectors from one, so the NaN at index 2 is sector 3.
    s.track.sector_starts_pct = {0.0, 0.3, std::nan("")};
    auto r = check_session_finite(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en,
              "the field SectorStartPct (start of sector 3) has the value NaN, which is not a "
              "finite number");
    EXPECT_EQ(r.error().pl,
              "pole SectorStartPct (początek sektora 3) ma wartość NaN, która nie jest skończoną "
              "liczbą");

    // Once session_end_time_s is also non-finite it is reported instead, and still is when
    // redline_rpm is too, so it comes earlier in the search order than both the sector starts and
    // redline_rpm.
    s.session_end_time_s = -k_inf;
    auto field = find_nonfinite_session_field(s);
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->label.en, "sessionEndTime (session end time)");
    EXPECT_EQ(field->label.pl, "sessionEndTime (czas końca sesji)");
    EXPECT_EQ(check_session_finite(s).error().en,
              "the field sessionEndTime (session end time) has the value -inf, which is not a "
              "finite number");

    s.car.redline_rpm = k_inf;
    EXPECT_EQ(find_nonfinite_session_field(s)->label.en, "sessionEndTime (session end time)");
}

TEST(SessionCheck, AllFiniteIsSuccess) {
    SessionInfo s;
    EXPECT_TRUE(check_session_finite(s).ok());
    s.track.sector_starts_pct = {0.0, 0.5};
    s.track.length_m = 5000;
    EXPECT_TRUE(check_session_finite(s).ok());
}

}  // namespace
}  // namespace qel
