#pragma once

#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"

namespace brelt {

/// The time of day of `date` without the date, on the 24-hour clock that the popover and the widget
/// show ("14:05", "09:30": two-digit hours 00-23, ASCII digits), in the Gregorian calendar and the
/// given zone. Both languages write a time of day alike, so every window shows one clock. Empty for
/// a date that cannot be placed: not finite, or more than 10^13 seconds (about 317,000 years) from
/// 1970.
[[nodiscard]] std::string formatShortTimeOfDay(Date date, ResolvedAppLanguage language, const TimeZone& timeZone);

}  // namespace brelt
