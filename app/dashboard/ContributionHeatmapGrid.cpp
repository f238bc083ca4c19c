/*
 * Lays out and colours the activity heatmap and turns pointer events into a selected day, without
 * drawing anything itself. All geometry comes from `columnX` and `rowY`, and `cellAt` inverts the
 * same two functions, so drawing and hit testing agree as long as both use one cell size and gap.
 * `monthLabels` builds on `monthNames` and drops names that would collide. The pointer methods
 * only change the hovered and pinned day keys, which `cellStyle` then reads to choose a border.
 */
#include "app/dashboard/ContributionHeatmapGrid.h"

#include <cmath>
#include <map>

#include "core/engine/UsageHeatmapBuilder.h"

namespace brelt {

DashboardColor ContributionHeatmapGrid::cellColor(std::int64_t level, HeatmapMetricMode mode,
                                                  std::optional<AIProvider> providerFilter) {
  if (level <= 0) return DashboardColor::primary(0.065);
  const double opacity = level == 1 ? 0.28 : level == 2 ? 0.52 : level == 3 ? 0.76 : 1.0;
  switch (mode) {
    case HeatmapMetricMode::waste:
      return dashboardWasteColor(opacity);
    case HeatmapMetricMode::usage:
      if (providerFilter) return DashboardColor::accent(*providerFilter, opacity);
      return DashboardColor::fixed({0.14, 0.78, 0.52}, opacity);
  }
  return DashboardColor::primary(opacity);
}

std::vector<std::string> ContributionHeatmapGrid::monthNames() const {
  std::vector<std::string> names(heatmap.weeks.size());
  // Occupied slots are tracked apart from the text, so the first marker keeps its week even if its
  // label comes out empty.
  std::vector<bool> taken(heatmap.weeks.size(), false);
  for (const HeatmapMonthMarker& marker : heatmap.monthMarkers) {
    if (marker.weekIndex < 0 || static_cast<std::size_t>(marker.weekIndex) >= names.size()) continue;
    const auto index = static_cast<std::size_t>(marker.weekIndex);
    if (taken[index]) continue;
    taken[index] = true;
    names[index] = UsageHeatmapBuilder::monthLabel(marker.month, language);
  }
  return names;
}

// Walks the names left to right and compares each with the last one kept. Without a `textWidth`
// function every width counts as 0.
std::vector<ContributionHeatmapGrid::MonthLabel> ContributionHeatmapGrid::monthLabels(
    const TextWidth& textWidth) const {
  constexpr double gap = 4;
  const std::vector<std::string> names = monthNames();
  std::vector<MonthLabel> labels;
  std::vector<std::size_t> spans;  // weeks in view of each kept label's month
  for (std::size_t week = 0; week < names.size(); ++week) {
    if (names[week].empty()) continue;
    // A month's span runs to the next named week or the end of the grid: names in weeks 0 and 2 of
    // 6 give spans 2 and 4.
    std::size_t next = week + 1;
    while (next < names.size() && names[next].empty()) ++next;
    MonthLabel label{names[week], week, columnX(week), textWidth ? textWidth(names[week]) : 0};
    // Tested before the overlap, so a name that cannot be drawn never pushes out its neighbour.
    if (label.x + label.width > width()) continue;
    const std::size_t span = next - week;
    // With default sizes, names at weeks 0 and 1 start at 29.5 and 47; a width of 20 plus the gap
    // reaches 53.5, so they collide. Equal spans favour the later name. One removal is enough,
    // because the label before the removed one already ended clear of it.
    if (!labels.empty() && labels.back().x + labels.back().width + gap > label.x) {
      if (spans.back() > span) continue;
      labels.pop_back();
      spans.pop_back();
    }
    labels.push_back(std::move(label));
    spans.push_back(span);
  }
  return labels;
}

std::string ContributionHeatmapGrid::weekdayLabel(std::int64_t weekdayIndex, ResolvedAppLanguage language) {
  switch (weekdayIndex) {
    case 1:
      return text(language, "월", "Mon");
    case 3:
      return text(language, "수", "Wed");
    case 5:
      return text(language, "금", "Fri");
    default:
      return {};
  }
}

double ContributionHeatmapGrid::width() const {
  // The gap is counted before each column, so the width ends exactly at the last cell's right
  // edge: 16 weeks at default sizes give 26 + 16 * 17.5 = 306.
  return kWeekdayColumnWidth + static_cast<double>(heatmap.weeks.size()) * (cellSize + cellGap);
}

double ContributionHeatmapGrid::height() const {
  return 2 * kVerticalPadding + kMonthRowHeight + kRowSpacing + 7 * cellSize + 6 * cellGap;
}

double ContributionHeatmapGrid::columnX(std::size_t week) const {
  return kWeekdayColumnWidth + cellGap + static_cast<double>(week) * (cellSize + cellGap);
}

double ContributionHeatmapGrid::rowY(std::size_t day) const {
  return kVerticalPadding + kMonthRowHeight + kRowSpacing + static_cast<double>(day) * (cellSize + cellGap);
}

ContributionHeatmapGrid::CellStyle ContributionHeatmapGrid::cellStyle(const HeatmapDayCell& c) const {
  CellStyle style;
  style.fill = c.isFuture ? DashboardColor::clear() : cellColor(c.level, mode, providerFilter);
  // Hover is tested before today, so today's cell also gets the thicker border while it is
  // selected.
  if (hoveredDayKey && *hoveredDayKey == c.dayKey) {
    style.border = DashboardColor::primary();
    style.borderWidth = 1.5;
  } else if (c.isToday) {
    style.border = DashboardColor::primary(0.65);
  } else {
    style.border = DashboardColor::clear();
  }
  return style;
}

std::optional<ContributionHeatmapGrid::CellIndex> ContributionHeatmapGrid::cellAt(double x, double y) const {
  // Not-a-number must go before the casts below, since converting it to an integer is undefined; a
  // positive cell size keeps the pitch from being zero at a gap of zero.
  if (!std::isfinite(x) || !std::isfinite(y) || cellSize <= 0) return std::nullopt;
  const double pitch = cellSize + cellGap;
  const double gx = x - columnX(0);
  const double gy = y - rowY(0);
  // Without this test, a point just left of or above the first cell would truncate to index 0.
  if (gx < 0 || gy < 0) return std::nullopt;
  const auto week = static_cast<std::size_t>(gx / pitch);
  const auto day = static_cast<std::size_t>(gy / pitch);
  // Rejects the gap after a cell: at default sizes x = 50 is 20.5 into the grid, column 1 with 3
  // left over, a hit; x = 45 leaves 15.5 in column 0, past its 14, a miss.
  if (gx - static_cast<double>(week) * pitch >= cellSize || gy - static_cast<double>(day) * pitch >= cellSize) {
    return std::nullopt;
  }
  if (week >= heatmap.weeks.size() || day >= heatmap.weeks[week].size()) return std::nullopt;
  return CellIndex{week, day};
}

const HeatmapDayCell* ContributionHeatmapGrid::cell(CellIndex index) const {
  if (index.week >= heatmap.weeks.size() || index.day >= heatmap.weeks[index.week].size()) return nullptr;
  return &heatmap.weeks[index.week][index.day];
}

void ContributionHeatmapGrid::pointerEntered(const HeatmapDayCell& c) {
  if (!c.isFuture) hoveredDayKey = c.dayKey;
}

void ContributionHeatmapGrid::pointerLeft(const HeatmapDayCell& c) {
  // If the next day's enter arrives before this leave, the key already differs and the new
  // selection stays.
  if (!c.isFuture && hoveredDayKey == c.dayKey) hoveredDayKey = pinnedDayKey;
}

void ContributionHeatmapGrid::clicked(const HeatmapDayCell& c) {
  if (c.isFuture) return;
  // A click pins the day, also the one the pointer has just selected by resting on it; a click on
  // the pinned day lets it go.
  if (pinnedDayKey == c.dayKey) {
    pinnedDayKey.reset();
    hoveredDayKey.reset();
  } else {
    pinnedDayKey = c.dayKey;
    hoveredDayKey = c.dayKey;
  }
}

}  // namespace brelt
