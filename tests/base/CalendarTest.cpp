/*
 * Checks how Calendar turns instants into wall-clock fields and back, against expected values
 * written out by hand. Instants enter as ISO 8601 text through UsageDateCodec, so a parsing error
 * shows up here as well. Only the last test touches process state, the TZ variable, and it
 * restores the old value after each block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "base/Calendar.h"
#include "base/UsageDateCodec.h"

namespace brelt {
namespace calendar_test {
namespace {

Date at(const char* iso) { return UsageDateCodec::parseISO8601(iso).value(); }

Calendar calendarIn(const char* zone) { return Calendar(TimeZone::fromIdentifier(zone).value()); }

/// Sets TZ for the life of the object and restores the old value.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* value) {
    // The value is copied into a string because a later setenv may invalidate the pointer from
    // getenv. saved_ stays empty only if TZ was unset, which the destructor must tell apart from a
    // TZ set to "".
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", value, 1);
  }
  ~ScopedTZ() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CalendarTest, ComponentsFollowTheZone) {
  struct Case {
    const char* name;
    const char* zone;
    const char* date;
    Calendar::Components expected;
  };
  // New York is five hours behind UTC in winter and four in summer, so 15:30Z reads as 10:30 in
  // January and 11:30 in July.
  const Case cases[] = {
      {"UTC", "UTC", "2026-01-01T15:30:00Z", {2026, 1, 1, 15, 30, 0}},
      {"nine hours ahead is the next day", "Asia/Seoul", "2026-01-01T15:30:00Z", {2026, 1, 2, 0, 30, 0}},
      {"New York in winter", "America/New_York", "2026-01-01T15:30:05Z", {2026, 1, 1, 10, 30, 5}},
      {"New York in summer", "America/New_York", "2026-07-01T15:30:00Z", {2026, 7, 1, 11, 30, 0}},
      {"before 1582 the Gregorian rules still hold", "UTC", "0987-06-15T00:00:00Z", {987, 6, 15, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calendarIn(c.zone).components(at(c.date)), c.expected);
  }
}

TEST(CalendarTest, DatesTheCalendarCannotPlaceHaveNoComponents) {
  const Calendar utc(TimeZone::utc());
  // 1e300 is finite, so a test for NaN and infinity alone would let it through; the range has to
  // be checked too.
  for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    SCOPED_TRACE(seconds);
    EXPECT_FALSE(utc.components(Date(seconds)));
    EXPECT_FALSE(utc.dateByAddingDays(1, Date(seconds)));
    EXPECT_FALSE(utc.startOfDay(Date(seconds)));
  }
  EXPECT_FALSE(utc.date(std::numeric_limits<std::int64_t>::max(), 1, 1, 0, 0, 0));
}

TEST(CalendarTest, WallTimesAcrossDaylightSavingChanges) {
  const Calendar newYork = calendarIn("America/New_York");
  // 2026-03-08: clocks jump from 02:00 EST to 03:00 EDT; 02:30 does not exist and reads as 03:30.
  EXPECT_EQ(newYork.date(2026, 3, 8, 2, 30, 0), at("2026-03-08T07:30:00Z"));
  // 2026-11-01: 01:30 happens twice; the first (EDT) is taken.
  EXPECT_EQ(newYork.date(2026, 11, 1, 1, 30, 0), at("2026-11-01T05:30:00Z"));
  // A calendar day across the change is 23 hours long, and noon stays noon.
  EXPECT_EQ(newYork.dateByAddingDays(1, at("2026-03-07T17:00:00Z")), at("2026-03-08T16:00:00Z"));
  // 17:00Z is 13:00 EDT, but that day's midnight was still EST. Taking 13 hours off the instant
  // would give 04:00Z, an hour too early.
  EXPECT_EQ(newYork.startOfDay(at("2026-03-08T17:00:00Z")), at("2026-03-08T05:00:00Z"));
  // Out-of-range fields carry over.
  EXPECT_EQ(newYork.date(2025, 13, 1, 0, 0, 0), at("2026-01-01T05:00:00Z"));
}

TEST(CalendarTest, AddingDaysKeepsTheFractionOfASecond) {
  const Calendar utc(TimeZone::utc());
  const Date start(1767281400.123456);
  EXPECT_DOUBLE_EQ(utc.dateByAddingDays(2, start)->secondsSince1970, 1767281400.123456 + 2 * 86400);
  EXPECT_DOUBLE_EQ(utc.dateByAddingDays(-1, start)->secondsSince1970, 1767281400.123456 - 86400);
}

TEST(CalendarTest, CurrentFollowsTZ) {
  {
    ScopedTZ tz("Asia/Tokyo");
    EXPECT_EQ(Calendar::current().components(at("2026-01-01T15:30:00Z"))->day, 2);
  }
  {
    // The leading colon is a form POSIX allows for TZ. 03:00Z on 1 January is 22:00 on 31 December
    // in New York.
    ScopedTZ tz(":America/New_York");
    EXPECT_EQ(Calendar::current().components(at("2026-01-01T03:00:00Z"))->day, 31);
  }
}

}  // namespace
}  // namespace calendar_test
}  // namespace brelt
