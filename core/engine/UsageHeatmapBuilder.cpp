#include "core/engine/UsageHeatmapBuilder.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/NumberFormat.h"
#include "base/UsageDateCodec.h"
#include "core/engine/DashboardCycleSelection.h"

namespace brelt {
namespace {

constexpr std::int64_t kMinWeeks = 4;
constexpr std::int64_t kMaxWeeks = 26;

/// The numbers gathered for one provider on one day, kept as the figures need them.
struct ProviderDay {
  std::int64_t count = 0;
  double sum = 0;
  double largest = 0;

  void add(double value) {
    largest = count == 0 ? value : std::max(largest, value);
    sum += value;
    ++count;
  }
};

struct DayValues {
  std::array<ProviderDay, 3> providers{};
  std::int64_t cycleCount = 0;
};

/// Days since Sunday (0...6) of a calendar day, by the proleptic Gregorian count (1970-01-01 was a
/// Thursday).
std::int64_t daysSinceSunday(const Calendar::Components& c) {
  const long long days = UsageDateCodec::daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
  return ((days % 7) + 7 + 4) % 7;
}

/// The largest used share among the open percent windows of the selected sections, per provider.
void addOpenWindows(const WidgetSnapshotV1& snapshot, const DashboardCycleSelection& selection, Date now,
                    DayValues& today) {
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    if (!selection.passesProviderFilter(section.provider)) continue;
    std::vector<DisplayRowSnapshot> googleRows;
    const std::vector<DisplayRowSnapshot>* rows = &section.rows;
    if (section.provider == AIProvider::google) {
      googleRows = section.googleFilteredRows(selection.groups());
      rows = &googleRows;
    }
    std::optional<double> largest;
    for (const DisplayRowSnapshot& row : *rows) {
      for (const DisplayWindowSnapshot& window : row.windows) {
        const EffectiveWindowStatus status = window.effectiveStatus(now);
        if (status.kind() != EffectiveWindowStatus::Case::availablePercent) continue;
        const double used = 100 - status.value();
        if (!largest || used > *largest) largest = used;
      }
    }
    if (largest) today.providers[static_cast<std::size_t>(section.provider)].add(*largest);
  }
}

/// Step 8: the figures of one day that is not in the future.
void fillValue(HeatmapDayCell& cell, const DayValues& values, HeatmapMetricMode mode) {
  double sum = 0;
  for (AIProvider provider : allCases<AIProvider>()) {
    const ProviderDay& day = values.providers[static_cast<std::size_t>(provider)];
    if (day.count == 0) continue;
    double figure = 0;
    switch (mode) {
      case HeatmapMetricMode::usage:
        figure = day.largest;
        break;
      case HeatmapMetricMode::waste:
        figure = day.sum / static_cast<double>(day.count);
        break;
    }
    cell.providerBreakdown.emplace(provider, figure);
    sum += figure;
  }
  if (cell.providerBreakdown.empty()) return;
  cell.valuePercent = sum / static_cast<double>(cell.providerBreakdown.size());
  cell.level = UsageHeatmapBuilder::level(cell.valuePercent);
}

/// The cells of a built grid in grid order, with the ways to find the cell of a day.
struct Grid {
  std::vector<HeatmapDayCell*> cells;
  std::unordered_map<std::string, std::size_t> byDayKey;
  /// The start of the day after the last cell; absent when the calendar cannot form it.
  std::optional<Date> end;
  /// Every cell of the grid could be formed, so consecutive cells start consecutive days.
  bool complete = false;

  [[nodiscard]] std::optional<std::size_t> cellOfDayKey(const std::string& dayKey) const {
    const auto found = byDayKey.find(dayKey);
    if (found == byDayKey.end()) return std::nullopt;
    return found->second;
  }

  /// The cell of the day `date` falls on, absent when that day is not in the grid. Every cell starts
  /// its day, so in a complete grid the day is found among the cells' start times without asking
  /// the calendar (which costs microseconds a call) for each of hundreds of cycles.
  [[nodiscard]] std::optional<std::size_t> cellOfDate(Date date, const Calendar& calendar) const {
    if (!complete || !end) return cellOfDayKey(DailyUsageRecord::dayKeyFor(date, calendar));
    if (cells.empty() || !(date >= cells.front()->date) || !(date < *end)) return std::nullopt;
    const auto after = std::upper_bound(cells.begin(), cells.end(), date,
                                        [](Date d, const HeatmapDayCell* cell) { return d < cell->date; });
    return static_cast<std::size_t>(after - cells.begin()) - 1;
  }
};

/// Steps 6 and 7: the weeks of cells without values, and the month markers.
Grid makeGrid(DashboardHeatmap& heatmap, std::int64_t w, Date gridStart, Date t0, const std::string& todayKey,
              const Calendar& calendar) {
  Grid grid;
  grid.complete = true;
  heatmap.weeks.resize(static_cast<std::size_t>(w));
  for (std::int64_t i = 0; i < w; ++i) {
    std::vector<HeatmapDayCell>& week = heatmap.weeks[static_cast<std::size_t>(i)];
    week.reserve(7);
    for (std::int64_t d = 0; d < 7; ++d) {
      const std::optional<Date> date = calendar.dateByAddingDays(7 * i + d, gridStart);
      if (!date) {
        grid.complete = false;
        continue;
      }
      HeatmapDayCell cell;
      cell.dayKey = DailyUsageRecord::dayKeyFor(*date, calendar);
      cell.date = *date;
      cell.weekdayIndex = d;
      cell.isFuture = *date > t0;
      cell.isToday = cell.dayKey == todayKey;
      if (d == 0) {
        if (const auto parts = calendar.components(*date)) {
          if (heatmap.monthMarkers.empty() || heatmap.monthMarkers.back().month != parts->month) {
            heatmap.monthMarkers.push_back({i, parts->month});
          }
        }
      }
      week.push_back(std::move(cell));
    }
  }
  // The weeks no longer change size: pointers into them stay valid.
  for (auto& week : heatmap.weeks) {
    for (HeatmapDayCell& cell : week) {
      grid.byDayKey.emplace(cell.dayKey, grid.cells.size());
      grid.cells.push_back(&cell);
    }
  }
  grid.end = calendar.dateByAddingDays(7 * w, gridStart);
  return grid;
}
}  // namespace

std::string label(HeatmapMetricMode mode, ResolvedAppLanguage language) {
  switch (mode) {
    case HeatmapMetricMode::usage:
      return text(language, "사용량", "Usage");
    case HeatmapMetricMode::waste:
      return text(language, "버려진 량", "Wasted");
  }
  return {};
}

std::string HeatmapMonthMarker::id() const { return formatInteger(weekIndex) + "-" + formatInteger(month); }

namespace UsageHeatmapBuilder {

std::int64_t level(std::optional<double> valuePercent) {
  if (!valuePercent || !(*valuePercent > 0.5)) return 0;
  const double v = *valuePercent;
  if (v < 25) return 1;
  if (v < 50) return 2;
  if (v < 75) return 3;
  return 4;
}

std::string monthLabel(std::int64_t month, ResolvedAppLanguage language) {
  static constexpr std::array<std::string_view, 12> kEnglish{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return formatInteger(month);
  if (language == ResolvedAppLanguage::ko) return formatInteger(month) + "월";
  return std::string(kEnglish[static_cast<std::size_t>(month - 1)]);
}

DashboardHeatmap buildHeatmap(const WidgetSnapshotV1& snapshot, const std::vector<CompletedUsageCycle>& completedCycles,
                              const std::vector<DailyUsageRecord>& dailyRecords, HeatmapMetricMode mode,
                              std::optional<AIProvider> provider, std::int64_t weeks, Date now,
                              const Calendar& calendar) {
  // 1-3: the week count, today and the grid's ends (Sunday w − 1 weeks back to this Saturday).
  const std::int64_t w = std::clamp(weeks, kMinWeeks, kMaxWeeks);
  const std::optional<Date> t0 = calendar.startOfDay(now);
  if (!t0) return {};
  const auto todayParts = calendar.components(*t0);
  if (!todayParts) return {};
  const std::string todayKey = DailyUsageRecord::dayKeyFor(*t0, calendar);
  const std::optional<Date> gridEnd = calendar.dateByAddingDays(6 - daysSinceSunday(*todayParts), *t0);
  if (!gridEnd) return {};
  const std::optional<Date> gridStart = calendar.dateByAddingDays(1 - 7 * w, *gridEnd);
  if (!gridStart) return {};

  // 6-7: the cells and the month markers (values come later).
  DashboardHeatmap heatmap;
  const Grid grid = makeGrid(heatmap, w, *gridStart, *t0, todayKey, calendar);

  // 4-5: gather the figures of the cells' days.
  const DashboardCycleSelection selection(snapshot, provider, now);
  std::vector<DayValues> values(grid.cells.size());
  const auto byProvider = [&](std::size_t cell, AIProvider p) -> ProviderDay& {
    return values[cell].providers[static_cast<std::size_t>(p)];
  };
  switch (mode) {
    case HeatmapMetricMode::usage:
      for (const DailyUsageRecord& record : dailyRecords) {
        if (!selection.passesProviderFilter(record.provider)) continue;
        if (!selection.isActiveAccount(record.provider, record.accountKey)) continue;
        if (const auto cell = grid.cellOfDayKey(record.dayKey)) byProvider(*cell, record.provider).add(record.peakUsedPercent);
      }
      break;
    case HeatmapMetricMode::waste:
      break;
  }
  for (const CompletedUsageCycle& cycle : completedCycles) {
    if (!selection.selects(cycle)) continue;
    const auto cell = grid.cellOfDate(cycle.resetsAt, calendar);
    if (!cell) continue;
    ++values[*cell].cycleCount;
    switch (mode) {
      case HeatmapMetricMode::usage:
        byProvider(*cell, cycle.provider).add(cycle.usedPercent);
        break;
      case HeatmapMetricMode::waste:
        byProvider(*cell, cycle.provider).add(cycle.wastedPercent);
        break;
    }
  }
  switch (mode) {
    case HeatmapMetricMode::usage:
      if (const auto cell = grid.cellOfDayKey(todayKey)) addOpenWindows(snapshot, selection, now, values[*cell]);
      break;
    case HeatmapMetricMode::waste:
      break;
  }

  // 8-10: the cells' values and the summary, in grid order.
  double valueSum = 0;
  std::optional<std::size_t> peak;
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    HeatmapDayCell& cell = *grid.cells[i];
    cell.cycleCount = values[i].cycleCount;
    if (!cell.isFuture) fillValue(cell, values[i], mode);
    if (!cell.valuePercent) continue;
    ++heatmap.activeDayCount;
    valueSum += *cell.valuePercent;
    if (!peak || *cell.valuePercent > *grid.cells[*peak]->valuePercent) peak = i;
  }
  if (heatmap.activeDayCount > 0) heatmap.averagePercent = valueSum / static_cast<double>(heatmap.activeDayCount);
  if (peak) heatmap.peakDay = *grid.cells[*peak];
  return heatmap;
}

}  // namespace UsageHeatmapBuilder
}  // namespace brelt
