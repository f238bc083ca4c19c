#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// The time of the latest reading a header shows, marked when a provider's last check failed.
struct WidgetUpdatedSummary {
  std::string text{};
  bool isDelayed = false;

  friend bool operator==(const WidgetUpdatedSummary&, const WidgetUpdatedSummary&) = default;

  /// The check text of the latest reading over all sections, relative to `entryDate`; prefixed
  /// "Delayed · " when any section is delayed. Absent when no section has a reading.
  [[nodiscard]] static std::optional<WidgetUpdatedSummary> make(const std::vector<ProviderSnapshotSection>& sections,
                                                                Date entryDate, ResolvedAppLanguage language,
                                                                const TimeZone& timeZone);
};

/// The title the headers show.
inline constexpr const char* kWidgetTitle = "Brelt";
/// "Refresh All" / "전체 새로고침": the label beside the refresh button and its accessibility label.
[[nodiscard]] std::string refreshAllText(ResolvedAppLanguage language);
/// "Used" / "사용량": the badge that marks a widget showing used shares; shown only for `used`.
[[nodiscard]] std::string basisBadgeText(ResolvedAppLanguage language);
[[nodiscard]] inline bool showsBasisBadge(UsageValueBasis basis) { return basis == UsageValueBasis::used; }

/// What the large (and extra-large) header line holds, in order.
struct LargeWidgetHeader {
  UsageValueBasis basis = UsageValueBasis::remaining;
  std::optional<WidgetUpdatedSummary> updatedSummary{};

  static constexpr double appMarkSize = 18;
  static constexpr double spacing = 6;
  static constexpr double badgeFontSize = 9;
  static constexpr double refreshDiameter = 22;
  /// "·" after the summary, only with a summary.
  [[nodiscard]] bool showsSeparator() const { return updatedSummary.has_value(); }
};

}  // namespace brelt
