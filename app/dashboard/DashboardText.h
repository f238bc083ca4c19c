#pragma once

#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"

namespace brelt {

/// The number texts and date texts of the dashboard.
namespace DashboardText {

/// A percent as a whole number, halves away from zero, digits without grouping, then "%"
/// (41.5 → "42%", −0.4 → "0%"). A value that is not finite (or too large to count) has no number to
/// show and gives "–", the same dash as a missing value.
[[nodiscard]] std::string percentLabel(double value);

/// Abbreviated month, day, and the time on the 24-hour clock of every other window: "Dec 16, 15:05" /
/// "12월 16일 15:05".
[[nodiscard]] std::string monthDayTime(Date date, ResolvedAppLanguage language, const TimeZone& timeZone);

/// Abbreviated month, day and abbreviated weekday: "Wed, Dec 16" / "12월 16일 (수)".
[[nodiscard]] std::string monthDayWeekday(Date date, ResolvedAppLanguage language, const TimeZone& timeZone);

}  // namespace DashboardText
}  // namespace brelt
