#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"

namespace brelt {

/// The short time texts shown next to a limit, in Korean and English. Clock times use a Gregorian
/// calendar with fixed "en_US_POSIX" patterns (ASCII digits, 00-23 hours) whatever the region.
/// Each thread keeps its own formatters, re-pointed only when the zone or its offset changes; no
/// formatter is shared between threads.
namespace UsageTimeFormatter {

/// "HH:mm" when `date` falls on the same calendar day as `relativeTo` in `timeZone`, else
/// "M/d HH:mm" (14:05, 3/7 09:30); the year is never shown. Empty for a date the calendar cannot
/// place (not finite, or millions of years away).
[[nodiscard]] std::string formatResetTime(Date date, Date relativeTo, const TimeZone& timeZone);

/// Korean: the reset-time text followed by " 확인"; English: "Checked " followed by it. Empty when
/// the reset-time text is.
[[nodiscard]] std::string formatObservedAt(Date date, Date relativeTo, const TimeZone& timeZone,
                                           ResolvedAppLanguage language);

/// The time left until `date` as a short duration ("1일 1시간" / "1d 1h", "59분" / "59m"); absent when
/// `date` is not at least one whole second after `relativeTo`, and when the difference is not finite
/// or too large to count in seconds.
[[nodiscard]] std::optional<std::string> formatRemainingDuration(Date date, Date relativeTo,
                                                                 ResolvedAppLanguage language);

/// Korean: the duration followed by " 후"; English: "in " followed by it. Absent with the duration.
[[nodiscard]] std::optional<std::string> formatRemainingCountdown(Date date, Date relativeTo,
                                                                  ResolvedAppLanguage language);

/// The name of a window ("5시간" / "5h", "주간" / "Weekly", "90분" / "90m", ...). A duration of 0 or
/// below counts as absent; an unknown key without a duration is returned unchanged.
[[nodiscard]] std::string windowLabel(const std::string& windowKey, std::optional<std::int64_t> durationMinutes,
                                      ResolvedAppLanguage language);

}  // namespace UsageTimeFormatter
}  // namespace brelt
