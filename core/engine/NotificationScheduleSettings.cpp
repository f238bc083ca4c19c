/*
 * Tells whether a moment lies in the daily allowed span and, if not, when that span next opens.
 * Decoding and direct assignment can leave minutes outside a day, so the rules and labels pass
 * them through `normalizedMinutes` before use. Equality, hashing and encoding take the stored
 * numbers instead: -60 and 1380 behave alike but are not equal.
 */
#include "core/engine/NotificationScheduleSettings.h"

#include "base/Hasher.h"

namespace brelt {
namespace {

constexpr std::int64_t kMinutesPerDay = 1440;

// Correct for 0 to 99 only; `timeLabel` passes at most 23 and 59.
std::string twoDigits(std::int64_t value) {
  const char text[] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  return std::string(text, 2);
}

}  // namespace

NotificationScheduleSettings::NotificationScheduleSettings(bool restricted, std::int64_t start, std::int64_t end)
    : restrictToAllowedHours(restricted),
      startMinutesFromMidnight(normalizedMinutes(start)),
      endMinutesFromMidnight(normalizedMinutes(end)) {}

std::int64_t NotificationScheduleSettings::normalizedMinutes(std::int64_t minutes) {
  // The remainder lies in (-1440, 1440), so adding a day cannot overflow.
  return (minutes % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
}

bool NotificationScheduleSettings::isAllowedTime(Date date, const Calendar& calendar) const {
  if (!restrictToAllowedHours) return true;
  const std::int64_t start = normalizedMinutes(startMinutesFromMidnight);
  const std::int64_t end = normalizedMinutes(endMinutesFromMidnight);
  if (start == end) return true;
  const std::int64_t minute = minutesFromMidnight(date, calendar);
  if (start < end) return start <= minute && minute < end;
  // The span wraps past midnight, so either side is enough. With 1320 to 420 (22:00 to 07:00),
  // 1410 passes the first test, 419 the second, and 720 neither.
  return minute >= start || minute < end;
}

std::optional<Date> NotificationScheduleSettings::nextAllowedDate(Date after, const Calendar& calendar) const {
  if (isAllowedTime(after, calendar)) return after;
  const Date todayStart = date(startMinutesFromMidnight, calendar, after);
  // With 09:00 to 22:00, 08:00 gives 09:00 the same day, while 23:00 is past that start and goes
  // on to tomorrow. If the calendar cannot form today's start, `date` returns `after` itself,
  // which fails this strict comparison and also leads to the next day.
  if (todayStart > after) return todayStart;
  const auto nextDay = calendar.dateByAddingDays(1, after);
  if (!nextDay) return std::nullopt;
  // The start minute is set on the new day rather than adding 24 hours to today's start, so the
  // local clock time holds when a day is longer or shorter.
  return date(startMinutesFromMidnight, calendar, *nextDay);
}

std::int64_t NotificationScheduleSettings::minutesFromMidnight(Date date, const Calendar& calendar) {
  const auto parts = calendar.components(date);
  // A date that cannot be placed is thus judged as midnight: refused by 540 to 1320, allowed by
  // 1320 to 420.
  if (!parts) return 0;
  return normalizedMinutes(parts->hour * 60 + parts->minute);
}

Date NotificationScheduleSettings::date(std::int64_t minutesFromMidnight, const Calendar& calendar, Date reference) {
  const auto parts = calendar.components(reference);
  if (!parts) return reference;
  const std::int64_t minutes = normalizedMinutes(minutesFromMidnight);
  return calendar.date(parts->year, parts->month, parts->day, minutes / 60, minutes % 60, 0).value_or(reference);
}

std::string NotificationScheduleSettings::timeLabel(std::int64_t minutes) {
  const std::int64_t m = normalizedMinutes(minutes);
  return twoDigits(m / 60) + ":" + twoDigits(m % 60);
}

std::string NotificationScheduleSettings::allowedHoursLabel() const {
  return timeLabel(startMinutesFromMidnight) + " ~ " + timeLabel(endMinutesFromMidnight);
}

NotificationScheduleSettings NotificationScheduleSettings::decodeJson(const json::ObjectReader& r) {
  // Assigns the fields directly because the three-argument constructor would reduce the minutes,
  // and encoding would then write other numbers than were read.
  NotificationScheduleSettings out;
  out.restrictToAllowedHours = r.required<bool>("restrictToAllowedHours");
  out.startMinutesFromMidnight = r.required<std::int64_t>("startMinutesFromMidnight");
  out.endMinutesFromMidnight = r.required<std::int64_t>("endMinutesFromMidnight");
  return out;
}

void NotificationScheduleSettings::encodeJson(json::ObjectWriter& w) const {
  w.required("restrictToAllowedHours", restrictToAllowedHours);
  w.required("startMinutesFromMidnight", startMinutesFromMidnight);
  w.required("endMinutesFromMidnight", endMinutesFromMidnight);
}

std::size_t NotificationScheduleSettings::hashValue() const {
  Hasher h;
  h.combine(restrictToAllowedHours ? 1 : 0);
  h.integer(startMinutesFromMidnight);
  h.integer(endMinutesFromMidnight);
  return h.finalize();
}

}  // namespace brelt
