/*
 * Turns dates, durations and window keys into short Korean or English labels. Clock texts check
 * that both dates fit the calendar, take the calling thread's ICU objects, point them at the
 * wanted zone, and only then compare days and format. The "checked" and countdown texts wrap the
 * clock and duration texts and pass their empty or absent results on. Durations and window names
 * need only integer arithmetic and no ICU state.
 */
#include "base/UsageTimeFormatter.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <climits>
#include <cmath>
#include <memory>

#include "base/IntegerText.h"
#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {
namespace UsageTimeFormatter {

namespace {

// ICU's calendars cover about ±5.8 million years; a date outside that cannot be placed.
constexpr double kMaxICUMillis = 1.8e17;

/// The formatters of one thread, re-pointed only when the zone or its offset changes. Never shared.
struct ThreadFormatCache {
  std::optional<std::string> timeZoneIdentifier;
  std::int64_t timeZoneOffset = INT64_MIN;  // no zone has this offset
  std::unique_ptr<icu::TimeZone> zone;      // the zone named by timeZoneIdentifier
  std::unique_ptr<icu::Calendar> calendar;
  std::unique_ptr<icu::SimpleDateFormat> sameDayFormatter;
  std::unique_ptr<icu::SimpleDateFormat> otherDayFormatter;
  // False when ICU could not build the objects; bringTo then fails and the clock texts come out
  // empty.
  bool usable = false;

  ThreadFormatCache() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    // GMT only fills the place until bringTo sets the wanted zone. The one status runs through all
    // three constructors, so the single check afterwards covers them.
    calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), posix, status);
    sameDayFormatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"HH:mm"), posix, status);
    otherDayFormatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"M/d HH:mm"), posix, status);
    usable = U_SUCCESS(status);
  }

  /// Points the calendar and both formatters at `id` as it stands at `reference` (milliseconds).
  bool bringTo(const std::string& id, double reference) {
    if (!usable) return false;
    std::unique_ptr<icu::TimeZone> candidate;
    const icu::TimeZone* target = zone.get();
    // A zone is created only when the identifier changes. It stays in `candidate` until its offset
    // is known, so a failure leaves the cached state as it was.
    if (!timeZoneIdentifier || *timeZoneIdentifier != id || !zone) {
      candidate.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
      if (!candidate) return false;
      target = candidate.get();
    }
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // `false` says that `reference` is in UTC rather than local time. The offsets come back in
    // milliseconds.
    target->getOffset(reference, false, raw, dst, status);
    if (U_FAILURE(status)) return false;
    const std::int64_t offset = (static_cast<std::int64_t>(raw) + dst) / 1000;
    if (!candidate && offset == timeZoneOffset && calendar->getTimeZone() == *zone) return true;
    if (candidate) zone = std::move(candidate);
    calendar->setTimeZone(*zone);
    // The formatters keep their own copies of the calendar, so the times sameDay sets on
    // `calendar` do not reach them.
    sameDayFormatter->setCalendar(*calendar);
    otherDayFormatter->setCalendar(*calendar);
    sameDayFormatter->setTimeZone(*zone);
    otherDayFormatter->setTimeZone(*zone);
    timeZoneIdentifier = id;
    timeZoneOffset = offset;
    return true;
  }

  // Needs bringTo first, as the day depends on the calendar's zone. The era is compared too
  // because years are counted within an era: year 5 BC and year 5 AD both read as 5.
  bool sameDay(double a, double b) {
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(a, status);
    const int32_t eraA = calendar->get(UCAL_ERA, status);
    const int32_t yearA = calendar->get(UCAL_YEAR, status);
    const int32_t dayA = calendar->get(UCAL_DAY_OF_YEAR, status);
    calendar->setTime(b, status);
    const int32_t eraB = calendar->get(UCAL_ERA, status);
    const int32_t yearB = calendar->get(UCAL_YEAR, status);
    const int32_t dayB = calendar->get(UCAL_DAY_OF_YEAR, status);
    return U_SUCCESS(status) && eraA == eraB && yearA == yearB && dayA == dayB;
  }
};

ThreadFormatCache& threadCache() {
  thread_local std::unique_ptr<ThreadFormatCache> cache;
  if (!cache) cache = std::make_unique<ThreadFormatCache>();
  return *cache;
}

bool placeable(Date date, double& millis) {
  millis = date.secondsSince1970 * 1000.0;
  // Also catches a product that overflowed to infinity.
  return std::isfinite(millis) && std::fabs(millis) <= kMaxICUMillis;
}

// The unit carries its own spacing, so "d " can be followed directly by a second part, as in "1d
// 1h".
std::string join(ResolvedAppLanguage language, std::int64_t value, std::string_view ko, std::string_view en) {
  return formatInteger(value) + text(language, ko, en);
}

}  // namespace

std::string formatResetTime(Date date, Date relativeTo, const TimeZone& timeZone) {
  double dateMillis = 0;
  double referenceMillis = 0;
  if (!placeable(date, dateMillis) || !placeable(relativeTo, referenceMillis)) return {};
  ThreadFormatCache& cache = threadCache();
  if (!cache.bringTo(timeZone.identifier(), referenceMillis)) return {};
  // The day is judged in the given zone, not by elapsed time: 00:10 seen from 23:30 the evening
  // before gets the form with the date.
  icu::SimpleDateFormat& formatter =
      cache.sameDay(dateMillis, referenceMillis) ? *cache.sameDayFormatter : *cache.otherDayFormatter;
  icu::UnicodeString out;
  formatter.format(dateMillis, out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string formatObservedAt(Date date, Date relativeTo, const TimeZone& timeZone, ResolvedAppLanguage language) {
  const std::string time = formatResetTime(date, relativeTo, timeZone);
  if (time.empty()) return {};
  return language == ResolvedAppLanguage::ko ? time + " 확인" : "Checked " + time;
}

std::optional<std::string> formatRemainingDuration(Date date, Date relativeTo, ResolvedAppLanguage language) {
  const double difference = date.timeIntervalSince(relativeTo);
  if (!(difference >= 1)) return std::nullopt;  // also NaN
  const auto seconds = exactInt64(std::trunc(difference));
  if (!seconds) return std::nullopt;
  // Under a minute shows as 1 minute; from there on, partial minutes are dropped. 90061 seconds
  // give m = 1501, so 1 day, 1 hour and 1 minute, shown as "1d 1h" because minutes are left out
  // once there are days.
  const std::int64_t m = *seconds < 60 ? 1 : *seconds / 60;
  const std::int64_t days = m / 1440;
  const std::int64_t hours = (m % 1440) / 60;
  const std::int64_t minutes = m % 60;
  if (m >= 1440) {
    if (hours >= 1) return join(language, days, "일 ", "d ") + join(language, hours, "시간", "h");
    return join(language, days, "일", "d");
  }
  if (m >= 60) {
    if (minutes != 0) return join(language, hours, "시간 ", "h ") + join(language, minutes, "분", "m");
    return join(language, hours, "시간", "h");
  }
  return join(language, m, "분", "m");
}

std::optional<std::string> formatRemainingCountdown(Date date, Date relativeTo, ResolvedAppLanguage language) {
  auto duration = formatRemainingDuration(date, relativeTo, language);
  if (!duration) return std::nullopt;
  return language == ResolvedAppLanguage::ko ? *duration + " 후" : "in " + *duration;
}

// Fixed keys win over a duration, a positive duration wins over a key that contains one, and the
// "primary" and "secondary" names come last. So "primary" with 300 minutes is "5h", not "Primary".
std::string windowLabel(const std::string& windowKey, std::optional<std::int64_t> durationMinutes,
                        ResolvedAppLanguage language) {
  std::string key = windowKey;
  std::optional<std::int64_t> duration = durationMinutes;
  // Rule 5 restarts once at most: its replacement key "custom" cannot match it again.
  for (int pass = 0; pass < 2; ++pass) {
    if (key == "five_hour") return text(language, "5시간", "5h");
    if (key == "seven_day") return text(language, "주간", "Weekly");
    if (key == "daily") return text(language, "일간", "Daily");
    if (duration && *duration > 0) {
      const std::int64_t m = *duration;
      // The week and the day must be tested before the divisions below, which would name them "7d"
      // and "1d".
      if (m == 10080) return text(language, "주간", "Weekly");
      if (m == 1440) return text(language, "일간", "Daily");
      if (m == 300) return text(language, "5시간", "5h");
      // Uses the largest unit that divides exactly: 2880 is "2d", 120 is "2h", and 90 stays "90m".
      if (m % 1440 == 0) return join(language, m / 1440, "일", "d");
      if (m % 60 == 0) return join(language, m / 60, "시간", "h");
      return join(language, m, "분", "m");
    }
    constexpr std::string_view kPrefix = "window_";
    if (key.size() > kPrefix.size() && startsWith(key, kPrefix) && endsWith(key, "m")) {
      // For "window_90m" the middle is "90"; the second pass then runs with a duration of 90 and
      // returns "90m".
      const std::string_view middle = std::string_view(key).substr(kPrefix.size(), key.size() - kPrefix.size() - 1);
      if (auto minutes = parseDecimalInt64(middle)) {
        key = "custom";
        duration = *minutes;
        continue;
      }
    }
    break;
  }
  if (key == "primary" || key == "default") return text(language, "기본", "Primary");
  if (key == "secondary") return text(language, "보조", "Secondary");
  return key;
}

}  // namespace UsageTimeFormatter
}  // namespace brelt
