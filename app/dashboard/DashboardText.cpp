#include "app/dashboard/DashboardText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/NumberFormat.h"

namespace brelt::DashboardText {
namespace {

constexpr const char* kNoValue = "\u2013";

icu::Locale localeOf(ResolvedAppLanguage language) {
  switch (language) {
    case ResolvedAppLanguage::ko:
      return icu::Locale("ko", "KR");
    case ResolvedAppLanguage::en:
      return icu::Locale("en", "US");
  }
  return icu::Locale("ko", "KR");
}

icu::UnicodeString unicode(const std::string& s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

/// The formatter of `skeleton` in the language and zone, made on first use and kept: making one
/// (the pattern generator above all) costs far more than a redraw's worth of formatting. One cache
/// per thread, as an ICU formatter changes its calendar while it formats. Null when ICU fails.
icu::DateFormat* cachedFormatter(const char* skeleton, ResolvedAppLanguage language, const TimeZone& timeZone) {
  thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> cache;
  std::string key = std::string(skeleton) + '\n' + appleLanguageCode(language) + '\n' + timeZone.identifier();
  if (auto found = cache.find(key); found != cache.end()) return found->second.get();

  std::unique_ptr<icu::DateFormat> formatter;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = localeOf(language);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_SUCCESS(status) && generator) {
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
    if (U_SUCCESS(status)) {
      auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
      icu::TimeZone* zone = icu::TimeZone::createTimeZone(unicode(timeZone.identifier()));
      if (U_SUCCESS(status) && zone != nullptr) {
        made->adoptTimeZone(zone);
        formatter = std::move(made);
      } else {
        delete zone;
      }
    }
  }
  return cache.emplace(std::move(key), std::move(formatter)).first->second.get();
}

/// Empty when the formatter could not be made or the date is not finite.
std::string formatSkeleton(const char* skeleton, Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  if (!std::isfinite(date.secondsSince1970) || std::fabs(date.secondsSince1970) > 1e13) return {};
  icu::DateFormat* formatter = cachedFormatter(skeleton, language, timeZone);
  if (formatter == nullptr) return {};
  icu::UnicodeString out;
  formatter->format(static_cast<UDate>(date.secondsSince1970 * 1000.0), out);
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace

std::string percentLabel(double value) {
  const std::optional<std::int64_t> rounded = roundedToInt64(value);
  if (!rounded) return kNoValue;
  return formatInteger(*rounded) + "%";
}

std::string monthDayTime(Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  return formatSkeleton("MMMdHHmm", date, language, timeZone);
}

std::string monthDayWeekday(Date date, ResolvedAppLanguage language, const TimeZone& timeZone) {
  return formatSkeleton("MMMdEEE", date, language, timeZone);
}

}  // namespace brelt::DashboardText
