#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "core/engine/CompletedUsageCycle.h"
#include "snapshot/AIProvider.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

// The dashboard's figures: computed on demand by `UsageDashboardCalculator`, never stored or sent.

/// How far back the dashboard's history reaches. `sevenDays` and `thirtyDays` are fixed spans of
/// seconds before now, not calendar days.
enum class DashboardTimeRange { today, sevenDays, thirtyDays, all };

template <>
struct EnumTraits<DashboardTimeRange> {
  static constexpr std::array<std::pair<DashboardTimeRange, std::string_view>, 4> cases{
      {{DashboardTimeRange::today, "today"},
       {DashboardTimeRange::sevenDays, "sevenDays"},
       {DashboardTimeRange::thirtyDays, "thirtyDays"},
       {DashboardTimeRange::all, "all"}}};
};

/// "Today", "7D", "30D", "All" / "오늘", "7일", "30일", "전체".
[[nodiscard]] std::string label(DashboardTimeRange range, ResolvedAppLanguage language);

/// The earliest reset time the range takes in: the start of now's day in `calendar` for `today`
/// (absent when the calendar cannot place now), now − 7 or − 30 days of seconds, absent for `all`.
[[nodiscard]] std::optional<Date> startDate(DashboardTimeRange range, Date now, const Calendar& calendar);

/// One limit window open now.
struct ActiveWindowMetric {
  /// provider id "::" bucket id "::" window key, e.g. "anthropic::plan-all-models::five_hour".
  std::string id;
  AIProvider provider = AIProvider::openai;
  UsageScope scope = UsageScope::chat;
  std::string bucketId;
  std::string rowTitle;
  std::string windowKey;
  /// As stored in the snapshot.
  std::string windowLabel;
  /// In the snapshot's language (see `windowDisplayTitle`).
  std::string displayTitle;
  bool isWeekly = false;
  /// 0...100, 100 − `remainingPercent`.
  double usedPercent = 0;
  /// 0...100.
  double remainingPercent = 0;
  /// Share of the window's period already gone, 0...1; absent when the period or the reset is unknown.
  std::optional<double> elapsedFraction;
  /// Share expected to be left unused at the reset at the current pace, 0...100; absent before 15 %
  /// of the period has gone.
  std::optional<double> projectedWastePercent;
  std::optional<Date> resetsAt;
  Date observedAt;
  /// The window meets its provider's under-use thresholds now (whether or not the alert is on).
  bool isImminentUnderuse = false;
  /// The window meets its provider's over-use thresholds now (whether or not the alert is on).
  bool isEarlyOveruse = false;

  friend bool operator==(const ActiveWindowMetric&, const ActiveWindowMetric&) = default;
};

/// The history of one window class: how much of the windows that reset was used and wasted.
struct WindowClassWasteSummary {
  std::int64_t cycleCount = 0;
  std::optional<double> averageUsedPercent;
  std::optional<double> averageWastedPercent;
  /// Σ `wastedPercent` / 100: the unused share counted in whole windows.
  double totalWastedQuotaUnits = 0;

  /// The empty summary.
  WindowClassWasteSummary() = default;
  /// The percents are taken as stored.
  explicit WindowClassWasteSummary(std::span<const CompletedUsageCycle> cycles);

  friend bool operator==(const WindowClassWasteSummary&, const WindowClassWasteSummary&) = default;
};

/// One provider section of the snapshot with its open windows and its selected history.
struct ProviderDashboardSummary {
  AIProvider provider = AIProvider::openai;
  /// The provider's active account.
  std::string accountKey;
  std::string accountAlias;
  std::optional<std::string> planLabel;
  /// In row and window order.
  std::vector<ActiveWindowMetric> activeWindows;
  WindowClassWasteSummary fiveHourHistory;
  WindowClassWasteSummary weeklyHistory;
  /// Newest reset first.
  std::vector<CompletedUsageCycle> completedCycles;

  /// The provider's raw value.
  [[nodiscard]] std::string id() const;
  /// Means over `activeWindows`; absent when there are none.
  [[nodiscard]] std::optional<double> averageUsedPercent() const;
  [[nodiscard]] std::optional<double> averageRemainingPercent() const;

  friend bool operator==(const ProviderDashboardSummary&, const ProviderDashboardSummary&) = default;
};

/// Everything the dashboard shows, for one range and provider filter.
struct DashboardSummary {
  std::int64_t activeWindowCount = 0;
  std::optional<double> averageActiveUsedPercent;
  std::optional<double> averageActiveRemainingPercent;
  std::int64_t imminentUnderuseCount = 0;
  std::int64_t earlyOveruseCount = 0;
  WindowClassWasteSummary fiveHourHistory;
  WindowClassWasteSummary weeklyHistory;
  /// In section order.
  std::vector<ProviderDashboardSummary> providerSummaries;
  /// At most 50, newest reset first.
  std::vector<CompletedUsageCycle> recentCompletedCycles;

  friend bool operator==(const DashboardSummary&, const DashboardSummary&) = default;
};

}  // namespace brelt
