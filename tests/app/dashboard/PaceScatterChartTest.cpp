/*
 * Checks the geometry and hover behaviour of the pace map without painting anything. Each test
 * turns metrics into a PaceScatterChart, asks it for a drawing of a given size, and compares the
 * points, labels and lines in that plain data with numbers worked out by hand. Elapsed time runs
 * to the right and used percent runs upward, while y itself grows downward. Label placement and
 * hit testing also need text sizes, so those tests pass in a measuring function with made-up sizes
 * instead of relying on real fonts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/dashboard/PaceScatterChart.h"

namespace brelt {
namespace pace_scatter_chart_test {
namespace {

// Builds a metric from the fields these tests vary; the others keep their defaults. An empty
// elapsed fraction makes the chart leave the metric out.
ActiveWindowMetric metric(std::string id, AIProvider provider, std::string bucket, bool weekly, double used,
                          std::optional<double> elapsed) {
  ActiveWindowMetric m;
  m.id = std::move(id);
  m.provider = provider;
  m.bucketId = std::move(bucket);
  m.isWeekly = weekly;
  m.usedPercent = used;
  // Nothing is clamped here: 130 used gives -30 remaining. Out-of-range input therefore reaches
  // the chart, which has to do the clamping itself.
  m.remainingPercent = 100 - used;
  m.elapsedFraction = elapsed;
  return m;
}

TEST(PaceScatterChartTest, PointLabelNamesTheAIAndTheWindow) {
  struct Case {
    const char* name;
    AIProvider provider;
    const char* bucket;
    bool weekly;
    ResolvedAppLanguage language;
    std::string expected;
  };
  // The window part follows the weekly flag, since "plan" and "codex" name no window. The last
  // case pins down that "3p" counts only at the start of a Google bucket: "x3p-5h" keeps the G.
  const Case cases[] = {
      {"claude weekly en", AIProvider::anthropic, "plan", true, ResolvedAppLanguage::en, "C\u00B7Wk"},
      {"claude weekly ko", AIProvider::anthropic, "plan", true, ResolvedAppLanguage::ko, "C\u00B7주"},
      {"codex five hour ko", AIProvider::openai, "codex", false, ResolvedAppLanguage::ko, "O\u00B75h"},
      {"third-party bucket", AIProvider::google, "3p-5h", false, ResolvedAppLanguage::en, "3P\u00B75h"},
      {"gemini bucket", AIProvider::google, "gemini-weekly", true, ResolvedAppLanguage::en, "G\u00B7Wk"},
      {"3p not a prefix", AIProvider::google, "x3p-5h", false, ResolvedAppLanguage::en, "G\u00B75h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PaceScatterChart::pointLabel(metric("m", c.provider, c.bucket, c.weekly, 0, 0.5), c.language),
              c.expected);
  }
}

TEST(PaceScatterChartTest, PlotKeepsMarginsAndAMinimumSize) {
  // The margins are 24 left, 8 top, 10 right and 18 bottom: 300 - 34 = 266 and 196 - 26 = 170.
  EXPECT_EQ(PaceScatterChart::plot(300, 196), (PaceScatterChart::Plot{24, 8, 266, 170}));
  // Here the margins would leave only 16 by 4, so both sides are raised to the minimum of 40. The
  // plot then reaches beyond the 50 by 30 area.
  EXPECT_EQ(PaceScatterChart::plot(50, 30), (PaceScatterChart::Plot{24, 8, 40, 40}));
  const PaceMapDrawing d = PaceScatterChart{ResolvedAppLanguage::en, {}, {}}.drawing(300, 196);
  // Labels are read by position: the zone labels come first and "100%" last, so adding or
  // reordering labels in the drawing affects this test.
  const PaceMapText& hundredPercent = d.labels.back();
  EXPECT_EQ(hundredPercent.text, "100%");
  EXPECT_EQ(hundredPercent.center, (PaceMapPoint2D{280, 188}));
  // The line joins the points where used equals elapsed, from 0 at the bottom left (8 + 170 = 178)
  // to 100% at the top right (24 + 266 = 290).
  EXPECT_EQ(d.evenPace.from, (PaceMapPoint2D{24, 178}));
  EXPECT_EQ(d.evenPace.to, (PaceMapPoint2D{290, 8}));
  EXPECT_EQ(d.evenPace.dash, (std::vector<double>{4, 4}));
  EXPECT_EQ(d.grid.size(), 6u);
  // The zone labels sit 4 points inside the plot's edges.
  EXPECT_EQ(*d.labels[0].frameWidth, 258);
  EXPECT_EQ(d.labels[0].alignment, PaceMapAlignment::leading);
  EXPECT_EQ(d.labels[1].alignment, PaceMapAlignment::trailing);
  EXPECT_EQ(d.labels[1].text, "Underuse risk");
}

TEST(PaceScatterChartTest, WithoutPlottableMetricsTheHintReplacesThePoints) {
  // The metric has a used percent but no elapsed fraction, so it has no x position and cannot be
  // plotted.
  PaceScatterChart chart{
      ResolvedAppLanguage::ko, {metric("a", AIProvider::openai, "codex", false, 40, std::nullopt)}, {}};
  const PaceMapDrawing d = chart.drawing(300, 196);
  EXPECT_TRUE(d.points.empty());
  ASSERT_TRUE(d.emptyHint.has_value());
  EXPECT_EQ(d.emptyHint->text, "초기화 시각이 있는 활성 한도가 생기면 표시됩니다");
  EXPECT_EQ(d.emptyHint->center, (PaceMapPoint2D{24 + 133, 8 + 85}));
  // The hint has a field of its own and is not counted among the labels, which all stay.
  EXPECT_EQ(d.labels.size(), 7u);
}

TEST(PaceScatterChartTest, PointsArePlacedByElapsedAndUsedAndClampedToThePlot) {
  struct Case {
    const char* name;
    double elapsed;
    double used;
    PaceMapPoint2D expected;  // fractions of the plot
  };
  // The expected y is 1 - used / 100, as y grows downward: 80 used gives 0.2, which is 8 + 170 *
  // 0.2 = 42 in the drawing.
  const Case cases[] = {
      {"overuse", 0.3, 80, {0.3, 0.2}},
      {"underuse", 0.8, 10, {0.8, 0.9}},
      {"used above 100 on the top edge", 0.5, 130, {0.5, 0}},
      {"negative used on the bottom edge", 0.5, -5, {0.5, 1}},
      {"elapsed beyond 1 on the right edge", 1.7, 50, {1, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaceScatterChart chart{
        ResolvedAppLanguage::en, {metric("m", AIProvider::anthropic, "b", true, c.used, c.elapsed)}, {}};
    const PaceMapDrawing d = chart.drawing(300, 196);
    // Fatal on purpose, because the lines below index the first point.
    ASSERT_EQ(d.points.size(), 1u);
    EXPECT_NEAR(d.points[0].center.x, 24 + 266 * c.expected.x, 1e-9);
    EXPECT_NEAR(d.points[0].center.y, 8 + 170 * c.expected.y, 1e-9);
    EXPECT_FALSE(d.emptyHint.has_value());
  }
}

// A label's rectangle in drawing coordinates, with top less than bottom.
struct LabelBox {
  double left, top, right, bottom;
  // The comparisons are strict, so boxes that merely share an edge do not overlap: 0 to 20 and 20
  // to 40 are accepted as neighbours.
  [[nodiscard]] bool intersects(const LabelBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  // Distance from the nearest edge or corner, and 0 for a point inside. For a box from (10, 0) to
  // (30, 11), the point (6, 14) is 4 away in x and 3 in y, so the result is 5.
  [[nodiscard]] double distanceTo(const PaceMapPoint2D& p) const {
    return std::hypot(std::max({left - p.x, 0.0, p.x - right}), std::max({top - p.y, 0.0, p.y - bottom}));
  }
};

LabelBox labelBox(const PaceMapPointItem& point) {
  return {point.label.center.x - point.labelSize.x / 2, point.label.center.y - point.labelSize.y / 2,
          point.label.center.x + point.labelSize.x / 2, point.label.center.y + point.labelSize.y / 2};
}

TEST(PaceScatterChartTest, LabelsSitByTheirOwnPointsWithoutOverlapping) {
  // About 6.5 units a character, 11 high: the painter's 8.5-point semibold text.
  const auto size = [](const PaceMapText& t) { return PaceMapPoint2D{6.5 * double(t.text.size()) / 1.5, 11}; };
  struct Case {
    const char* name;
    std::vector<ActiveWindowMetric> metrics;
  };
  // In "side by side" the points are only 0.04 * 286 = 11.4 apart, less than a label's width, so
  // labels set at the same offset from both would overlap.
  const Case cases[] = {
      {"a crowd at even pace",
       {metric("a", AIProvider::anthropic, "plan", false, 50, 0.50),
        metric("b", AIProvider::anthropic, "plan", true, 58, 0.58),
        metric("c", AIProvider::openai, "codex", false, 50, 0.42),
        metric("d", AIProvider::openai, "codex", true, 40, 0.50),
        metric("e", AIProvider::google, "3p-5h", false, 45, 0.58)}},
      {"side by side",
       {metric("a", AIProvider::anthropic, "plan", false, 30, 0.30),
        metric("b", AIProvider::openai, "codex", false, 30, 0.34)}},
      {"in the corners",
       {metric("a", AIProvider::anthropic, "plan", true, 100, 1.0),
        metric("b", AIProvider::openai, "codex", true, 0, 0.0),
        metric("c", AIProvider::google, "gemini-5h", false, 100, 0.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaceScatterChart chart{ResolvedAppLanguage::en, c.metrics, {}};
    // The measuring function counts UTF-8 bytes, and the middle dot takes two: a five-byte label
    // such as "C·5h" is 6.5 * 5 / 1.5, about 21.7 wide.
    const PaceMapDrawing d = chart.drawing(320, 196, size);
    ASSERT_EQ(d.points.size(), c.metrics.size());
    // Points are matched to metrics by index, which holds because every metric here has an elapsed
    // fraction and the drawing keeps their order.
    for (std::size_t i = 0; i < d.points.size(); ++i) {
      const PaceMapPointItem& point = d.points[i];
      SCOPED_TRACE(point.metricID);
      // The circle marks the metric's own place on the map.
      const PaceMapPoint2D f = PaceScatterChart::fractions(*c.metrics[i].elapsedFraction, c.metrics[i].usedPercent);
      EXPECT_DOUBLE_EQ(point.center.x, d.x0 + d.plotWidth * f.x);
      EXPECT_DOUBLE_EQ(point.center.y, d.y0 + d.plotHeight * f.y);
      const LabelBox own = labelBox(point);
      EXPECT_GT(point.labelSize.x, 0);
      // Nothing is hovered, so the circle size is 10 and the label's nearest edge may be at most
      // 20 away.
      EXPECT_LE(own.distanceTo(point.center), 2 * point.circleSize) << "the label stays close to its point";
      for (std::size_t j = 0; j < d.points.size(); ++j) {
        if (j == i) continue;
        EXPECT_FALSE(own.intersects(labelBox(d.points[j]))) << "overlaps the label of " << d.points[j].metricID;
        EXPECT_LT(own.distanceTo(point.center), own.distanceTo(d.points[j].center))
            << "nearer to " << d.points[j].metricID << " than to its own point";
      }
      // The label can be pointed at, and names its own metric.
      EXPECT_EQ(PaceScatterChart::pointAt(d, point.label.center.x, point.label.center.y, size), point.metricID);
    }
  }
}

TEST(PaceScatterChartTest, HoverEnlargesThePointAndOnlyItsOwnLeaveClearsIt) {
  // The first two metrics have equal elapsed and used values, so their circles coincide at (157,
  // 110) and hit testing has to choose between them.
  PaceScatterChart chart{ResolvedAppLanguage::en,
                         {metric("a", AIProvider::openai, "codex", false, 40, 0.5),
                          metric("b", AIProvider::google, "3p-5h", false, 40, 0.5),
                          metric("c", AIProvider::anthropic, "plan", true, 10, std::nullopt)},
                         {}};
  PaceMapDrawing d = chart.drawing(300, 196);
  ASSERT_EQ(d.points.size(), 2u);  // the metric without an elapsed fraction is left out
  EXPECT_EQ(d.points[0].circleSize, 10);
  EXPECT_EQ(d.points[0].ring.kind, PaceMapColor::Kind::windowBackground);
  EXPECT_TRUE(d.points[0].fill.accent.isPrimary);
  EXPECT_EQ(d.points[1].fill.accent.rgb, (RGBColor{0.26, 0.52, 0.96}));

  // Both points share a position; the later one is on top and is the one hit.
  const auto size = [](const PaceMapText&) { return PaceMapPoint2D{20, 10}; };
  const auto hit = PaceScatterChart::pointAt(d, d.points[0].center.x, d.points[0].center.y, size);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, "b");
  // The origin lies in the margin, away from both circles and their labels.
  EXPECT_FALSE(PaceScatterChart::pointAt(d, 0, 0, size).has_value());

  chart.pointerEntered("a");
  // The hover state only shows in a drawing made after it changed, so a new one is needed here.
  d = chart.drawing(300, 196);
  EXPECT_TRUE(d.points[0].hovered);
  EXPECT_EQ(d.points[0].circleSize, 13);
  EXPECT_EQ(d.points[0].ringWidth, 2);
  EXPECT_EQ(d.points[0].ring.kind, PaceMapColor::Kind::primary);
  EXPECT_FALSE(d.points[1].hovered);

  // Entering the second point replaces the selection directly, without a leave of the first in
  // between.
  chart.pointerEntered("b");
  chart.pointerLeft("a");  // a late leave of the first point keeps the second's selection
  EXPECT_EQ(chart.hoveredMetricID, "b");
  // This leave names the metric that is selected, so it does clear the selection.
  chart.pointerLeft("b");
  EXPECT_FALSE(chart.hoveredMetricID.has_value());
}

}  // namespace
}  // namespace pace_scatter_chart_test
}  // namespace brelt
