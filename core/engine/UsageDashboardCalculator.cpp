/*
 * Computes the usage dashboard from the current snapshot and the stored history of completed
 * cycles. Cycles are first filtered and sorted once; then each provider section that passes the
 * filter gets metrics for its currently readable windows and its own share of those cycles. The
 * overall totals come last, from the metrics gathered across sections and from the full selection.
 * Everything is worked out against the single `now` passed in, so elapsed shares, statuses and
 * alert flags agree with each other.
 */
#include "core/engine/UsageDashboardCalculator.h"

#include <algorithm>
#include <cmath>

#include "core/engine/DashboardCycleSelection.h"
#include "core/engine/OveruseAlertEvaluator.h"
#include "core/engine/UnderuseAlertEvaluator.h"
#include "core/engine/WindowDisplayTitle.h"

namespace brelt {
namespace {

// Caps only the overall recent list; the provider summaries carry all their selected cycles.
constexpr std::size_t kRecentCycleLimit = 50;
// Before this share of its period has gone a window's pace says too little to project its waste.
constexpr double kMinElapsedForProjection = 0.15;

// An empty list gives no value, which keeps "no data" apart from a true average of 0.
template <class Value>
std::optional<double> mean(const std::vector<Value>& values, double Value::*field) {
  if (values.empty()) return std::nullopt;
  double sum = 0;
  for (const Value& v : values) sum += v.*field;
  return sum / static_cast<double>(values.size());
}

/// The window's period in seconds; absent for a key other than "five_hour" and "seven_day" without
/// a positive duration.
std::optional<double> periodSeconds(const DisplayWindowSnapshot& window) {
  // A positive duration wins over the key: "five_hour" with 600 minutes gives 36000 seconds, not
  // 18000.
  if (window.windowDurationMinutes && *window.windowDurationMinutes > 0) {
    return static_cast<double>(*window.windowDurationMinutes) * 60.0;
  }
  if (window.windowKey == "five_hour") return 18000.0;
  if (window.windowKey == "seven_day") return 604800.0;
  return std::nullopt;
}

// `available` must be the percent from the window's effective status at `now`; the caller checks
// that the status has one. Without a known period and reset time, the elapsed share and the
// projection are left at their defaults.
ActiveWindowMetric makeMetric(const ProviderSnapshotSection& section, const DisplayRowSnapshot& row,
                              const DisplayWindowSnapshot& window, double available,
                              const ProviderUnderuseRule& underuse, const ProviderOveruseRule& overuse, Date now,
                              ResolvedAppLanguage language) {
  ActiveWindowMetric m;
  // The account is not part of the id, so it tells windows apart only while each provider has one
  // section in the snapshot.
  m.id = std::string(rawValue(section.provider)) + "::" + row.bucketId + "::" + window.windowKey;
  m.provider = section.provider;
  m.scope = row.scope;
  m.bucketId = row.bucketId;
  m.rowTitle = row.title;
  m.windowKey = window.windowKey;
  m.windowLabel = window.windowLabel;
  m.displayTitle =
      windowDisplayTitle(section.provider, row.bucketId, window.windowKey, window.windowDurationMinutes, language);
  m.isWeekly = UsageDashboardCalculator::isWeeklyWindow(window.windowKey, window.windowDurationMinutes);
  // Clamping comes before the subtraction so that the used share also stays within 0 and 100.
  m.remainingPercent = std::clamp(available, 0.0, 100.0);
  m.usedPercent = 100 - m.remainingPercent;
  m.resetsAt = window.resetsAt;
  m.observedAt = window.observedAt;
  if (const auto period = periodSeconds(window); period && window.resetsAt) {
    const double left = window.resetsAt->timeIntervalSince(now);
    // With 9000 of 18000 seconds left, the elapsed share is 0.5. The clamp gives 1 once the reset
    // has passed and 0 when it lies more than a full period ahead.
    const double e = std::clamp((*period - left) / *period, 0.0, 1.0);
    m.elapsedFraction = e;
    if (e >= kMinElapsedForProjection) {
      // Assumes use goes on at the average pace so far: 20 percent used at half time projects to
      // 40, so 60 wasted, while 60 used projects to 120 and wastes nothing. The minimum elapsed
      // share also rules out a division by zero.
      const double projectedUse = m.usedPercent / e;
      m.projectedWastePercent = projectedUse < 100 ? 100 - projectedUse : 0;
    }
  }
  // The test gets the original window and only the rule's limits. The rule's `enabled` switch is
  // not consulted, so a window can be flagged while that provider's alerts are off.
  m.isImminentUnderuse = UnderuseAlertEvaluator::isImminentUnderuse(
      window, underuse.minRemainingPercent, underuse.fiveHourLeadMinutes, underuse.weeklyLeadHours, now);
  m.isEarlyOveruse = OveruseAlertEvaluator::isEarlyOveruse(
      window, overuse.minUsedPercent, overuse.fiveHourMinRemainingMinutes, overuse.weeklyMinRemainingHours, now);
  return m;
}

/// The five-hour and weekly histories of a list of cycles, summed without copying the cycles.
struct WindowClassSplit {
  WindowClassWasteSummary fiveHour;
  WindowClassWasteSummary weekly;
};

// A count of zero returns the default summary before any division. One quota unit is 100 wasted
// percent, so cycles wasting 60 and 90 percent total 1.5 units.
WindowClassWasteSummary summaryOf(std::int64_t count, double usedSum, double wastedSum) {
  WindowClassWasteSummary s;
  if (count == 0) return s;
  const auto n = static_cast<double>(count);
  s.cycleCount = count;
  s.averageUsedPercent = usedSum / n;
  s.averageWastedPercent = wastedSum / n;
  s.totalWastedQuotaUnits = wastedSum / 100;
  return s;
}

// Index 1 collects weekly cycles and index 0 takes every other cycle, whatever its exact duration.
WindowClassSplit splitByClass(const std::vector<const CompletedUsageCycle*>& cycles) {
  std::int64_t count[2] = {0, 0};
  double used[2] = {0, 0};
  double wasted[2] = {0, 0};
  for (const CompletedUsageCycle* c : cycles) {
    const int weekly = c->isWeekly() ? 1 : 0;
    ++count[weekly];
    used[weekly] += c->usedPercent;
    wasted[weekly] += c->wastedPercent;
  }
  return {summaryOf(count[0], used[0], wasted[0]), summaryOf(count[1], used[1], wasted[1])};
}

}  // namespace

namespace UsageDashboardCalculator {

// Shares the rule that completed cycles use, so an active window and its later history land in the
// same class.
bool isWeeklyWindow(std::string_view windowKey, std::optional<std::int64_t> durationMinutes) {
  return CompletedUsageCycle::isWeeklyWindow(windowKey, durationMinutes);
}

DashboardSummary dashboardSummary(const WidgetSnapshotV1& snapshot,
                                  const std::vector<CompletedUsageCycle>& completedCycles, DashboardTimeRange range,
                                  std::optional<AIProvider> provider, const UnderuseAlertSettings& underuseSettings,
                                  const OveruseAlertSettings& overuseSettings, Date now, const Calendar& calendar) {
  // 1-4: range start, active accounts, provider filter and Antigravity groups.
  const std::optional<Date> rangeStart = startDate(range, now, calendar);
  const DashboardCycleSelection selection(snapshot, provider, now);
  const MenuBarAntigravityGroups groups = selection.groups();
  const ResolvedAppLanguage language = snapshot.language();

  // 5-6: the selected cycles, newest reset first; equal resets keep their stored order.
  std::vector<const CompletedUsageCycle*> selected;
  // The selection holds pointers into `completedCycles`, which must stay unchanged until the
  // chosen cycles are copied into the summary.
  for (const CompletedUsageCycle& cycle : completedCycles) {
    if (!selection.selects(cycle)) continue;
    // A cycle that reset exactly at the range start is kept; without a start there is no lower
    // limit.
    if (rangeStart && cycle.resetsAt < *rangeStart) continue;
    selected.push_back(&cycle);
  }
  // Every selected reset time is finite (a valid cycle was observed before it), so this is a
  // strict weak order.
  std::stable_sort(selected.begin(), selected.end(), [](const CompletedUsageCycle* a, const CompletedUsageCycle* b) {
    return a->resetsAt > b->resetsAt;
  });

  // 7: one summary per selected section.
  DashboardSummary summary;
  std::vector<ActiveWindowMetric> allMetrics;
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    if (!selection.passesProviderFilter(section.provider)) continue;
    const ProviderUnderuseRule& underuse = underuseSettings[section.provider];
    const ProviderOveruseRule& overuse = overuseSettings[section.provider];

    ProviderDashboardSummary ps;
    ps.provider = section.provider;
    ps.accountKey = section.accountKey;
    ps.accountAlias = section.accountAlias;
    ps.planLabel = section.planLabel;
    for (const DisplayRowSnapshot& row : section.rows) {
      if (section.provider == AIProvider::google && !includes(groups, row.bucketId)) continue;
      for (const DisplayWindowSnapshot& window : row.windows) {
        const EffectiveWindowStatus status = window.effectiveStatus(now);
        // A window with no percent available now is left out entirely, so it neither raises the
        // count nor pulls an average down.
        if (status.kind() != EffectiveWindowStatus::Case::availablePercent) continue;
        ps.activeWindows.push_back(makeMetric(section, row, window, status.value(), underuse, overuse, now, language));
      }
    }
    std::vector<const CompletedUsageCycle*> own;
    // Picking from the sorted selection keeps each provider's cycles newest first without another
    // sort.
    for (const CompletedUsageCycle* c : selected) {
      if (c->provider == section.provider) own.push_back(c);
    }
    ps.completedCycles.reserve(own.size());
    for (const CompletedUsageCycle* c : own) ps.completedCycles.push_back(*c);
    auto [fiveHour, weekly] = splitByClass(own);
    ps.fiveHourHistory = fiveHour;
    ps.weeklyHistory = weekly;
    // Has to run before `ps` is moved into the summary, which would leave its windows unusable
    // here.
    allMetrics.insert(allMetrics.end(), ps.activeWindows.begin(), ps.activeWindows.end());
    summary.providerSummaries.push_back(std::move(ps));
  }

  // 8: the totals.
  summary.activeWindowCount = static_cast<std::int64_t>(allMetrics.size());
  // Each window weighs the same, so a provider with three windows counts three times as much as
  // one with a single window.
  summary.averageActiveUsedPercent = mean(allMetrics, &ActiveWindowMetric::usedPercent);
  summary.averageActiveRemainingPercent = mean(allMetrics, &ActiveWindowMetric::remainingPercent);
  for (const ActiveWindowMetric& m : allMetrics) {
    if (m.isImminentUnderuse) ++summary.imminentUnderuseCount;
    if (m.isEarlyOveruse) ++summary.earlyOveruseCount;
  }
  // Recomputed from the cycles because provider averages cannot simply be averaged: one cycle at
  // 90 and three at 10 give 30, not 50.
  auto [fiveHour, weekly] = splitByClass(selected);
  summary.fiveHourHistory = fiveHour;
  summary.weeklyHistory = weekly;
  // The selection is already sorted, so its first entries are the latest resets.
  const std::size_t recent = std::min(selected.size(), kRecentCycleLimit);
  summary.recentCompletedCycles.reserve(recent);
  for (std::size_t i = 0; i < recent; ++i) summary.recentCompletedCycles.push_back(*selected[i]);
  return summary;
}

}  // namespace UsageDashboardCalculator

}  // namespace brelt
