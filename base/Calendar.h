#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "base/Date.h"
#include "base/TimeZone.h"

namespace brelt {

/// The Gregorian calendar (proleptic: the same rules before 1582, as in ISO 8601 texts) in one time
/// zone, backed by ICU. A plain value; each call builds its own ICU calendar, so one may be used
/// from any thread.
///
/// Dates that ICU cannot place (not finite, or millions of years away) have no components, and no
/// date is formed there: such calls give absent.
class Calendar {
 public:
  /// The fields of one moment as read on a wall clock of the zone. `year` counts as ISO 8601 does
  /// (1 BC is year 0), `month` is 1...12.
  struct Components {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    friend bool operator==(const Components&, const Components&) = default;
  };

  explicit Calendar(TimeZone timeZone) : timeZone_(std::move(timeZone)) {}

  /// The calendar of this process's time zone (`TimeZone::current()`, which reads TZ).
  [[nodiscard]] static Calendar current();

  [[nodiscard]] const TimeZone& timeZone() const { return timeZone_; }

  [[nodiscard]] std::optional<Components> components(Date date) const;

  /// The moment the zone's clocks show that time on that day. Out-of-range fields carry over
  /// (month 13 is January of the next year). A wall time skipped by a daylight-saving change is
  /// read in the offset before the change (02:30 on a spring-forward day is 03:30); a repeated one
  /// gives its first occurrence.
  [[nodiscard]] std::optional<Date> date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                         std::int64_t minute, std::int64_t second) const;

  /// The same wall-clock time `days` calendar days later (earlier when negative): across a
  /// daylight-saving change this is not a multiple of 86,400 s.
  [[nodiscard]] std::optional<Date> dateByAddingDays(std::int64_t days, Date date) const;

  /// The first moment of the date's calendar day.
  [[nodiscard]] std::optional<Date> startOfDay(Date date) const;

  friend bool operator==(const Calendar&, const Calendar&) = default;

 private:
  TimeZone timeZone_;
};

}  // namespace brelt
