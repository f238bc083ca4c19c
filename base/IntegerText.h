#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brelt {

/// Reads a whole text as a base-10 integer: an optional leading "+" or "-", then one or more ASCII
/// digits, nothing else (no spaces), within the range of int64. Absent otherwise.
[[nodiscard]] std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

}  // namespace brelt
