#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/DashboardHeatmap.h"
#include "snapshot/AIProvider.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The dashboard's heatmap from the snapshot, the stored cycles and the stored daily records.
/// Pure: no clock, no input or output; any thread.
namespace UsageHeatmapBuilder {

/// A grid of `weeks` weeks (raised to 4, lowered to 26) ending with the current week, Sunday to
/// Saturday whatever the calendar's first weekday, each cell valued by `mode` from the history of
/// each provider's active account (and today's open windows, in `usage` mode). `provider` limits
/// everything to one provider; absent means every provider. The empty heatmap when `calendar`
/// cannot place now or form the grid's ends.
[[nodiscard]] DashboardHeatmap buildHeatmap(const WidgetSnapshotV1& snapshot,
                                            const std::vector<CompletedUsageCycle>& completedCycles,
                                            const std::vector<DailyUsageRecord>& dailyRecords, HeatmapMetricMode mode,
                                            std::optional<AIProvider> provider, std::int64_t weeks, Date now,
                                            const Calendar& calendar);

/// 0 for absent or not above 0.5; then 1 below 25, 2 below 50, 3 below 75, 4 from 75.
[[nodiscard]] std::int64_t level(std::optional<double> valuePercent);

/// "Jan" … "Dec" / "1월" … "12월"; a number outside 1...12 as itself.
[[nodiscard]] std::string monthLabel(std::int64_t month, ResolvedAppLanguage language);

}  // namespace UsageHeatmapBuilder

/// Builds what `UsageHeatmapBuilder::buildHeatmap` builds, keeping for the next build what does not
/// change with most new inputs: the grid of days (until the day, the week count or the zone
/// changes) and the figures of the stored history per day (until the history's revision, the mode,
/// the provider filter, the active accounts or model groups change, or `now` moves the cut-off of
/// the cycles past a reset). Today's open windows and the summary are taken anew on every build.
///
/// `historyRevision` stands for `completedCycles` and `dailyRecords`: whoever hands them in gives
/// another revision whenever either changed. Not for use from two threads at once.
class UsageHeatmapCache {
 public:
  UsageHeatmapCache();
  ~UsageHeatmapCache();
  UsageHeatmapCache(UsageHeatmapCache&&) noexcept;
  UsageHeatmapCache& operator=(UsageHeatmapCache&&) noexcept;

  [[nodiscard]] DashboardHeatmap build(const WidgetSnapshotV1& snapshot,
                                       const std::vector<CompletedUsageCycle>& completedCycles,
                                       const std::vector<DailyUsageRecord>& dailyRecords, std::uint64_t historyRevision,
                                       HeatmapMetricMode mode, std::optional<AIProvider> provider, std::int64_t weeks,
                                       Date now, const Calendar& calendar);

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

}  // namespace brelt
