#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Calendar.h"
#include "base/Date.h"
#include "base/Json.h"

namespace brelt {

/// The hours of the day during which alert and failure notifications may be delivered. The start
/// is the first allowed minute after local midnight, the end the first minute no longer allowed;
/// a start after the end wraps past midnight, and equal ends allow the whole day.
///
/// JSON: the three field names, all required. Decoded minutes stay as stored (any integer); every
/// rule below reduces them into a day first, so -60 acts as 23:00 and 1500 as 01:00.
struct NotificationScheduleSettings {
  bool restrictToAllowedHours = false;
  std::int64_t startMinutesFromMidnight = 540;
  std::int64_t endMinutesFromMidnight = 1320;

  NotificationScheduleSettings() = default;
  /// Stores both minute values reduced into 0...1439.
  NotificationScheduleSettings(bool restrictToAllowedHours, std::int64_t startMinutesFromMidnight,
                               std::int64_t endMinutesFromMidnight);

  /// m modulo 1440 in 0...1439, also for negative m (-1 gives 1439, 1440 gives 0).
  [[nodiscard]] static std::int64_t normalizedMinutes(std::int64_t minutes);

  /// Whether a notification may be delivered at `date` (seconds ignored). Always true when not
  /// restricted or when start and end are the same minute.
  [[nodiscard]] bool isAllowedTime(Date date, const Calendar& calendar) const;

  /// The earliest moment at or after `date` at which a notification is allowed: the date itself,
  /// else the start of the allowed hours that day or the next. Absent when the calendar cannot move
  /// the date by a day.
  [[nodiscard]] std::optional<Date> nextAllowedDate(Date after, const Calendar& calendar) const;

  /// The minute of the day (0...1439) of the calendar's hour and minute at `date`; 0 when the
  /// calendar cannot place the date.
  [[nodiscard]] static std::int64_t minutesFromMidnight(Date date, const Calendar& calendar);

  /// The moment on `reference`'s calendar day at the normalised minute (second 0); `reference`
  /// itself when the calendar cannot form it.
  [[nodiscard]] static Date date(std::int64_t minutesFromMidnight, const Calendar& calendar, Date reference);

  /// The normalised minute as "HH:mm" (540 gives "09:00", -60 gives "23:00").
  [[nodiscard]] static std::string timeLabel(std::int64_t minutes);

  /// "09:00 ~ 22:00".
  [[nodiscard]] std::string allowedHoursLabel() const;

  static NotificationScheduleSettings decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const NotificationScheduleSettings&, const NotificationScheduleSettings&) = default;
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::NotificationScheduleSettings> {
  std::size_t operator()(const brelt::NotificationScheduleSettings& v) const { return v.hashValue(); }
};
