/*
 * Checks the texts shown for usage windows: reset and observation times, remaining durations,
 * countdowns and window labels, in Korean and English. It also covers the decimal parser and the
 * time zone type. Most tests are tables fed to one formatter, with instants built from ISO texts
 * by a helper that uses the date codec, so a broken parser shows up here too. Time zones are
 * passed in explicitly, except in the test of the current zone, which changes the TZ variable for
 * a limited scope. Dates that cannot be placed must give an empty text or no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "base/IntegerText.h"
#include "base/TimeZone.h"
#include "base/UsageDateCodec.h"
#include "base/UsageTimeFormatter.h"

namespace brelt {
namespace usage_time_formatter_test {
namespace {

using UsageTimeFormatter::formatObservedAt;
using UsageTimeFormatter::formatRemainingCountdown;
using UsageTimeFormatter::formatRemainingDuration;
using UsageTimeFormatter::formatResetTime;
using UsageTimeFormatter::windowLabel;

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

// A text that fails to parse is reported by name, and the default date is used instead, so the
// test continues without reading an empty optional.
Date iso(const char* text) {
  auto date = UsageDateCodec::parseISO8601(text);
  EXPECT_TRUE(date.has_value()) << text;
  return date.value_or(Date());
}

// Falls back to UTC after reporting the failure. A missing zone on the host therefore shows up
// first as this expectation, then as wrong clock times.
TimeZone zone(const char* id) {
  auto z = TimeZone::fromIdentifier(id);
  EXPECT_TRUE(z.has_value()) << id;
  return z.value_or(TimeZone::utc());
}

/// Sets TZ for the life of the object and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* value) {
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the environment changes.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", value, 1);
  }
  // An unset variable and an empty one are different states, so each is restored as it was. The
  // environment belongs to the whole process, so no other thread should use it while such an
  // object lives.
  ~ScopedTZ() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(UsageTimeFormatterTest, ResetTimeShowsTheDayOnlyWhenItDiffers) {
  // This is 13:00 in UTC and 22:00 in Seoul, both on 7 March, which is what the rows are compared
  // with.
  const Date reference = iso("2025-03-07T22:00:00+09:00");
  struct Case {
    const char* name;
    const char* date;
    const char* zone;
    const char* expected;
  };
  const Case cases[] = {
      {"later the same day", "2025-03-07T23:59:00+09:00", "Asia/Seoul", "23:59"},
      {"just after midnight", "2025-03-08T00:01:00+09:00", "Asia/Seoul", "3/8 00:01"},
      {"earlier the same day, two-digit hour", "2025-03-07T09:30:00+09:00", "Asia/Seoul", "09:30"},
      {"the day before", "2025-03-06T23:59:00+09:00", "Asia/Seoul", "3/6 23:59"},
      {"another year never shows the year", "2026-11-02T05:06:00+09:00", "Asia/Seoul", "11/2 05:06"},
      // The same two instants fall on one day in UTC (13:00 and 15:30) but not in Seoul.
      {"day decided in the zone", "2025-03-07T15:30:00Z", "UTC", "15:30"},
      {"day decided in the zone, Seoul", "2025-03-07T15:30:00Z", "Asia/Seoul", "3/8 00:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both instants have to be turned into the zone's calendar before their days are compared.
    // 15:30 UTC is still 7 March in UTC, but 00:30 on 8 March in Seoul, so only Seoul adds the
    // day.
    EXPECT_EQ(formatResetTime(iso(c.date), reference, zone(c.zone)), c.expected);
  }
}

TEST(UsageTimeFormatterTest, OneThreadAlternatingZonesGetsEachZonesClock) {
  const Date instant = iso("2025-03-07T13:00:00Z");
  // Seoul comes back after two other zones, so a formatter kept from an earlier call with the
  // wrong zone would show the wrong clock.
  const char* zones[] = {"Asia/Seoul", "UTC", "America/New_York", "Asia/Seoul", "Asia/Kolkata"};
  const char* expected[] = {"22:00", "13:00", "08:00", "22:00", "18:30"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(zones[i]);
    // The instant is its own reference, so the day never differs and only the clock time is
    // returned.
    EXPECT_EQ(formatResetTime(instant, instant, zone(zones[i])), expected[i]);
  }
}

TEST(UsageTimeFormatterTest, SameZoneAcrossADaylightSavingChange) {
  const TimeZone newYork = zone("America/New_York");
  // Standard time (UTC-5), then daylight time (UTC-4) under the same identifier.
  EXPECT_EQ(formatResetTime(iso("2025-03-08T17:00:00Z"), iso("2025-03-08T17:00:00Z"), newYork), "12:00");
  // An offset kept from the call above would give 11:00, since 16:00 UTC is 12:00 only at UTC-4.
  // The identifier alone is therefore not enough to reuse an offset.
  EXPECT_EQ(formatResetTime(iso("2025-03-10T16:00:00Z"), iso("2025-03-10T16:00:00Z"), newYork), "12:00");
  // Each instant needs its own offset: the date is in standard time and the reference in daylight
  // time.
  EXPECT_EQ(formatResetTime(iso("2025-03-08T17:00:00Z"), iso("2025-03-10T16:00:00Z"), newYork), "3/8 12:00");
}

TEST(UsageTimeFormatterTest, EachThreadFormatsWithItsOwnCache) {
  const Date instant = iso("2025-03-07T13:00:00Z");
  // Each thread writes to its own string, and the main thread reads them only after the joins, so
  // no lock is needed.
  std::string seoul;
  std::string utc;
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) seoul = formatResetTime(instant, instant, zone("Asia/Seoul"));
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) utc = formatResetTime(instant, instant, TimeZone::utc());
  });
  a.join();
  b.join();
  EXPECT_EQ(seoul, "22:00");
  EXPECT_EQ(utc, "13:00");
}

TEST(UsageTimeFormatterTest, ObservedAtInBothLanguages) {
  const Date reference = iso("2025-03-07T22:00:00+09:00");
  const TimeZone seoul = zone("Asia/Seoul");
  EXPECT_EQ(formatObservedAt(iso("2025-03-07T14:05:00+09:00"), reference, seoul, ko), "14:05 확인");
  EXPECT_EQ(formatObservedAt(iso("2025-03-07T14:05:00+09:00"), reference, seoul, en), "Checked 14:05");
  // The reference is two days later, so the day appears as in the reset time. The Korean word
  // follows the time, while the English one comes before it.
  EXPECT_EQ(formatObservedAt(iso("2025-03-07T09:30:00+09:00"), iso("2025-03-09T10:00:00+09:00"), seoul, ko),
            "3/7 09:30 확인");
  EXPECT_EQ(formatObservedAt(iso("2025-03-07T09:30:00+09:00"), iso("2025-03-09T10:00:00+09:00"), seoul, en),
            "Checked 3/7 09:30");
}

TEST(UsageTimeFormatterTest, DatesTheCalendarCannotPlaceGiveNoText) {
  const Date now = iso("2025-03-07T13:00:00Z");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The last value is finite and the date codec can still write it as text, but this formatter
  // refuses it. The two have different ranges.
  const Date cases[] = {Date(nan), Date(inf), Date(-inf), Date(1e300), Date(-1e300), Date(1e15)};
  for (Date d : cases) {
    SCOPED_TRACE(d.secondsSince1970);
    EXPECT_EQ(formatResetTime(d, now, TimeZone::utc()), "");
    // An unusable reference also gives an empty text, because without it there is no way to tell
    // whether the day must be shown.
    EXPECT_EQ(formatResetTime(now, d, TimeZone::utc()), "");
    EXPECT_EQ(formatObservedAt(d, now, TimeZone::utc(), en), "");
  }
  // Far but placeable: some text, no crash.
  EXPECT_FALSE(formatResetTime(Date(1e12), now, TimeZone::utc()).empty());
}

TEST(UsageTimeFormatterTest, RemainingDurationAtItsBorders) {
  const Date now(1'741'352'400);
  struct Case {
    const char* name;
    double seconds;
    std::optional<std::string> ko;
    std::optional<std::string> en;
  };
  // The difference is cut to whole seconds, and below 1 there is no text. Anything from 1 to 59 s
  // shows as one minute; otherwise seconds are dropped, so 119 s is 1m. At most two neighbouring
  // units appear and a zero unit is left out: 3659.99 s is 1 hour and 59 seconds, shown as 1h.
  const Case cases[] = {
      {"0.9 s", 0.9, std::nullopt, std::nullopt},
      {"exactly now", 0, std::nullopt, std::nullopt},
      {"in the past", -5, std::nullopt, std::nullopt},
      {"1 s is one minute", 1, "1분", "1m"},
      {"59 s", 59, "1분", "1m"},
      {"119 s is not rounded up", 119, "1분", "1m"},
      {"120 s", 120, "2분", "2m"},
      {"3599 s", 3599, "59분", "59m"},
      {"3600 s", 3600, "1시간", "1h"},
      {"3660 s", 3660, "1시간 1분", "1h 1m"},
      {"a day less a second", 86399, "23시간 59분", "23h 59m"},
      {"86400 s", 86400, "1일", "1d"},
      {"90000 s", 90000, "1일 1시간", "1d 1h"},
      {"leftover minutes dropped", 86400 + 2 * 3600 + 59 * 60, "1일 2시간", "1d 2h"},
      {"fraction truncated", 3659.99, "1시간", "1h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatRemainingDuration(now.addingTimeInterval(c.seconds), now, ko), c.ko);
    EXPECT_EQ(formatRemainingDuration(now.addingTimeInterval(c.seconds), now, en), c.en);
  }
}

TEST(UsageTimeFormatterTest, CountdownNeverShowsAZeroDuration) {
  const Date now(1'741'352'400);
  // 2 * 3600 + 300 is 7,500 s, which is 2 hours and 5 minutes. The countdown only adds words
  // around the plain duration.
  EXPECT_EQ(formatRemainingCountdown(now.addingTimeInterval(2 * 3600 + 300), now, ko), "2시간 5분 후");
  EXPECT_EQ(formatRemainingCountdown(now.addingTimeInterval(2 * 3600 + 300), now, en), "in 2h 5m");
  EXPECT_EQ(formatRemainingCountdown(now.addingTimeInterval(1), now, en), "in 1m");
  // Half a second is cut to 0, so there is no countdown at all, the same answer as for a time
  // already past.
  EXPECT_EQ(formatRemainingCountdown(now.addingTimeInterval(0.5), now, en), std::nullopt);
  EXPECT_EQ(formatRemainingCountdown(now.addingTimeInterval(-60), now, ko), std::nullopt);
}

TEST(UsageTimeFormatterTest, NonFiniteOrHugeDifferencesGiveNoDurationAndNeverCrash) {
  const Date now(1'741'352'400);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(formatRemainingDuration(Date(nan), now, en), std::nullopt);
  // NaN compares false with every number, so a test such as "less than 1" alone would let it
  // through to the arithmetic.
  EXPECT_EQ(formatRemainingDuration(now, Date(nan), en), std::nullopt);
  EXPECT_EQ(formatRemainingDuration(Date(inf), now, en), std::nullopt);
  // Subtracting minus infinity gives plus infinity, so a bad reference can spoil the difference
  // even when the date itself is fine.
  EXPECT_EQ(formatRemainingDuration(now, Date(-inf), en), std::nullopt);
  // This value is finite but far beyond 64 bits, and converting such a double to an integer is
  // undefined in C++. The range has to be checked before the conversion.
  EXPECT_EQ(formatRemainingDuration(Date(1e300), now, en), std::nullopt);
  EXPECT_EQ(formatRemainingCountdown(Date(inf), now, ko), std::nullopt);
  // Large but countable: 10^15 s is 11,574,074,074 days and 1 hour (leftover minutes dropped).
  EXPECT_EQ(formatRemainingDuration(Date(1e15), Date(0), en), "11574074074d 1h");
}

TEST(UsageTimeFormatterTest, WindowLabels) {
  struct Case {
    const char* name;
    const char* key;
    // No value, zero and a negative number all mean that no duration is known, and the key then
    // decides.
    std::optional<std::int64_t> minutes;
    const char* ko;
    const char* en;
  };
  // The key five_hour wins even over a given duration. Elsewhere a positive duration comes first,
  // then a number inside a window_ key, then the known names, and an unknown key is returned as it
  // is. Minutes take the largest unit that divides them evenly: 2880 is 2d and 120 is 2h, but 90
  // stays 90m. Exactly 1440 and 10080 have words of their own.
  const Case cases[] = {
      {"five_hour whatever the duration", "five_hour", 10080, "5시간", "5h"},
      {"seven_day", "seven_day", std::nullopt, "주간", "Weekly"},
      {"daily", "daily", std::nullopt, "일간", "Daily"},
      {"a duration decides over primary", "primary", 300, "5시간", "5h"},
      {"primary without a duration", "primary", std::nullopt, "기본", "Primary"},
      {"default", "default", std::nullopt, "기본", "Primary"},
      {"secondary", "secondary", std::nullopt, "보조", "Secondary"},
      {"secondary with 10080", "secondary", 10080, "주간", "Weekly"},
      {"1440 minutes", "x", 1440, "일간", "Daily"},
      {"2880 minutes", "x", 2880, "2일", "2d"},
      {"120 minutes", "x", 120, "2시간", "2h"},
      {"90 minutes", "x", 90, "90분", "90m"},
      {"a duration of 0 counts as absent", "primary", 0, "기본", "Primary"},
      {"a negative duration counts as absent", "secondary", -300, "보조", "Secondary"},
      {"window_90m", "window_90m", std::nullopt, "90분", "90m"},
      {"window_1440m", "window_1440m", std::nullopt, "일간", "Daily"},
      {"window_+30m", "window_+30m", std::nullopt, "30분", "30m"},
      {"window_300m with a given duration", "window_300m", 60, "1시간", "1h"},
      {"window_0m hands on custom", "window_0m", std::nullopt, "custom", "custom"},
      {"window_-30m hands on custom", "window_-30m", std::nullopt, "custom", "custom"},
      {"window_m", "window_m", std::nullopt, "window_m", "window_m"},
      {"window_x5m", "window_x5m", std::nullopt, "window_x5m", "window_x5m"},
      {"window_ 5m has a space", "window_ 5m", std::nullopt, "window_ 5m", "window_ 5m"},
      {"out of int64 range", "window_99999999999999999999m", std::nullopt, "window_99999999999999999999m",
       "window_99999999999999999999m"},
      {"largest int64", "window_9223372036854775807m", std::nullopt, "9223372036854775807분", "9223372036854775807m"},
      {"unknown key", "weekly", std::nullopt, "weekly", "weekly"},
      {"keys are case-sensitive", "Five_Hour", std::nullopt, "Five_Hour", "Five_Hour"},
      {"empty key", "", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windowLabel(c.key, c.minutes, ko), c.ko);
    EXPECT_EQ(windowLabel(c.key, c.minutes, en), c.en);
  }
}

TEST(IntegerTextTest, ReadsWholeDecimalTextsOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // One sign and leading zeros are accepted, but the whole text has to be used up. The negative
  // range reaches one further than the positive, so a parser that reads the digits as a positive
  // int64 and negates them afterwards would lose the smallest value.
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"+30", 30},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"+-1", std::nullopt},
      {"١٢", std::nullopt},  // Arabic-Indic digits are not decimal digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDecimalInt64(c.text), c.expected);
  }
}

// The blocks change TZ one after another in one process and expect a new answer each time, so a
// zone remembered from the first call would fail. Each scope restores the variable before the next
// one sets it.
TEST(TimeZoneTest, CurrentFollowsTZ) {
  {
    ScopedTZ tz("Asia/Seoul");
    EXPECT_EQ(TimeZone::current().identifier(), "Asia/Seoul");
  }
  {
    // The leading colon is allowed in TZ before a zone name and must not become part of the
    // identifier.
    ScopedTZ tz(":Europe/Berlin");
    EXPECT_EQ(TimeZone::current().identifier(), "Europe/Berlin");
  }
  {
    // An empty value is still a value: it selects UTC and not the host's zone.
    ScopedTZ tz("");
    EXPECT_EQ(TimeZone::current().identifier(), "UTC");
  }
  {
    ScopedTZ tz("Not/AZone");
    EXPECT_FALSE(TimeZone::current().identifier().empty());  // the host's zone; no crash
  }
}

TEST(TimeZoneTest, OffsetsAndUnknownZones) {
  EXPECT_FALSE(TimeZone::fromIdentifier("Not/AZone").has_value());
  EXPECT_FALSE(TimeZone::fromIdentifier("").has_value());
  EXPECT_EQ(zone("Asia/Seoul").secondsFromGMT(iso("2025-07-01T00:00:00Z")), 9 * 3600);
  EXPECT_EQ(zone("America/New_York").secondsFromGMT(iso("2025-01-15T00:00:00Z")), -5 * 3600);
  // Same zone, different date: the offset belongs to an instant, and in July New York is one hour
  // ahead of its January offset.
  EXPECT_EQ(zone("America/New_York").secondsFromGMT(iso("2025-07-15T00:00:00Z")), -4 * 3600);
  // An instant that cannot be placed gives 0 instead of Seoul's 32,400 seconds, so a caller cannot
  // tell this answer from a real UTC offset.
  EXPECT_EQ(zone("Asia/Seoul").secondsFromGMT(Date(std::numeric_limits<double>::quiet_NaN())), 0);
  EXPECT_EQ(zone("Asia/Seoul").secondsFromGMT(Date(1e300)), 0);
}

}  // namespace
}  // namespace usage_time_formatter_test
}  // namespace brelt
