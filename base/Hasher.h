#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.h"
#include "base/Text.h"

namespace brelt {

/// Combines field hashes in order. Texts are fed in canonical composition, so that canonically
/// equivalent texts hash alike; doubles with -0 as 0. Per-process values, never stored.
class Hasher {
 public:
  void combine(std::size_t h) { state_ ^= h + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2); }
  void text(std::string_view s) { combine(std::hash<std::string>{}(nfc(s))); }
  void number(double d) { combine(std::hash<double>{}(d == 0 ? 0.0 : d)); }
  void integer(std::int64_t i) { combine(std::hash<std::int64_t>{}(i)); }
  void date(Date d) { number(d.secondsSince1970); }
  template <class T, class F>
  void optional(const std::optional<T>& value, F&& feed) {
    combine(value ? 1 : 0);
    if (value) feed(*value);
  }
  [[nodiscard]] std::size_t finalize() const { return state_; }

 private:
  std::size_t state_ = 0;
};

/// Optional texts compare by canonical equivalence.
[[nodiscard]] inline bool canonicallyEqualOptional(const std::optional<std::string>& a,
                                                   const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || canonicallyEqual(*a, *b);
}

}  // namespace brelt
