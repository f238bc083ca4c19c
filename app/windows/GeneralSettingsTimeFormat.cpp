/*
 * Formats a moment as a short time of day through ICU, in US English or Korean and in the given
 * time zone. An empty string stands for failure, so callers need no error handling but must cope
 * with an empty text.
 */
#include "app/windows/GeneralSettingsTimeFormat.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace brelt {

std::string formatShortTimeOfDay(Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  const double seconds = date.secondsSince1970;
  // ICU counts milliseconds in a double; keep far away from where that loses whole minutes.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) return {};
  const icu::Locale locale = language == ResolvedAppLanguage::en ? icu::Locale("en", "US") : icu::Locale("ko", "KR");
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (format == nullptr) return {};
  const std::string& id = timeZone.identifier();
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
  UErrorCode status = U_ZERO_ERROR;
  // The formatter's calendar is replaced as a whole below, zone included, so this one has to carry
  // the zone itself. Until it is released the unique_ptr owns it, and the early return on failure
  // frees it.
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)),
                                                           locale, status);
  if (U_FAILURE(status)) return {};
  // The formatter takes ownership here, hence release(); keeping the pointer as well would delete
  // the calendar twice.
  format->adoptCalendar(calendar.release());
  icu::UnicodeString text;
  // ICU dates are milliseconds since 1970, so 90 seconds goes in as 90000.
  format->format(seconds * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace brelt
