/*
 * Pins formatShortTimeOfDay to a two-digit 24-hour clock read in the given zone, the same in
 * Korean and English, and to an empty text for dates outside a fixed range.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/ShortTimeOfDay.h"

namespace brelt {
namespace short_time_of_day_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

TEST(ShortTimeOfDayTest, IsTheTwentyFourHourClockInBothLanguagesInTheZone) {
  const auto seoul = *TimeZone::fromIdentifier("Asia/Seoul");
  struct Case {
    double seconds;
    const TimeZone* zone;
    const char* expected;
  };
  const TimeZone utc = TimeZone::utc();
  // 1'700'000'000 is 22:13:20 UTC, so taking off 8 hours gives 14:13 there and 23:13 in Seoul,
  // nine hours ahead; the seconds are dropped.
  const Case cases[] = {
      {1'700'000'000 - 8 * 3600, &utc, "14:13"},    // the afternoon, with no AM/PM mark
      {1'700'000'000 - 8 * 3600, &seoul, "23:13"},  // the zone's own hour
      {1'700'000'000 - 14 * 3600, &utc, "08:13"},   // a morning hour has two digits
      {1'700'000'000 - 22 * 3600, &utc, "00:13"},   // past midnight is 00, not 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatShortTimeOfDay(Date(c.seconds), en, *c.zone), c.expected);
    EXPECT_EQ(formatShortTimeOfDay(Date(c.seconds), ko, *c.zone), c.expected);
  }
}

TEST(ShortTimeOfDayTest, IsEmptyForADateThatCannotBePlaced) {
  struct Case {
    double seconds;
    bool placed;
  };
  // The bounds are inclusive: exactly 1e13 seconds either way still gives a text, 1.0001e13 does
  // not, and neither do infinities or NaN.
  const Case cases[] = {
      {-1e13, true},
      {1e13, true},
      {1.0001e13, false},
      {-1.0001e13, false},
      {1e14, false},
      {1e300, false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Only emptiness is compared, so no text is pinned for the far-off years.
    EXPECT_EQ(formatShortTimeOfDay(Date(c.seconds), en, TimeZone::utc()).empty(), !c.placed);
  }
}

}  // namespace
}  // namespace short_time_of_day_test
}  // namespace brelt
