#include "base/ShortTimeOfDay.h"

#include <cmath>

#include "base/UsageTimeFormatter.h"

namespace brelt {
namespace {

// Far inside both ICU's calendar range (about 1.8e14 s) and the range where a double still counts
// milliseconds exactly, and far beyond any date a reading or a schedule carries.
constexpr double kMaxSeconds = 1e13;

}  // namespace

std::string formatShortTimeOfDay(Date date, ResolvedAppLanguage /*language*/, const TimeZone& timeZone) {
  const double seconds = date.secondsSince1970;
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return {};
  // The reset-time text of a date on its own day is its time of day alone.
  return UsageTimeFormatter::formatResetTime(date, date, timeZone);
}

}  // namespace brelt
