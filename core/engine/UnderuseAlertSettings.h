#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/AppLanguage.h"
#include "base/Json.h"
#include "core/engine/ProviderAlertRules.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// When an under-use alert may fire for one provider: a window resets soon while much of it is still
/// unused. Every way of making one (the initialiser and JSON decoding) applies the same clamps, so a
/// rule always holds values the settings page can show.
///
/// JSON: the four field names, all written; every key may be missing on reading (its default is
/// used).
struct ProviderUnderuseRule {
  static constexpr std::array<std::int64_t, 8> minRemainingPercentOptions{20, 30, 40, 50, 60, 70, 80, 90};
  static constexpr std::array<std::int64_t, 5> fiveHourLeadMinuteOptions{0, 30, 60, 120, 180};
  static constexpr std::array<std::int64_t, 6> weeklyLeadHourOptions{0, 6, 12, 24, 48, 72};

  bool enabled = false;
  /// A window qualifies only while at least this share is left; 10...95.
  std::int64_t minRemainingPercent = 50;
  /// How long before a five-hour reset the alert may fire; one of the options, 0 = off.
  std::int64_t fiveHourLeadMinutes = 60;
  /// How long before a weekly reset the alert may fire; never negative.
  std::int64_t weeklyLeadHours = 24;

  ProviderUnderuseRule() = default;
  ProviderUnderuseRule(bool enabled, std::int64_t minRemainingPercent, std::int64_t fiveHourLeadMinutes,
                       std::int64_t weeklyLeadHours);

  /// 0 for 0 or less; an option as it is; otherwise the nearest positive option, the smaller on a tie.
  [[nodiscard]] static std::int64_t normalizedFiveHourLeadMinutes(std::int64_t minutes);

  /// "Off" / "알림 끔" for 0 or less, else "30 min before" / "30분 전", "2 hours before" / "2시간 전".
  [[nodiscard]] static std::string fiveHourLeadLabel(std::int64_t minutes, ResolvedAppLanguage language);
  /// "Off" / "알림 끔", "6 hours before" / "6시간 전", "2 days before (48h)" / "2일 전 (48시간)".
  [[nodiscard]] static std::string weeklyLeadLabel(std::int64_t hours, ResolvedAppLanguage language);

  static ProviderUnderuseRule decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const ProviderUnderuseRule&, const ProviderUnderuseRule&) = default;
  [[nodiscard]] std::size_t hashValue() const;
};

/// The under-use rules of the three providers; by default every alert is off.
using UnderuseAlertSettings = ProviderAlertRules<ProviderUnderuseRule>;

}  // namespace brelt

template <>
struct std::hash<brelt::ProviderUnderuseRule> {
  std::size_t operator()(const brelt::ProviderUnderuseRule& v) const { return v.hashValue(); }
};
