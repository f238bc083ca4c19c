#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dashboard/DashboardColor.h"
#include "base/AppLanguage.h"
#include "core/engine/DashboardHeatmap.h"

namespace brelt {

/// The activity heatmap's grid: one column per week (oldest left), one row per weekday (Sunday on
/// top), month names above and weekday names on the left. The selected day is owned by the page.
struct ContributionHeatmapGrid {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  DashboardHeatmap heatmap;
  HeatmapMetricMode mode = HeatmapMetricMode::usage;
  std::optional<AIProvider> providerFilter;
  std::optional<std::string> hoveredDayKey;
  /// The day a click pinned: the selection goes back to it when the pointer leaves another day.
  std::optional<std::string> pinnedDayKey;
  double cellSize = 14;
  double cellGap = 3.5;

  static constexpr double kWeekdayColumnWidth = 26;
  static constexpr double kMonthRowHeight = 12;
  static constexpr double kRowSpacing = 5;
  static constexpr double kVerticalPadding = 2;
  static constexpr double kCornerRadius = 3;

  /// Level 0 or less: the primary colour at 0.065 whatever the mode and filter; 1, 2, 3, 4 or more:
  /// the base colour at 0.28, 0.52, 0.76, 1 — waste red in `waste` mode, else the filter's accent
  /// colour, or a green of its own for all AIs.
  [[nodiscard]] static DashboardColor cellColor(std::int64_t level, HeatmapMetricMode mode,
                                                std::optional<AIProvider> providerFilter);

  /// One name slot per week ("Mar" / "3월", or empty); when two markers name one week the first
  /// one holds.
  [[nodiscard]] std::vector<std::string> monthNames() const;

  /// A month name as drawn: its text, left edge (its week's column) and width.
  struct MonthLabel {
    std::string text;
    std::size_t week = 0;
    double x = 0, width = 0;
    friend bool operator==(const MonthLabel&, const MonthLabel&) = default;
  };
  using TextWidth = std::function<double(const std::string&)>;
  /// The month names that fit, each over its own week: where two would overlap (a month with only
  /// a week or two in view), the month with more weeks in view keeps its name; a name that would
  /// run past the grid's right edge is left out.
  [[nodiscard]] std::vector<MonthLabel> monthLabels(const TextWidth& textWidth) const;
  /// "Mon", "Wed", "Fri" / "월", "수", "금" for 1, 3, 5; empty for the other weekdays.
  [[nodiscard]] static std::string weekdayLabel(std::int64_t weekdayIndex, ResolvedAppLanguage language);

  /// The grid's own size, from the cell size, the gap and the number of weeks.
  [[nodiscard]] double width() const;
  [[nodiscard]] double height() const;
  /// Left edge of week column `week`, and top edge of the month row.
  [[nodiscard]] double columnX(std::size_t week) const;
  [[nodiscard]] double monthRowY() const { return kVerticalPadding; }
  /// Top edge of weekday row `day`.
  [[nodiscard]] double rowY(std::size_t day) const;

  struct CellStyle {
    DashboardColor fill{};
    DashboardColor border{};
    double borderWidth = 1.1;  ///< drawn inside the cell's edge
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
  };
  [[nodiscard]] CellStyle cellStyle(const HeatmapDayCell& cell) const;

  struct CellIndex {
    std::size_t week = 0, day = 0;
    friend bool operator==(const CellIndex&, const CellIndex&) = default;
  };
  /// The cell whose square contains (x, y) in the grid's coordinates; none in gaps and labels.
  [[nodiscard]] std::optional<CellIndex> cellAt(double x, double y) const;
  [[nodiscard]] const HeatmapDayCell* cell(CellIndex index) const;

  /// Pointer entered a day: it becomes the selection (future days react to nothing).
  void pointerEntered(const HeatmapDayCell& cell);
  /// Pointer left a day: the selection is cleared only if that day still holds it.
  void pointerLeft(const HeatmapDayCell& cell);
  /// Click: clears the selection when it is this day, else selects this day.
  void clicked(const HeatmapDayCell& cell);
};

}  // namespace brelt
