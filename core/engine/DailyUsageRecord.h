#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Calendar.h"
#include "base/Date.h"
#include "base/Json.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// One calendar day of one provider for one account: the highest and the latest used share seen
/// that day, how many readings fed it and when the last one came.
///
/// JSON: the seven field names, all written and all required on reading; values are taken as
/// stored (no clamping). Equality and hashing cover the seven fields (texts by canonical
/// equivalence). The fields may be changed in place; only the initialiser clamps.
struct DailyUsageRecord {
  /// "YYYY-MM-DD" (see `dayKey`).
  std::string dayKey;
  std::string accountKey;
  AIProvider provider = AIProvider::openai;
  double peakUsedPercent = 0;
  double latestUsedPercent = 0;
  std::int64_t observationCount = 1;
  Date lastObservedAt;

  DailyUsageRecord() = default;
  /// Both percents clamped to 0...100 (not a number becomes 0); a count below 1 becomes 1.
  DailyUsageRecord(std::string dayKey, std::string accountKey, AIProvider provider, double peakUsedPercent,
                   double latestUsedPercent, std::int64_t observationCount, Date lastObservedAt);

  /// day key "::" account key "::" provider id, e.g. "2026-01-02::anthropic-local-1::anthropic".
  [[nodiscard]] std::string id() const;
  /// Whether `id()` is `id`, without making it.
  [[nodiscard]] bool hasID(std::string_view id) const;

  /// The day key of `date`: its year, month and day in `calendar` (and so in its time zone), as
  /// "%04d-%02d-%02d"; a date the calendar cannot place gives "1970-01-01". The store passes the
  /// calendar of the process's time zone (`Calendar::current()`); the heatmap the one its grid is
  /// laid out in. (Named apart from the field it fills.)
  [[nodiscard]] static std::string dayKeyFor(Date date, const Calendar& calendar);

  static DailyUsageRecord decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const DailyUsageRecord& a, const DailyUsageRecord& b);
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::DailyUsageRecord> {
  std::size_t operator()(const brelt::DailyUsageRecord& v) const { return v.hashValue(); }
};
