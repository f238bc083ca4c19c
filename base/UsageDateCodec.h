#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Date.h"

namespace brelt {

/// Dates in every JSON file: written as ISO 8601 in UTC without a fraction of a second
/// (2025-03-01T04:05:06Z); read from ISO 8601 with or without a fraction and with any zone offset,
/// or from a JSON number of seconds since 1970. The JSON side lives in json::Coder<Date>.
namespace UsageDateCodec {

/// The date as year-month-dayThh:mm:ssZ; the fraction of a second is dropped. A non-finite date has
/// no text and gives the empty string.
[[nodiscard]] std::string encodeISO8601UTC(Date date);
/// The same text appended to `out`.
void appendISO8601UTC(Date date, std::string& out);

/// A full internet date-time with a zone designator (Z or ±hh:mm), with or without a fraction;
/// absent for anything else. No trimming is done. The year may also be written as the encoder
/// writes years outside 0000...9999 (a minus sign, more than four digits), so that every text the
/// encoder writes reads back.
[[nodiscard]] std::optional<Date> parseISO8601(std::string_view text);

/// Days since 1970-01-01 of a proleptic Gregorian date (the month 1-12).
[[nodiscard]] long long daysFromCivil(long long year, unsigned month, unsigned day);

}  // namespace UsageDateCodec
}  // namespace brelt
