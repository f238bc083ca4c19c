#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/AppLanguage.h"

namespace brelt {

/// The base interval of automatic refreshes. Stored everywhere as its number of minutes (the raw
/// value), never as a case name.
enum class UsageRefreshInterval { oneMinute, threeMinutes, fiveMinutes, tenMinutes, thirtyMinutes, oneHour };

/// The six cases in declared order.
[[nodiscard]] constexpr std::array<UsageRefreshInterval, 6> allUsageRefreshIntervals() {
  return {UsageRefreshInterval::oneMinute,  UsageRefreshInterval::threeMinutes,  UsageRefreshInterval::fiveMinutes,
          UsageRefreshInterval::tenMinutes, UsageRefreshInterval::thirtyMinutes, UsageRefreshInterval::oneHour};
}

/// The minutes: 1, 3, 5, 10, 30, 60.
[[nodiscard]] int rawValue(UsageRefreshInterval interval);
/// The minutes times 60.
[[nodiscard]] double seconds(UsageRefreshInterval interval);
/// "1 hour" / "1시간" for `oneHour`; otherwise the minutes and " min" / "분" ("10 min", "10분").
[[nodiscard]] std::string title(UsageRefreshInterval interval, ResolvedAppLanguage language);

/// The case with exactly this number of minutes, else absent.
[[nodiscard]] std::optional<UsageRefreshInterval> usageRefreshIntervalFromRawValue(std::int64_t minutes);
/// 1, 3, 5, 10, 30 and 60 give their case; an absent value and every other number give `fiveMinutes`.
[[nodiscard]] UsageRefreshInterval usageRefreshIntervalFromSavedMinutes(std::optional<std::int64_t> savedMinutes);

}  // namespace brelt
