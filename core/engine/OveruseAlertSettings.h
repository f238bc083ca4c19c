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

/// When an over-use alert may fire for one provider: a window is being used up fast while its reset
/// is still far away. The initialiser and JSON decoding apply the same clamps.
///
/// JSON: the four field names, all written; every key may be missing on reading (its default is
/// used).
struct ProviderOveruseRule {
  static constexpr std::array<std::int64_t, 5> minUsedPercentOptions{50, 60, 70, 80, 90};
  static constexpr std::array<std::int64_t, 4> fiveHourMinRemainingMinuteOptions{0, 120, 180, 240};
  static constexpr std::array<std::int64_t, 6> weeklyMinRemainingHourOptions{0, 24, 48, 72, 96, 120};

  bool enabled = false;
  /// A window qualifies only once at least this share is used; 30...95.
  std::int64_t minUsedPercent = 70;
  /// A five-hour window qualifies only while at least this long remains; one of the options, 0 = off.
  std::int64_t fiveHourMinRemainingMinutes = 180;
  /// The same for weekly windows; never negative.
  std::int64_t weeklyMinRemainingHours = 72;

  ProviderOveruseRule() = default;
  ProviderOveruseRule(bool enabled, std::int64_t minUsedPercent, std::int64_t fiveHourMinRemainingMinutes,
                      std::int64_t weeklyMinRemainingHours);

  /// 0 for 0 or less; an option as it is; otherwise the nearest positive option, the smaller on a tie.
  [[nodiscard]] static std::int64_t normalizedFiveHourMinRemainingMinutes(std::int64_t minutes);

  /// "Off" / "알림 끔", "90+ min left" / "90분 이상 남음", "3+ hours left" / "3시간 이상 남음".
  [[nodiscard]] static std::string fiveHourRemainingLabel(std::int64_t minutes, ResolvedAppLanguage language);
  /// "Off" / "알림 끔", "1+ hour left" / "1시간 이상 남음", "1+ day left (24h)" / "1일 이상 남음 (24시간)".
  [[nodiscard]] static std::string weeklyRemainingLabel(std::int64_t hours, ResolvedAppLanguage language);

  static ProviderOveruseRule decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const ProviderOveruseRule&, const ProviderOveruseRule&) = default;
  [[nodiscard]] std::size_t hashValue() const;
};

/// The over-use rules of the three providers; by default every alert is off.
using OveruseAlertSettings = ProviderAlertRules<ProviderOveruseRule>;

}  // namespace brelt

template <>
struct std::hash<brelt::ProviderOveruseRule> {
  std::size_t operator()(const brelt::ProviderOveruseRule& v) const { return v.hashValue(); }
};
