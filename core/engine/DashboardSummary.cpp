/*
 * Turns windows and cycles into averages and places the start of a time range. A
 * `WindowClassWasteSummary` works out its figures once, in its constructor, and does not keep the
 * cycles. The means of `ProviderDashboardSummary` are computed anew on each call, so they follow
 * later changes to `activeWindows`.
 */
#include "core/engine/DashboardSummary.h"

namespace brelt {
namespace {

// The member pointer chooses which percent is averaged, so both means share one loop. The empty
// test must come before the division, as 0 / 0 would give NaN instead of an absent value.
std::optional<double> meanOf(const std::vector<ActiveWindowMetric>& metrics, double ActiveWindowMetric::*field) {
  if (metrics.empty()) return std::nullopt;
  double sum = 0;
  for (const ActiveWindowMetric& m : metrics) sum += m.*field;
  return sum / static_cast<double>(metrics.size());
}

}  // namespace

std::string label(DashboardTimeRange range, ResolvedAppLanguage language) {
  switch (range) {
    case DashboardTimeRange::today:
      return text(language, "오늘", "Today");
    case DashboardTimeRange::sevenDays:
      return text(language, "7일", "7D");
    case DashboardTimeRange::thirtyDays:
      return text(language, "30일", "30D");
    case DashboardTimeRange::all:
      return text(language, "전체", "All");
  }
  return {};
}

std::optional<Date> startDate(DashboardTimeRange range, Date now, const Calendar& calendar) {
  switch (range) {
    case DashboardTimeRange::today:
      return calendar.startOfDay(now);
    case DashboardTimeRange::sevenDays:
      // 7 × 86400 seconds; across a clock change the start falls at another local hour than now.
      return now.addingTimeInterval(-604800);
    case DashboardTimeRange::thirtyDays:
      return now.addingTimeInterval(-2592000);
    case DashboardTimeRange::all:
      return std::nullopt;
  }
  return std::nullopt;
}

WindowClassWasteSummary::WindowClassWasteSummary(std::span<const CompletedUsageCycle> cycles) {
  // Leaves the defaults in place: count 0, both averages absent, 0 units.
  if (cycles.empty()) return;
  double used = 0;
  double wasted = 0;
  for (const CompletedUsageCycle& c : cycles) {
    used += c.usedPercent;
    wasted += c.wastedPercent;
  }
  const auto n = static_cast<double>(cycles.size());
  cycleCount = static_cast<std::int64_t>(cycles.size());
  averageUsedPercent = used / n;
  averageWastedPercent = wasted / n;
  // Two cycles that wasted 40 and 70 give 1.1 whole windows here, and an average of 55 above.
  totalWastedQuotaUnits = wasted / 100;
}

std::string ProviderDashboardSummary::id() const { return std::string(rawValue(provider)); }

std::optional<double> ProviderDashboardSummary::averageUsedPercent() const {
  return meanOf(activeWindows, &ActiveWindowMetric::usedPercent);
}

std::optional<double> ProviderDashboardSummary::averageRemainingPercent() const {
  return meanOf(activeWindows, &ActiveWindowMetric::remainingPercent);
}

}  // namespace brelt
