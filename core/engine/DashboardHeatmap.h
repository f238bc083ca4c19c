#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "snapshot/AIProvider.h"

namespace brelt {

// The dashboard's calendar grid: computed on demand by `UsageHeatmapBuilder`, never stored.

/// What a cell shows: per provider the day's highest used share (`usage`) or the mean unused share
/// of the windows that reset that day (`waste`), averaged over the providers.
enum class HeatmapMetricMode { usage, waste };

template <>
struct EnumTraits<HeatmapMetricMode> {
  static constexpr std::array<std::pair<HeatmapMetricMode, std::string_view>, 2> cases{
      {{HeatmapMetricMode::usage, "usage"}, {HeatmapMetricMode::waste, "waste"}}};
};

/// "Usage" / "사용량", "Wasted" / "버려진 량".
[[nodiscard]] std::string label(HeatmapMetricMode mode, ResolvedAppLanguage language);

/// One day of the grid.
struct HeatmapDayCell {
  /// "YYYY-MM-DD" of `date` in the grid's calendar: the cell's identity.
  std::string dayKey;
  /// The start of the day.
  Date date;
  /// 0 (Sunday) to 6 (Saturday).
  std::int64_t weekdayIndex = 0;
  /// The day comes after today.
  bool isFuture = false;
  bool isToday = false;
  /// Absent on future days and on days without data.
  std::optional<double> valuePercent;
  /// 0...4, `UsageHeatmapBuilder::level` of `valuePercent`.
  std::int64_t level = 0;
  /// The day's figure per provider; empty when the day has no value.
  std::map<AIProvider, double> providerBreakdown;
  /// How many selected cycles reset that day.
  std::int64_t cycleCount = 0;

  friend bool operator==(const HeatmapDayCell&, const HeatmapDayCell&) = default;
};

/// The month shown above a week's column.
struct HeatmapMonthMarker {
  /// Index of the week in `DashboardHeatmap::weeks`.
  std::int64_t weekIndex = 0;
  /// 1...12.
  std::int64_t month = 1;

  /// "3-12" for week 3, December.
  [[nodiscard]] std::string id() const;

  friend bool operator==(const HeatmapMonthMarker&, const HeatmapMonthMarker&) = default;
};

/// The whole grid. The empty heatmap (no weeks) is what a calendar that cannot place now gives.
struct DashboardHeatmap {
  /// Oldest week first; each week's cells from Sunday to Saturday. The last week is the current one.
  std::vector<std::vector<HeatmapDayCell>> weeks;
  /// In week order.
  std::vector<HeatmapMonthMarker> monthMarkers;
  /// Cells that have a value (a value of 0 included).
  std::int64_t activeDayCount = 0;
  /// Mean value of those cells; absent when there are none.
  std::optional<double> averagePercent;
  /// The cell with the highest value; the earliest among equals.
  std::optional<HeatmapDayCell> peakDay;

  friend bool operator==(const DashboardHeatmap&, const DashboardHeatmap&) = default;
};

}  // namespace brelt
