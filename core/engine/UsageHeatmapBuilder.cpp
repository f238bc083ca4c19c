#include "core/engine/UsageHeatmapBuilder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>

#include "base/NumberFormat.h"
#include "base/UsageDateCodec.h"
#include "core/engine/DashboardCycleSelection.h"

namespace brelt {
// Named rather than anonymous: the cache below keeps these types.
namespace usage_heatmap_parts {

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
  const long long days =
      UsageDateCodec::daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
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

/// The cells of a built grid in grid order, with the ways to find the cell of a day. The cells
/// themselves are in `skeleton`, without values.
struct Grid {
  DashboardHeatmap skeleton;
  /// Each cell's week and day in `skeleton`, in grid order.
  std::vector<std::pair<std::size_t, std::size_t>> places;
  /// Each cell's start, in grid order.
  std::vector<Date> starts;
  std::unordered_map<std::string, std::size_t> byDayKey;
  /// The start of the day after the last cell; absent when the calendar cannot form it.
  std::optional<Date> end;
  /// Every cell of the grid could be formed, so consecutive cells start consecutive days.
  bool complete = false;

  [[nodiscard]] HeatmapDayCell& cell(DashboardHeatmap& heatmap, std::size_t index) const {
    return heatmap.weeks[places[index].first][places[index].second];
  }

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
    if (starts.empty() || !(date >= starts.front()) || !(date < *end)) return std::nullopt;
    const auto after = std::upper_bound(starts.begin(), starts.end(), date);
    return static_cast<std::size_t>(after - starts.begin()) - 1;
  }
};

/// Steps 6 and 7: the weeks of cells without values, and the month markers.
Grid makeGrid(std::int64_t w, Date gridStart, Date t0, const std::string& todayKey, const Calendar& calendar) {
  Grid grid;
  grid.complete = true;
  DashboardHeatmap& heatmap = grid.skeleton;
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
  for (std::size_t week = 0; week < heatmap.weeks.size(); ++week) {
    for (std::size_t day = 0; day < heatmap.weeks[week].size(); ++day) {
      const HeatmapDayCell& cell = heatmap.weeks[week][day];
      grid.byDayKey.emplace(cell.dayKey, grid.places.size());
      grid.places.emplace_back(week, day);
      grid.starts.push_back(cell.date);
    }
  }
  grid.end = calendar.dateByAddingDays(7 * w, gridStart);
  return grid;
}

/// Steps 1-3, 6 and 7: the grid of `weeks` weeks ending with the week of `now`, and today's cell;
/// absent when the calendar cannot place now or form the grid's ends.
struct PlacedGrid {
  Calendar calendar;
  std::int64_t weeks = 0;
  Date t0;
  std::string todayKey;
  Grid grid;
};

std::optional<PlacedGrid> placeGrid(std::int64_t weeks, Date now, const Calendar& calendar) {
  const std::int64_t w = std::clamp(weeks, kMinWeeks, kMaxWeeks);
  const std::optional<Date> t0 = calendar.startOfDay(now);
  if (!t0) return std::nullopt;
  const auto todayParts = calendar.components(*t0);
  if (!todayParts) return std::nullopt;
  std::string todayKey = DailyUsageRecord::dayKeyFor(*t0, calendar);
  const std::optional<Date> gridEnd = calendar.dateByAddingDays(6 - daysSinceSunday(*todayParts), *t0);
  if (!gridEnd) return std::nullopt;
  const std::optional<Date> gridStart = calendar.dateByAddingDays(1 - 7 * w, *gridEnd);
  if (!gridStart) return std::nullopt;
  Grid grid = makeGrid(w, *gridStart, *t0, todayKey, calendar);
  return PlacedGrid{calendar, weeks, *t0, std::move(todayKey), std::move(grid)};
}

/// Steps 4-5 for the stored history: the figures of the cells' days from the daily records (in
/// `usage` mode) and from the selected cycles.
struct HistoryFigures {
  std::vector<DayValues> values;
  /// The latest reset among the counted cycles, and the earliest among those that would count but
  /// reset after the selection's cut-off: the same cycles count for any cut-off from the one to
  /// (but not including) the other.
  std::optional<Date> latestCounted;
  std::optional<Date> earliestWaiting;

  [[nodiscard]] bool holdsFor(Date cutoff) const {
    return (!latestCounted || !(cutoff < *latestCounted)) && (!earliestWaiting || cutoff < *earliestWaiting);
  }
};

HistoryFigures gatherHistory(const Grid& grid, const WidgetSnapshotV1& snapshot,
                             const std::vector<CompletedUsageCycle>& completedCycles,
                             const std::vector<DailyUsageRecord>& dailyRecords, HeatmapMetricMode mode,
                             std::optional<AIProvider> provider, Date now, const Calendar& calendar) {
  const DashboardCycleSelection selection(snapshot, provider, now);
  HistoryFigures figures;
  figures.values.resize(grid.places.size());
  const auto byProvider = [&](std::size_t cell, AIProvider p) -> ProviderDay& {
    return figures.values[cell].providers[static_cast<std::size_t>(p)];
  };
  switch (mode) {
    case HeatmapMetricMode::usage:
      for (const DailyUsageRecord& record : dailyRecords) {
        if (!selection.passesProviderFilter(record.provider)) continue;
        if (!selection.isActiveAccount(record.provider, record.accountKey)) continue;
        if (const auto cell = grid.cellOfDayKey(record.dayKey))
          byProvider(*cell, record.provider).add(record.peakUsedPercent);
      }
      break;
    case HeatmapMetricMode::waste:
      break;
  }
  const Date cutoff = now.addingTimeInterval(DashboardCycleSelection::kFutureAllowanceSeconds);
  std::optional<DashboardCycleSelection> anyTime;
  for (const CompletedUsageCycle& cycle : completedCycles) {
    if (!selection.selects(cycle)) {
      if (cycle.resetsAt > cutoff) {
        if (!anyTime) anyTime.emplace(snapshot, provider, Date(std::numeric_limits<double>::infinity()));
        if (anyTime->selects(cycle) && (!figures.earliestWaiting || cycle.resetsAt < *figures.earliestWaiting)) {
          figures.earliestWaiting = cycle.resetsAt;
        }
      }
      continue;
    }
    if (!figures.latestCounted || *figures.latestCounted < cycle.resetsAt) figures.latestCounted = cycle.resetsAt;
    const auto cell = grid.cellOfDate(cycle.resetsAt, calendar);
    if (!cell) continue;
    ++figures.values[*cell].cycleCount;
    switch (mode) {
      case HeatmapMetricMode::usage:
        byProvider(*cell, cycle.provider).add(cycle.usedPercent);
        break;
      case HeatmapMetricMode::waste:
        byProvider(*cell, cycle.provider).add(cycle.wastedPercent);
        break;
    }
  }
  return figures;
}

/// Step 8 for every cell but `except`: the grid with the history's figures.
DashboardHeatmap valuedGrid(const Grid& grid, const HistoryFigures& history, HeatmapMetricMode mode,
                            std::optional<std::size_t> except) {
  DashboardHeatmap heatmap = grid.skeleton;
  for (std::size_t i = 0; i < grid.places.size(); ++i) {
    HeatmapDayCell& cell = grid.cell(heatmap, i);
    cell.cycleCount = history.values[i].cycleCount;
    if (!cell.isFuture && i != except) fillValue(cell, history.values[i], mode);
  }
  return heatmap;
}

/// Step 8 for today's cell (the history's figures with today's open windows in `usage` mode), then
/// steps 9-10: the summary, in grid order.
void finish(DashboardHeatmap& heatmap, const Grid& grid, const HistoryFigures& history,
            std::optional<std::size_t> today, const WidgetSnapshotV1& snapshot, HeatmapMetricMode mode,
            std::optional<AIProvider> provider, Date now) {
  if (today) {
    DayValues values = history.values[*today];
    switch (mode) {
      case HeatmapMetricMode::usage:
        addOpenWindows(snapshot, DashboardCycleSelection(snapshot, provider, now), now, values);
        break;
      case HeatmapMetricMode::waste:
        break;
    }
    HeatmapDayCell& cell = grid.cell(heatmap, *today);
    cell.valuePercent.reset();
    cell.level = 0;
    cell.providerBreakdown.clear();
    if (!cell.isFuture) fillValue(cell, values, mode);
  }
  double valueSum = 0;
  std::optional<std::size_t> peak;
  for (std::size_t i = 0; i < grid.places.size(); ++i) {
    const HeatmapDayCell& cell = grid.cell(heatmap, i);
    if (!cell.valuePercent) continue;
    ++heatmap.activeDayCount;
    valueSum += *cell.valuePercent;
    if (!peak || *cell.valuePercent > *grid.cell(heatmap, *peak).valuePercent) peak = i;
  }
  if (heatmap.activeDayCount > 0) heatmap.averagePercent = valueSum / static_cast<double>(heatmap.activeDayCount);
  if (peak) heatmap.peakDay = grid.cell(heatmap, *peak);
}

/// What selects the stored history besides the cut-off: the provider filter and the snapshot's
/// active accounts and model groups.
struct SelectionKey {
  std::optional<AIProvider> provider;
  std::array<std::optional<std::string>, 3> accounts{};
  MenuBarAntigravityGroups groups = MenuBarAntigravityGroups::gemini;

  SelectionKey(const WidgetSnapshotV1& snapshot, std::optional<AIProvider> filter) : provider(filter) {
    const DashboardCycleSelection selection(snapshot, filter, Date());
    for (AIProvider p : allCases<AIProvider>()) accounts[static_cast<std::size_t>(p)] = selection.activeAccount(p);
    groups = selection.groups();
  }
  friend bool operator==(const SelectionKey&, const SelectionKey&) = default;
};

}  // namespace usage_heatmap_parts

struct UsageHeatmapCache::Kept {
  using PlacedGrid = usage_heatmap_parts::PlacedGrid;
  using SelectionKey = usage_heatmap_parts::SelectionKey;
  using HistoryFigures = usage_heatmap_parts::HistoryFigures;

  PlacedGrid placed;
  std::uint64_t gridGeneration = 0;
  // The history's figures, and what they were gathered for.
  struct History {
    std::uint64_t gridGeneration = 0;
    std::uint64_t revision = 0;
    HeatmapMetricMode mode = HeatmapMetricMode::usage;
    SelectionKey selection;
    HistoryFigures figures;
    /// The grid with those figures in every cell but today's.
    DashboardHeatmap valued;
  };
  std::optional<History> history;
};

UsageHeatmapCache::UsageHeatmapCache() = default;
UsageHeatmapCache::~UsageHeatmapCache() = default;
UsageHeatmapCache::UsageHeatmapCache(UsageHeatmapCache&&) noexcept = default;
UsageHeatmapCache& UsageHeatmapCache::operator=(UsageHeatmapCache&&) noexcept = default;

DashboardHeatmap UsageHeatmapCache::build(const WidgetSnapshotV1& snapshot,
                                          const std::vector<CompletedUsageCycle>& completedCycles,
                                          const std::vector<DailyUsageRecord>& dailyRecords,
                                          std::uint64_t historyRevision, HeatmapMetricMode mode,
                                          std::optional<AIProvider> provider, std::int64_t weeks, Date now,
                                          const Calendar& calendar) {
  using namespace usage_heatmap_parts;
  // The grid stays while the day, the week count and the zone do.
  const bool sameGrid = kept_ && kept_->placed.weeks == weeks && kept_->placed.calendar == calendar &&
                        calendar.startOfDay(now) == std::optional<Date>(kept_->placed.t0);
  if (!sameGrid) {
    std::optional<PlacedGrid> placed = placeGrid(weeks, now, calendar);
    if (!placed) {
      kept_.reset();
      return {};
    }
    const std::uint64_t generation = kept_ ? kept_->gridGeneration + 1 : 1;
    kept_ = std::make_unique<Kept>(Kept{std::move(*placed), generation, std::nullopt});
  }
  const Grid& grid = kept_->placed.grid;
  const std::optional<std::size_t> today = grid.cellOfDayKey(kept_->placed.todayKey);

  // The history's figures stay while the history, what selects it and the grid do.
  SelectionKey selection(snapshot, provider);
  const Date cutoff = now.addingTimeInterval(DashboardCycleSelection::kFutureAllowanceSeconds);
  auto& history = kept_->history;
  if (!history || history->gridGeneration != kept_->gridGeneration || history->revision != historyRevision ||
      history->mode != mode || !(history->selection == selection) || !history->figures.holdsFor(cutoff)) {
    HistoryFigures figures =
        gatherHistory(grid, snapshot, completedCycles, dailyRecords, mode, provider, now, calendar);
    DashboardHeatmap valued = valuedGrid(grid, figures, mode, today);
    history = Kept::History{kept_->gridGeneration, historyRevision,    mode,
                            std::move(selection),  std::move(figures), std::move(valued)};
  }
  DashboardHeatmap heatmap = history->valued;
  finish(heatmap, grid, history->figures, today, snapshot, mode, provider, now);
  return heatmap;
}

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
  using namespace usage_heatmap_parts;
  const std::optional<PlacedGrid> placed = placeGrid(weeks, now, calendar);
  if (!placed) return {};
  const Grid& grid = placed->grid;
  const std::optional<std::size_t> today = grid.cellOfDayKey(placed->todayKey);
  const HistoryFigures history =
      gatherHistory(grid, snapshot, completedCycles, dailyRecords, mode, provider, now, calendar);
  DashboardHeatmap heatmap = valuedGrid(grid, history, mode, today);
  finish(heatmap, grid, history, today, snapshot, mode, provider, now);
  return heatmap;
}

}  // namespace UsageHeatmapBuilder
}  // namespace brelt
