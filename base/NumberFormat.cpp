/*
 * Turns numbers into text with std::to_chars, which ignores the locale, and turns doubles into
 * int64 only after a range test.
 */
#include "base/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace brelt {

std::string formatFixed(double value, int digits) {
  if (!std::isfinite(value)) value = 0;
  if (value == 0) value = 0;  // -0 prints as 0
  // The largest double has 309 digits before the point, so sign, point and 89 decimals still fit;
  // a longer text makes to_chars fail and gives "0".
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  if (ec != std::errc()) return "0";
  std::string out(buffer, end);
  // "-0.00" for small negatives that round to zero reads badly; drop the sign.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string formatShortest(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) value = 0;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string formatInteger(std::int64_t value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

std::optional<std::int64_t> exactInt64(double value) {
  if (!std::isfinite(value) || value != std::floor(value)) return std::nullopt;
  // Both bounds are exact doubles: -2^63 is itself an int64, but 2^63 is one past the largest,
  // hence >=. Outside them the cast would be undefined.
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> roundedToInt64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return exactInt64(std::round(value));  // std::round rounds halves away from zero
}

}  // namespace brelt
