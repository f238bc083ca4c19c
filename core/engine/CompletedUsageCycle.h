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
#include "snapshot/UsageObservation.h"

namespace brelt {

/// One percent-valued window of one bucket of one account that has reset: how much of it was used
/// and how much was left unused when it reset.
///
/// JSON: the fourteen field names; `bucketLabel` and `windowDurationMinutes` only when present, the
/// others always and required on reading. Decoding takes the values as stored: neither the id nor
/// the percents are recomputed, so a record read from a file may break the invariant of the
/// initialiser; `isValidCycle()` is the only filter. Equality and hashing cover every field (texts
/// by canonical equivalence).
struct CompletedUsageCycle {
  /// The cycle key (see `cycleID`).
  std::string id;
  std::string accountKey;
  AIProvider provider = AIProvider::openai;
  UsageScope scope = UsageScope::chat;
  std::string bucketId;
  std::optional<std::string> bucketLabel;
  std::string windowKey;
  /// The window's display label, fixed when the cycle was made.
  std::string windowLabel;
  std::optional<std::int64_t> windowDurationMinutes;
  /// Share of the window used, 0...100.
  double usedPercent = 0;
  /// Share of the window left unused at the reset, 0...100.
  double wastedPercent = 0;
  Date resetsAt;
  /// The last reading of the window before it reset.
  Date lastObservedAt;
  Date recordedAt;

  CompletedUsageCycle() = default;

  /// `id` absent: computed with `cycleID`; given: used unchanged. `wastedPercent` is the remaining
  /// percent clamped to 0...100 (not a number counts as 0) and `usedPercent` is 100 minus it.
  CompletedUsageCycle(std::optional<std::string> id, std::string accountKey, AIProvider provider, UsageScope scope,
                      std::string bucketId, std::optional<std::string> bucketLabel, std::string windowKey,
                      std::string windowLabel, std::optional<std::int64_t> windowDurationMinutes,
                      double remainingPercent, Date resetsAt, Date lastObservedAt, Date recordedAt);

  /// account key "::" provider id "::" bucket id "::" window key "::" n, where n is the reset time in
  /// seconds since 1970 divided by 300 and rounded half away from zero: resets that round to the
  /// same five-minute slot name one cycle. The under-use and over-use alerts name a window's current
  /// cycle the same way.
  [[nodiscard]] static std::string cycleID(std::string_view accountKey, AIProvider provider, std::string_view bucketId,
                                           std::string_view windowKey, Date resetsAt);

  /// The one window-class rule of the engine: "seven_day" is weekly and "five_hour" is not, whatever
  /// the duration; without a duration a key containing "week" in any case is weekly; otherwise a
  /// window longer than 1440 minutes is.
  [[nodiscard]] static bool isWeeklyWindow(std::string_view windowKey, std::optional<std::int64_t> durationMinutes);

  [[nodiscard]] bool isWeekly() const { return isWeeklyWindow(windowKey, windowDurationMinutes); }

  /// Whether the cycle may be kept: observed before its reset, recorded at most 30 minutes before
  /// it, and actually used, except that an untouched weekly window counts when it was watched past
  /// its first five minutes.
  [[nodiscard]] bool isValidCycle() const;

  static CompletedUsageCycle decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const CompletedUsageCycle& a, const CompletedUsageCycle& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::CompletedUsageCycle> {
  std::size_t operator()(const brelt::CompletedUsageCycle& v) const { return v.hashValue(); }
};
