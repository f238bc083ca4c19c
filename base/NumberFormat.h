#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brelt {

// Numbers in texts and keys always use a point as decimal separator, whatever the locale.

/// `value` with exactly `digits` digits after the point ("12.50"); "nan"/"inf" never appear: a
/// non-finite value gives "0" with the digits.
[[nodiscard]] std::string formatFixed(double value, int digits);

/// The shortest text that reads back as `value` ("12.5", "3", "0.1").
[[nodiscard]] std::string formatShortest(double value);

[[nodiscard]] std::string formatInteger(std::int64_t value);

/// Rounds half away from zero, then converts when the result fits; absent for NaN, infinities and
/// values out of the range of int64.
[[nodiscard]] std::optional<std::int64_t> roundedToInt64(double value);

/// Converts a double that is a whole number within range; absent otherwise.
[[nodiscard]] std::optional<std::int64_t> exactInt64(double value);

}  // namespace brelt
