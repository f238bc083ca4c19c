#include "base/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

namespace brelt {
namespace {

// ICU clamps instants beyond about ±5.8 million years instead of failing; refuse them here so that
// a far-away date never turns silently into another one.
constexpr double kMaxMillis = 1.8e17;

std::unique_ptr<icu::GregorianCalendar> buildCalendar(const TimeZone& zone) {
  const std::string& id = zone.identifier();
  icu::TimeZone* icuZone = icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size()))));
  if (icuZone == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the zone.
  auto calendar = std::make_unique<icu::GregorianCalendar>(icuZone, icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return nullptr;
  calendar->setGregorianChange(std::numeric_limits<double>::lowest(), status);
  if (U_FAILURE(status)) return nullptr;
  calendar->setLenient(true);
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  return calendar;
}

// Building an ICU calendar loads locale data (about ten microseconds a time); cloning a configured
// one costs a small fraction of that, which matters to callers that place hundreds of days. Each
// thread keeps the calendar of the zone it used last as a template; every call still works on a
// clone of its own, so no ICU object is shared between threads or between calls.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const TimeZone& zone) {
  thread_local std::string templateZone;
  thread_local std::unique_ptr<icu::GregorianCalendar> templateCalendar;
  if (!templateCalendar || templateZone != zone.identifier()) {
    templateCalendar = buildCalendar(zone);
    if (!templateCalendar) return nullptr;
    templateZone = zone.identifier();
  }
  return std::unique_ptr<icu::GregorianCalendar>(templateCalendar->clone());
}

std::optional<double> placeableMillis(Date date) {
  const double millis = std::floor(date.secondsSince1970 * 1000.0);
  if (!std::isfinite(millis) || std::fabs(millis) > kMaxMillis) return std::nullopt;
  return millis;
}

bool fitsInt32(std::int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

Calendar Calendar::current() { return Calendar(TimeZone::current()); }

std::optional<Calendar::Components> Calendar::components(Date date) const {
  const auto millis = placeableMillis(date);
  if (!millis) return std::nullopt;
  auto calendar = makeCalendar(timeZone_);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(*millis, status);
  Components out;
  out.year = calendar->get(UCAL_EXTENDED_YEAR, status);
  out.month = calendar->get(UCAL_MONTH, status) + 1;
  out.day = calendar->get(UCAL_DATE, status);
  out.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
  out.minute = calendar->get(UCAL_MINUTE, status);
  out.second = calendar->get(UCAL_SECOND, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<Date> Calendar::date(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                   std::int64_t minute, std::int64_t second) const {
  for (std::int64_t field : {year, month - 1, day, hour, minute, second}) {
    if (!fitsInt32(field)) return std::nullopt;
  }
  auto calendar = makeCalendar(timeZone_);
  if (!calendar) return std::nullopt;
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(year));
  calendar->set(UCAL_MONTH, static_cast<int32_t>(month - 1));
  calendar->set(UCAL_DATE, static_cast<int32_t>(day));
  calendar->set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(hour));
  calendar->set(UCAL_MINUTE, static_cast<int32_t>(minute));
  calendar->set(UCAL_SECOND, static_cast<int32_t>(second));
  UErrorCode status = U_ZERO_ERROR;
  const double millis = calendar->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(millis) || std::fabs(millis) > kMaxMillis) return std::nullopt;
  return Date(millis / 1000.0);
}

std::optional<Date> Calendar::dateByAddingDays(std::int64_t days, Date date) const {
  const auto millis = placeableMillis(date);
  if (!millis || !fitsInt32(days)) return std::nullopt;
  auto calendar = makeCalendar(timeZone_);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(*millis, status);
  calendar->add(UCAL_DATE, static_cast<int32_t>(days), status);
  const double shifted = calendar->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(shifted) || std::fabs(shifted) > kMaxMillis) return std::nullopt;
  // Whole milliseconds moved: the date's own fraction of a millisecond is kept.
  return date.addingTimeInterval((shifted - *millis) / 1000.0);
}

std::optional<Date> Calendar::startOfDay(Date date) const {
  const auto millis = placeableMillis(date);
  if (!millis) return std::nullopt;
  auto calendar = makeCalendar(timeZone_);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(*millis, status);
  calendar->set(UCAL_HOUR_OF_DAY, 0);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  const double start = calendar->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(start)) return std::nullopt;
  return Date(start / 1000.0);
}

}  // namespace brelt
