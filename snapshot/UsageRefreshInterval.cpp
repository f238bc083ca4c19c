/*
 * Maps refresh intervals to minutes, seconds and titles, and maps stored minutes back to an
 * interval. The switch in rawValue is the one source of the numbers; the other conversions are
 * derived from it.
 */
#include "snapshot/UsageRefreshInterval.h"

#include "base/NumberFormat.h"

namespace brelt {

int rawValue(UsageRefreshInterval interval) {
  switch (interval) {
    case UsageRefreshInterval::oneMinute:
      return 1;
    case UsageRefreshInterval::threeMinutes:
      return 3;
    case UsageRefreshInterval::fiveMinutes:
      return 5;
    case UsageRefreshInterval::tenMinutes:
      return 10;
    case UsageRefreshInterval::thirtyMinutes:
      return 30;
    case UsageRefreshInterval::oneHour:
      return 60;
  }
  return 5;
}

double seconds(UsageRefreshInterval interval) { return rawValue(interval) * 60.0; }

std::string title(UsageRefreshInterval interval, ResolvedAppLanguage language) {
  // The general form below would read "60 min".
  if (interval == UsageRefreshInterval::oneHour) return text(language, "1시간", "1 hour");
  return formatInteger(rawValue(interval)) + text(language, "분", " min");
}

std::optional<UsageRefreshInterval> usageRefreshIntervalFromRawValue(std::int64_t minutes) {
  for (UsageRefreshInterval interval : allUsageRefreshIntervals()) {
    // The case is widened to 64 bits rather than the argument narrowed, so 4294967297 does not
    // wrap round to 1 minute.
    if (rawValue(interval) == minutes) return interval;
  }
  return std::nullopt;
}

UsageRefreshInterval usageRefreshIntervalFromSavedMinutes(std::optional<std::int64_t> savedMinutes) {
  if (!savedMinutes) return UsageRefreshInterval::fiveMinutes;
  // There is no rounding to the nearest case: a saved 45 gives five minutes, not thirty or sixty.
  return usageRefreshIntervalFromRawValue(*savedMinutes).value_or(UsageRefreshInterval::fiveMinutes);
}

}  // namespace brelt
