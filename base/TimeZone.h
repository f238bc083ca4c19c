#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.h"

namespace brelt {

/// A time zone named by its tz database identifier ("Asia/Seoul", "UTC"). A plain value: the rules
/// behind the name come from ICU whenever they are needed.
class TimeZone {
 public:
  /// The zone of this process: the TZ variable when it names a zone ("Asia/Seoul" or
  /// ":Asia/Seoul"; an empty TZ is UTC), else the system's zone. Read on every call, so a test that
  /// sets TZ sees its zone.
  [[nodiscard]] static TimeZone current();

  /// A zone known to ICU, else absent.
  [[nodiscard]] static std::optional<TimeZone> fromIdentifier(std::string_view identifier);

  [[nodiscard]] static TimeZone utc();

  [[nodiscard]] const std::string& identifier() const { return identifier_; }

  /// The zone's offset from GMT at `date` in seconds (daylight saving included); 0 for a date that
  /// is not finite.
  [[nodiscard]] std::int64_t secondsFromGMT(Date date) const;

  friend bool operator==(const TimeZone&, const TimeZone&) = default;

 private:
  explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
};

}  // namespace brelt
