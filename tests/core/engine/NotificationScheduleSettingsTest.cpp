/*
 * Checks the daily hours in which notifications may be shown: whether an instant is allowed, when
 * the next allowed instant comes, and how minutes from midnight are normalised, printed and
 * stored. Minutes outside one day are wrapped into it whenever they are used. The constructor
 * stores the wrapped values, while decoding keeps the originals, so code that reads the fields
 * directly can meet either. All times of day are judged in the zone of the calendar passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/UsageDateCodec.h"
#include "core/engine/NotificationScheduleSettings.h"

namespace brelt {
namespace notification_schedule_settings_test {
namespace {

Date at(const char* iso) { return UsageDateCodec::parseISO8601(iso).value(); }

// The calendar is built on first use and then shared, so the returned reference stays valid for
// the whole run.
const Calendar& seoul() {
  static const Calendar calendar(TimeZone::fromIdentifier("Asia/Seoul").value());
  return calendar;
}

/// 2026-01-05 (a Monday) at hh:mm:ss in Seoul.
Date seoulTime(int hour, int minute, int second = 0) { return seoul().date(2026, 1, 5, hour, minute, second).value(); }

// The values pass through the constructor, which wraps them into 0 to 1439; raw minutes have to be
// assigned to the fields instead.
NotificationScheduleSettings restricted(std::int64_t start, std::int64_t end) { return {true, start, end}; }

TEST(NotificationScheduleSettingsTest, AllowedHours) {
  struct Case {
    const char* name;
    NotificationScheduleSettings settings;
    int hour, minute, second;
    bool allowed;
  };
  // 540 is 09:00 and 1320 is 22:00. The start is allowed and the end is not, so 21:59:59 passes
  // and 22:00 does not.
  const auto day = restricted(540, 1320);
  // A start later than the end spans midnight: 22:00 to 07:00 allows the late evening and the
  // early morning.
  const auto night = restricted(1320, 420);
  auto stored = NotificationScheduleSettings();  // as decoded: minutes kept as they were written
  stored.restrictToAllowedHours = true;
  stored.startMinutesFromMidnight = -60;
  stored.endMinutesFromMidnight = 1500;
  // 1440 wraps to 0, so start and end become equal, and equal ends mean the whole day is allowed,
  // not none of it.
  auto wholeDay = stored;
  wholeDay.startMinutesFromMidnight = 0;
  wholeDay.endMinutesFromMidnight = 1440;
  const Case cases[] = {
      {"09-22 at 08:59", day, 8, 59, 59, false},
      {"09-22 at 09:00", day, 9, 0, 0, true},
      {"09-22 at 21:59:59", day, 21, 59, 59, true},
      {"09-22 at 22:00", day, 22, 0, 0, false},
      {"22-07 at 23:30", night, 23, 30, 0, true},
      {"22-07 at 00:00", night, 0, 0, 0, true},
      {"22-07 at 06:59", night, 6, 59, 0, true},
      {"22-07 at 07:00", night, 7, 0, 0, false},
      {"22-07 at 12:00", night, 12, 0, 0, false},
      {"22-07 at 21:59", night, 21, 59, 0, false},
      {"start equals end", restricted(600, 600), 3, 0, 0, true},
      {"0 to 1440 as stored", wholeDay, 12, 0, 0, true},
      {"not restricted", NotificationScheduleSettings(false, 540, 1320), 3, 0, 0, true},
      {"stored -60..1500 acts as 23:00-01:00, at 23:00", stored, 23, 0, 0, true},
      {"stored -60..1500 at 00:59", stored, 0, 59, 0, true},
      {"stored -60..1500 at 01:00", stored, 1, 0, 0, false},
      {"stored -60..1500 at 22:59", stored, 22, 59, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.settings.isAllowedTime(seoulTime(c.hour, c.minute, c.second), seoul()), c.allowed);
  }
}

TEST(NotificationScheduleSettingsTest, NextAllowedDate) {
  struct Case {
    const char* name;
    NotificationScheduleSettings settings;
    Date date;
    std::optional<Date> expected;
  };
  const auto day = restricted(540, 1320);
  // An instant already inside the hours comes back unchanged with its seconds, while a later start
  // falls on the full minute. If the instant cannot be placed in a calendar there is no answer,
  // even though minutesFromMidnight gives 0 for it.
  const Case cases[] = {
      {"inside the hours: the date itself", day, seoulTime(10, 0, 30), seoulTime(10, 0, 30)},
      {"before the hours: 09:00 the same day", day, seoulTime(7, 10), seoulTime(9, 0)},
      {"after the hours: 09:00 the next day", day, seoulTime(23, 15), seoul().date(2026, 1, 6, 9, 0, 0)},
      {"across a month end", day, seoul().date(2026, 1, 31, 23, 0, 0).value(), seoul().date(2026, 2, 1, 9, 0, 0)},
      {"wrapping hours: the start this evening", restricted(1320, 420), seoulTime(12, 0), seoulTime(22, 0)},
      {"not restricted", NotificationScheduleSettings(false, 540, 1320), seoulTime(3, 0), seoulTime(3, 0)},
      {"a date no calendar can place", day, Date(std::nan("")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto next = c.settings.nextAllowedDate(c.date, seoul());
    // Presence is compared first and ends the test on a mismatch, so the expected value below is
    // not read when it is absent.
    ASSERT_EQ(next.has_value(), c.expected.has_value());
    if (next) {
      EXPECT_EQ(*next, *c.expected);
    }
  }
}

TEST(NotificationScheduleSettingsTest, NextAllowedDateAcrossDaylightSavingChanges) {
  // The start is found as a wall-clock time on the right day, not by adding a number of minutes.
  // In the first case clocks go from 23:15 to 09:00, 9 h 45 min, but only 8 h 45 min pass, so
  // plain addition would land an hour late; in autumn it would land an hour early.
  const Calendar newYork(TimeZone::fromIdentifier("America/New_York").value());
  // 23:15 EST on the eve of the change: 09:00 EDT is 13:00Z, 23 hours of clock time later.
  EXPECT_EQ(restricted(540, 1320).nextAllowedDate(at("2026-03-08T04:15:00Z"), newYork), at("2026-03-08T13:00:00Z"));
  // A start inside the skipped hour reads as the same minute after the jump (03:30 EDT).
  EXPECT_EQ(restricted(150, 300).nextAllowedDate(at("2026-03-08T06:00:00Z"), newYork), at("2026-03-08T07:30:00Z"));
  // Falling back: 09:00 EST the next day is 14:00Z.
  EXPECT_EQ(restricted(540, 1320).nextAllowedDate(at("2026-11-01T03:30:00Z"), newYork), at("2026-11-01T14:00:00Z"));
}

TEST(NotificationScheduleSettingsTest, MinutesAndLabels) {
  struct Case {
    std::int64_t minutes, normalized;
    const char* label;
  };
  // Wrapping gives a result from 0 to 1439 for negative input too: -60 + 1440 is 1380. The int64
  // ends must not overflow on the way: the maximum leaves 1087, and the minimum leaves -1088,
  // which becomes 352, or 05:52.
  const Case cases[] = {
      {540, 540, "09:00"},
      {-60, 1380, "23:00"},
      {-1, 1439, "23:59"},
      {1440, 0, "00:00"},
      {1500, 60, "01:00"},
      {0, 0, "00:00"},
      {std::numeric_limits<std::int64_t>::min(), 352, "05:52"},
      {std::numeric_limits<std::int64_t>::max(), 1087, "18:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(NotificationScheduleSettings::normalizedMinutes(c.minutes), c.normalized);
    EXPECT_EQ(NotificationScheduleSettings::timeLabel(c.minutes), c.label);
  }
  EXPECT_EQ(NotificationScheduleSettings().allowedHoursLabel(), "09:00 ~ 22:00");
  const NotificationScheduleSettings made(true, -60, 1500);
  EXPECT_EQ(made.startMinutesFromMidnight, 1380);
  EXPECT_EQ(made.endMinutesFromMidnight, 60);

  // 15:30:45Z is 00:30:45 in Seoul, and the seconds are dropped.
  EXPECT_EQ(NotificationScheduleSettings::minutesFromMidnight(at("2026-01-01T15:30:45Z"), seoul()), 30);
  EXPECT_EQ(NotificationScheduleSettings::minutesFromMidnight(Date(std::nan("")), seoul()), 0);
  // On the reference date's day in Seoul (2026-01-02 00:30 there).
  EXPECT_EQ(NotificationScheduleSettings::date(540, seoul(), at("2026-01-01T15:30:00Z")), at("2026-01-02T00:00:00Z"));
  // -60 means 23:00 on the reference day itself, not on the day before, so the result is 14:00Z on
  // the 2nd.
  EXPECT_EQ(NotificationScheduleSettings::date(-60, seoul(), at("2026-01-01T15:30:00Z")), at("2026-01-02T14:00:00Z"));
  // An unusable reference date gives an unusable date back, not an invented one.
  const Date nowhere(std::nan(""));
  EXPECT_TRUE(std::isnan(NotificationScheduleSettings::date(540, seoul(), nowhere).secondsSince1970));
}

TEST(NotificationScheduleSettingsTest, JSON) {
  auto decoded = json::decode<NotificationScheduleSettings>(
      R"({"restrictToAllowedHours":true,"startMinutesFromMidnight":-60,"endMinutesFromMidnight":1500})");
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded->startMinutesFromMidnight, -60);  // kept as stored
  EXPECT_EQ(decoded->endMinutesFromMidnight, 1500);
  EXPECT_EQ(json::encode(*decoded).value(),
            R"({"endMinutesFromMidnight":1500,"restrictToAllowedHours":true,"startMinutesFromMidnight":-60})");
  // A missing minute field is an error here, unlike in the alert rules, where absent keys take
  // defaults.
  EXPECT_FALSE(
      json::decode<NotificationScheduleSettings>(R"({"restrictToAllowedHours":true,"startMinutesFromMidnight":60})")
          .ok());
}

}  // namespace
}  // namespace notification_schedule_settings_test
}  // namespace brelt
