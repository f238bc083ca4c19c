#include "app/dashboard/DashboardText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "base/NumberFormat.h"

namespace brelt::DashboardText {
namespace {

constexpr const char* kNoValue = "\u2013";

icu::Locale localeOf(ResolvedAppLanguage language) {
  switch (language) {
    case ResolvedAppLanguage::ko: return icu::Locale("ko", "KR");
    case ResolvedAppLanguage::en: return icu::Locale("en", "US");
  }
  return icu::Locale("ko", "KR");
}

icu::UnicodeString unicode(const std::string& s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

/// Formats with `formatter` in the zone; empty when anything fails or the date is not finite.
std::string format(std::unique_ptr<icu::DateFormat> formatter, Date date, const TimeZone& timeZone) {
  if (!formatter || !std::isfinite(date.secondsSince1970) ||
      std::fabs(date.secondsSince1970) > 1e13) {
    return {};
  }
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(unicode(timeZone.identifier()));
  if (zone == nullptr) return {};
  formatter->adoptTimeZone(zone);
  icu::UnicodeString out;
  formatter->format(static_cast<UDate>(date.secondsSince1970 * 1000.0), out);
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string formatSkeleton(const char* skeleton, Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = localeOf(language);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
  if (U_FAILURE(status)) return {};
  auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  return format(std::move(formatter), date, timeZone);
}

}  // namespace

std::string percentLabel(double value) {
  const std::optional<std::int64_t> rounded = roundedToInt64(value);
  if (!rounded) return kNoValue;
  return formatInteger(*rounded) + "%";
}

std::string monthDayTime(Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  return formatSkeleton("MMMdjmm", date, language, timeZone);
}

std::string monthDayWeekday(Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  return formatSkeleton("MMMdEEE", date, language, timeZone);
}

}  // namespace brelt::DashboardText
