/*
 * Checks the heatmap grid as plain calculation, without drawing: cell colours, labels, the
 * selected day, and the geometry that places cells and finds them again under a point. Tests fill
 * the grid's public fields and then call it. The selected day is shared state: pointer and click
 * calls change it, and cellStyle reads it to choose a border. Month labels rest on the same column
 * positions as the cells, so a change to the layout affects both.
 */
#include <gtest/gtest.h>

#include "app/dashboard/ContributionHeatmapGrid.h"

namespace brelt {
namespace contribution_heatmap_grid_test {
namespace {

// Builds a cell from just the fields these tests care about; the key can be any text, as it is
// only compared.
HeatmapDayCell day(std::string key, std::int64_t level = 0, bool today = false, bool future = false) {
  HeatmapDayCell c;
  c.dayKey = std::move(key);
  c.level = level;
  c.isToday = today;
  c.isFuture = future;
  return c;
}

// Gives every cell a key that tells its position, such as "w3d2" for week 3, row 2, so a lookup
// can be checked by key. No month markers are set.
DashboardHeatmap weeks(std::size_t count) {
  DashboardHeatmap h;
  for (std::size_t w = 0; w < count; ++w) {
    std::vector<HeatmapDayCell> week;
    for (int d = 0; d < 7; ++d) week.push_back(day("w" + std::to_string(w) + "d" + std::to_string(d)));
    h.weeks.push_back(week);
  }
  return h;
}

TEST(ContributionHeatmapGridTest, CellColors) {
  const RGBColor claude{0.85, 0.47, 0.34};
  struct Case {
    const char* name;
    std::int64_t level;
    HeatmapMetricMode mode;
    std::optional<AIProvider> filter;
    DashboardColor expected;
  };
  // Levels outside 0 to 4 are held to the nearest end: -3 looks like 0 and 9 like 4. At level 0
  // neither mode nor filter matters. Above it the expected usage strengths rise by 0.24 a level:
  // 0.28, 0.52, 0.76, 1.0.
  const Case cases[] = {
      {"level 0 usage", 0, HeatmapMetricMode::usage, std::nullopt, DashboardColor::primary(0.065)},
      {"level 0 waste with a filter", 0, HeatmapMetricMode::waste, AIProvider::google, DashboardColor::primary(0.065)},
      {"negative level", -3, HeatmapMetricMode::usage, AIProvider::anthropic, DashboardColor::primary(0.065)},
      {"waste level 4", 4, HeatmapMetricMode::waste, AIProvider::anthropic, dashboardWasteColor(1.0)},
      {"claude level 2", 2, HeatmapMetricMode::usage, AIProvider::anthropic, DashboardColor::fixed(claude, 0.52)},
      {"chatgpt level 1", 1, HeatmapMetricMode::usage, AIProvider::openai, DashboardColor::primary(0.28)},
      {"all AIs level 3", 3, HeatmapMetricMode::usage, std::nullopt, DashboardColor::fixed({0.14, 0.78, 0.52}, 0.76)},
      {"above 4", 9, HeatmapMetricMode::usage, std::nullopt, DashboardColor::fixed({0.14, 0.78, 0.52}, 1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContributionHeatmapGrid::cellColor(c.level, c.mode, c.filter), c.expected);
  }
}

TEST(ContributionHeatmapGridTest, MonthNamesNeverOverlapAndEachSitsOverItsOwnWeek) {
  // 17.5 units a column; a name is 22 wide, wider than one column.
  const auto width = [](const std::string&) { return 22.0; };
  // A marker is a week index followed by a month number, so {5, 10} starts October at the sixth
  // column.
  struct Case {
    const char* name;
    std::vector<HeatmapMonthMarker> markers;
    std::vector<std::string> shown;
  };
  // Names one column apart collide, since 22 is more than 17.5, and the month with fewer weeks in
  // view loses. Names four columns apart have 70 units and both fit. In the last row, week 15
  // starts at 29.5 + 15 * 17.5 = 292, so the name would end at 314, past the grid's width of 306.
  const Case cases[] = {
      {"a leading week of August gives way to September", {{0, 8}, {1, 9}, {5, 10}}, {"Sep", "Oct"}},
      {"a month with one week in view gives way to the longer next one", {{0, 8}, {4, 9}, {5, 10}}, {"Aug", "Oct"}},
      {"months a few weeks apart all show", {{0, 8}, {4, 9}, {9, 10}, {13, 11}}, {"Aug", "Sep", "Oct", "Nov"}},
      {"a name that would run past the right edge is left out", {{3, 8}, {15, 9}}, {"Aug"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContributionHeatmapGrid grid;
    grid.heatmap = weeks(16);
    grid.heatmap.monthMarkers = c.markers;
    grid.language = ResolvedAppLanguage::en;
    // The text measure is passed in, so the result does not depend on a real font.
    const auto labels = grid.monthLabels(width);
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      shown.push_back(labels[i].text);
      // A name is shown over its own column or dropped; it is never shifted sideways to make room.
      EXPECT_EQ(labels[i].x, grid.columnX(labels[i].week));
      EXPECT_EQ(labels[i].text, grid.monthNames()[labels[i].week]) << "named after its own week's marker";
      EXPECT_LE(labels[i].x + labels[i].width, grid.width());
      if (i > 0) {
        // Strictly less: two names that touch count as overlapping.
        EXPECT_LT(labels[i - 1].x + labels[i - 1].width, labels[i].x) << "overlaps " << labels[i - 1].text;
      }
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(ContributionHeatmapGridTest, MonthAndWeekdayLabels) {
  ContributionHeatmapGrid grid;
  grid.heatmap = weeks(16);
  grid.heatmap.monthMarkers = {{2, 3}};
  grid.language = ResolvedAppLanguage::en;
  // One entry for each week, left empty where no month begins.
  std::vector<std::string> expected(16);
  expected[2] = "Mar";
  EXPECT_EQ(grid.monthNames(), expected);
  grid.language = ResolvedAppLanguage::ko;
  expected[2] = "3월";
  EXPECT_EQ(grid.monthNames(), expected);
  // Two markers on one week: the first holds; a marker outside the grid is ignored.
  grid.heatmap.monthMarkers = {{2, 3}, {2, 4}, {16, 5}, {-1, 6}};
  // The expectation is unchanged: April loses week 2 to March, and 16 and -1 fall outside the
  // columns 0 to 15.
  EXPECT_EQ(grid.monthNames(), expected);

  // Only every second row is named, beginning with the second; the others give an empty string,
  // not a missing value.
  const std::vector<std::string> en{"", "Mon", "", "Wed", "", "Fri", ""};
  const std::vector<std::string> ko{"", "월", "", "수", "", "금", ""};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(ContributionHeatmapGrid::weekdayLabel(i, ResolvedAppLanguage::en), en[static_cast<std::size_t>(i)]);
    EXPECT_EQ(ContributionHeatmapGrid::weekdayLabel(i, ResolvedAppLanguage::ko), ko[static_cast<std::size_t>(i)]);
  }
}

TEST(ContributionHeatmapGridTest, CellBordersAndFill) {
  ContributionHeatmapGrid grid;
  grid.mode = HeatmapMetricMode::waste;
  const HeatmapDayCell today = day("t", 4, true);
  // Given the top level on purpose, so the clear fill checked below cannot come from an empty day.
  const HeatmapDayCell future = day("f", 4, false, true);
  EXPECT_EQ(grid.cellStyle(today).border, DashboardColor::primary(0.65));
  EXPECT_EQ(grid.cellStyle(today).borderWidth, 1.1);
  EXPECT_EQ(grid.cellStyle(today).fill, dashboardWasteColor(1.0));
  // Selecting today's cell replaces the border that marks it as today with the stronger one for
  // the selected day.
  grid.hoveredDayKey = "t";
  EXPECT_EQ(grid.cellStyle(today).border, DashboardColor::primary());
  EXPECT_EQ(grid.cellStyle(today).borderWidth, 1.5);
  EXPECT_EQ(grid.cellStyle(future).fill, DashboardColor::clear());
  EXPECT_EQ(grid.cellStyle(future).border, DashboardColor::clear());
}

TEST(ContributionHeatmapGridTest, PointerAndClicks) {
  ContributionHeatmapGrid grid;
  const HeatmapDayCell a = day("a"), b = day("b"), future = day("f", 0, false, true);
  grid.pointerEntered(a);
  EXPECT_EQ(grid.hoveredDayKey, "a");
  grid.pointerEntered(b);
  grid.pointerLeft(a);  // another day took the selection meanwhile: it stays
  EXPECT_EQ(grid.hoveredDayKey, "b");
  grid.pointerLeft(b);
  EXPECT_FALSE(grid.hoveredDayKey);
  // No day is selected at this point, so the click alone selects one, without the pointer having
  // entered first.
  grid.clicked(a);
  EXPECT_EQ(grid.hoveredDayKey, "a");
  grid.clicked(b);
  EXPECT_EQ(grid.hoveredDayKey, "b");
  // A second click on the pinned day clears it, whereas the click before it, on a different day,
  // moved the pin.
  grid.clicked(b);
  EXPECT_FALSE(grid.hoveredDayKey);
  grid.clicked(a);
  // A future day ignores all three calls. If entering or clicking it had any effect, the pinned
  // day would not still be selected at the end.
  grid.pointerEntered(future);
  grid.clicked(future);
  grid.pointerLeft(future);
  EXPECT_EQ(grid.hoveredDayKey, "a");
}

TEST(ContributionHeatmapGridTest, HoverThenClickPinsTheDay) {
  ContributionHeatmapGrid grid;
  const HeatmapDayCell a = day("a"), b = day("b");
  // The pointer rests on a day, the person clicks it and moves on: the day stays selected.
  grid.pointerEntered(a);
  // Hovering has already selected this day, so the click must not be taken for a second one that
  // clears it. The grid therefore has to tell a pinned day from one that is merely hovered.
  grid.clicked(a);
  EXPECT_EQ(grid.hoveredDayKey, "a");
  grid.pointerLeft(a);
  EXPECT_EQ(grid.hoveredDayKey, "a");
  // Passing over another day shows it for a moment, then the pinned day again.
  grid.pointerEntered(b);
  EXPECT_EQ(grid.hoveredDayKey, "b");
  grid.pointerLeft(b);
  EXPECT_EQ(grid.hoveredDayKey, "a");
  // A second click on the pinned day lets it go.
  grid.pointerEntered(a);
  grid.clicked(a);
  EXPECT_FALSE(grid.hoveredDayKey);
  // With the pin gone there is no day to fall back to, so leaving keeps the selection empty.
  grid.pointerLeft(a);
  EXPECT_FALSE(grid.hoveredDayKey);
}

TEST(ContributionHeatmapGridTest, LayoutAndHitTesting) {
  ContributionHeatmapGrid grid;
  grid.heatmap = weeks(16);
  grid.cellSize = 14;
  grid.cellGap = 3.5;
  // 26 units for the weekday labels and 16 columns of 14 + 3.5 make 306.
  EXPECT_DOUBLE_EQ(grid.width(), 26 + 16 * 17.5);
  // Seven cells have six gaps between them, so the rows take 98 + 21 and the whole height is 140.
  EXPECT_DOUBLE_EQ(grid.height(), 2 + 12 + 5 + 7 * 14 + 6 * 3.5 + 2);
  // A gap comes before the first column: 26 + 3.5. The last cell then ends at 29.5 + 262.5 + 14 =
  // 306, exactly the grid's width.
  EXPECT_DOUBLE_EQ(grid.columnX(0), 29.5);
  // The rows begin below the month names: 2 + 12 + 5.
  EXPECT_DOUBLE_EQ(grid.rowY(0), 19);
  using Index = ContributionHeatmapGrid::CellIndex;
  EXPECT_EQ(grid.cellAt(30, 20), (Index{0, 0}));
  // An offset of 13 is still inside a cell of 14, so this point, 305 by 137, hits the last cell
  // near its far corner.
  EXPECT_EQ(grid.cellAt(29.5 + 15 * 17.5 + 13, 19 + 6 * 17.5 + 13), (Index{15, 6}));
  // An offset of 14.5 lies past the cell's 14 units but before the next column at 17.5.
  EXPECT_FALSE(grid.cellAt(29.5 + 14.5, 20));  // in the gap
  EXPECT_FALSE(grid.cellAt(10, 20));           // weekday labels
  EXPECT_FALSE(grid.cellAt(30, 5));            // month row
  // This is where a seventeenth column would begin; the point at 310.5 is beyond the grid.
  EXPECT_FALSE(grid.cellAt(29.5 + 16 * 17.5 + 1, 20));
  EXPECT_EQ(grid.cell({3, 2})->dayKey, "w3d2");
  // An index past the last week gives a null pointer, so callers have to check before reading the
  // cell.
  EXPECT_EQ(grid.cell({16, 0}), nullptr);
}

}  // namespace
}  // namespace contribution_heatmap_grid_test
}  // namespace brelt
