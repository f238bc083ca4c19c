#include "base/ShortTimeOfDay.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace brelt {
namespace {

// Far inside both ICU's calendar range (about 1.8e14 s) and the range where a double still counts
// milliseconds exactly, and far beyond any date a reading or a schedule carries.
constexpr double kMaxSeconds = 1e13;

}  // namespace

std::string formatShortTimeOfDay(Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  const double seconds = date.secondsSince1970;
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return {};
  const icu::Locale locale = language == ResolvedAppLanguage::en ? icu::Locale("en", "US") : icu::Locale("ko", "KR");
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (format == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.identifier())), locale, status);
  if (U_FAILURE(status)) return {};
  format->adoptCalendar(calendar.release());  // the calendar carries the zone
  icu::UnicodeString text;
  format->format(seconds * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace brelt
