#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// One line of the application's diagnostic log: a provider (absent for problems of the application
/// as a whole) and a lower-snake-case code, never an account identifier or content.
///
/// The same problem met again (the provider's newest entry has the same code) is counted on that
/// entry rather than logged anew: `repeatCount` is how often it was met in all, `lastTimestamp`
/// the last time; both are absent on an entry met once.
///
/// JSON: `id` (a UUID in its 36-character text form), `timestamp`, `provider` (left out when
/// absent), `code`, and `repeatCount` and `lastTimestamp` (left out when absent; files without
/// them read as entries met once). A text that is not a UUID fails decoding; a UUID is kept in
/// upper case, so that the same id read in either case compares equal.
///
/// Codes stored by earlier versions under other names ("icloud_sync_failed",
/// "icloud_sync_key_adopted") read as today's.
struct DiagnosticLogEntry {
  /// A pass of sync between a person's machines failed.
  static constexpr std::string_view deviceSyncFailedCode = "device_sync_failed";
  /// This machine took the shared sync key another machine had made.
  static constexpr std::string_view deviceSyncKeyAdoptedCode = "device_sync_key_adopted";

  std::string id{};
  Date timestamp{};
  std::optional<AIProvider> provider{};
  std::string code{};
  std::optional<std::int64_t> repeatCount{};
  std::optional<Date> lastTimestamp{};

  /// How often the problem was met: `repeatCount`, at least 1.
  [[nodiscard]] std::int64_t occurrences() const { return repeatCount && *repeatCount > 1 ? *repeatCount : 1; }
  /// When it was last met: `lastTimestamp`, else `timestamp`.
  [[nodiscard]] Date lastOccurrence() const { return lastTimestamp.value_or(timestamp); }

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
