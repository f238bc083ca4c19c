#pragma once

#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"

namespace brelt {

/// The time of day of `date` without the date, in the short time style of the language's locale
/// ("en_US": "2:05 PM", "ko_KR": "오후 2:05"), in the Gregorian calendar and the given zone. Empty
/// for a date that cannot be placed: not finite, or more than 10^13 seconds (about 317,000 years)
/// from 1970.
[[nodiscard]] std::string formatShortTimeOfDay(Date date, ResolvedAppLanguage language, const TimeZone& timeZone);

}  // namespace brelt
