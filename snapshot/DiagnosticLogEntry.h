#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// One line of the application's diagnostic log: a provider (absent for problems of the application
/// as a whole) and a lower-snake-case code, never an account identifier or content.
///
/// JSON: `id` (a UUID in its 36-character text form), `timestamp`, `provider` (left out when
/// absent) and `code`. A text that is not a UUID fails decoding; a UUID is kept in upper case, so
/// that the same id read in either case compares equal.
struct DiagnosticLogEntry {
  std::string id{};
  Date timestamp{};
  std::optional<AIProvider> provider{};
  std::string code{};

  static DiagnosticLogEntry decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const DiagnosticLogEntry& a, const DiagnosticLogEntry& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::DiagnosticLogEntry> {
  std::size_t operator()(const brelt::DiagnosticLogEntry& v) const { return v.hashValue(); }
};
