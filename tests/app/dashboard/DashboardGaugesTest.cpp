/*
 * Checks the geometry and texts of the dashboard's ring gauge, donut chart and pace bar, which are
 * computed as plain values before any painting. Two helpers turn a few numbers into windows and
 * gauges; the tables then compare arcs, dots, widths and labels with values worked out by hand.
 * Most edge cases concern values at or beyond the ends of a range, and the difference between a
 * value of zero and no value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/dashboard/DashboardGauges.h"
#include "app/dashboard/DashboardText.h"

namespace brelt {
namespace dashboard_gauges_test {
namespace {

// The id has to be built before the bucket is moved into its field, since a moved-from string can
// no longer be relied on to hold its text.
ActiveWindowMetric metric(std::string bucket, bool weekly, double used, std::optional<double> elapsed = std::nullopt) {
  ActiveWindowMetric m;
  m.id = bucket + (weekly ? "::seven_day" : "::five_hour");
  m.bucketId = std::move(bucket);
  m.isWeekly = weekly;
  m.usedPercent = used;
  m.remainingPercent = 100 - used;
  m.elapsedFraction = elapsed;
  return m;
}

// The windows keep the order given here, and that order matters: the gauge takes the first match
// when several windows of one class are present.
ProviderDualRingGauge gauge(AIProvider provider, std::vector<ActiveWindowMetric> windows,
                            ResolvedAppLanguage language = ResolvedAppLanguage::en) {
  ProviderDashboardSummary item;
  item.provider = provider;
  item.activeWindows = std::move(windows);
  return {language, item, {}};
}

TEST(DashboardGaugesTest, PercentLabelRoundsHalfAwayFromZero) {
  // Halves move away from zero on both sides, so 41.5 becomes 42 and -0.5 becomes -1. Values are
  // not limited to 100, and a value that is not finite shows a dash instead of a number.
  const std::pair<double, const char*> cases[] = {{41.5, "42%"},       {0.4, "0%"},       {-0.5, "-1%"},
                                                  {99.6, "100%"},      {12345, "12345%"}, {NAN, "\u2013"},
                                                  {INFINITY, "\u2013"}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(DashboardText::percentLabel(value), expected);
  }
}

TEST(DashboardGaugesTest, GaugeChoosesItsWindows) {
  {
    SCOPED_TRACE("Gemini's own buckets win over earlier ones");
    // The 3p buckets stand first, so taking the first window of each class would give the wrong
    // answer; Gemini's own buckets must be found by name.
    const auto g = gauge(AIProvider::google, {metric("3p-5h", false, 10), metric("3p-weekly", true, 20),
                                              metric("gemini-5h", false, 30), metric("gemini-weekly", true, 40)});
    EXPECT_EQ(g.fiveHourMetric()->bucketId, "gemini-5h");
    EXPECT_EQ(g.weeklyMetric()->bucketId, "gemini-weekly");
  }
  {
    SCOPED_TRACE("Gemini without them falls back to the first of each class");
    // The weekly window comes first here, which shows that the class is read from the window and
    // not from its position.
    const auto g = gauge(AIProvider::google, {metric("3p-weekly", true, 20), metric("3p-5h", false, 10)});
    EXPECT_EQ(g.fiveHourMetric()->bucketId, "3p-5h");
    EXPECT_EQ(g.weeklyMetric()->bucketId, "3p-weekly");
  }
  {
    SCOPED_TRACE("other AIs ignore bucket names");
    // "gemini-5h" is chosen here only because it is the first window that is not weekly; the later
    // "b" loses by order.
    const auto g =
        gauge(AIProvider::anthropic, {metric("a", true, 80), metric("gemini-5h", false, 5), metric("b", false, 41.5)});
    EXPECT_EQ(g.fiveHourMetric()->bucketId, "gemini-5h");
    EXPECT_EQ(g.weeklyMetric()->bucketId, "a");
  }
}

TEST(DashboardGaugesTest, GaugeTexts) {
  struct Case {
    const char* name;
    std::vector<ActiveWindowMetric> windows;
    ResolvedAppLanguage language;
    std::string center;
    std::vector<std::string> captions;
    bool outer, inner;
  };
  // The centre shows the share used and the captions show the share left, each rounded separately:
  // 41.5 used gives "42%" in the centre, while the 58.5 left gives "59%". The centre takes the
  // five-hour window and falls back to the weekly one. The outer ring belongs to the weekly window
  // and the inner ring to the five-hour one.
  const Case cases[] = {
      {"nothing open", {}, ResolvedAppLanguage::en, "\u2013", {"Waiting"}, false, false},
      {"nothing open ko", {}, ResolvedAppLanguage::ko, "\u2013", {"대기 중"}, false, false},
      {"only weekly", {metric("w", true, 20)}, ResolvedAppLanguage::en, "20%", {"Wk 80%"}, true, false},
      {"five-hour wins the centre",
       {metric("w", true, 80), metric("f", false, 41.5)},
       ResolvedAppLanguage::en,
       "42%",
       {"5h 59%", "Wk 20%"},
       true,
       true},
      {"korean weekly caption",
       {metric("w", true, 80), metric("f", false, 41.5)},
       ResolvedAppLanguage::ko,
       "42%",
       {"5h 59%", "주 20%"},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = gauge(AIProvider::anthropic, c.windows, c.language);
    EXPECT_EQ(g.centerText(), c.center);
    EXPECT_EQ(g.captions(), c.captions);
    EXPECT_EQ(g.outerRing().isAvailable, c.outer);
    EXPECT_EQ(g.innerRing().isAvailable, c.inner);
    // A ring without a window still has a track, at half the opacity of an available one.
    EXPECT_EQ(g.outerRing().drawing(98, 98).trackColor, DashboardColor::primary(c.outer ? 0.1 : 0.05));
  }
  const auto g = gauge(AIProvider::anthropic, {metric("w", true, 80), metric("f", false, 30)});
  EXPECT_EQ(g.outerRing().lineWidth, 9);
  EXPECT_DOUBLE_EQ(g.outerRing().fraction, 0.8);
  EXPECT_EQ(g.innerRing().lineWidth, 8);
  EXPECT_EQ(g.innerRing().tint, DashboardColor::accent(AIProvider::anthropic, 0.72));
  EXPECT_EQ(g.name(), "Claude");
}

TEST(DashboardGaugesTest, RingArcAndElapsedDot) {
  struct Case {
    const char* name;
    double fraction;
    std::optional<double> elapsed;
    bool available;
    std::optional<double> arcEnd;
    std::optional<DashboardPoint> dot;  // frame 100 × 100, line 10: radius 45 around (50, 50)
  };
  // The dot moves clockwise from the top, so a quarter elapsed lies at (50 + 45, 50). Elapsed
  // shares are clamped to 0 and 1 and do not wrap: 1.4 stays at the top, where wrapping would put
  // it at 0.4 of the turn. An arc needs more than a tiny share, and a share above 1 ends at 1.
  const Case cases[] = {
      {"unavailable draws no arc nor dot", 0.5, 0.5, false, std::nullopt, std::nullopt},
      {"a tiny share draws no arc", 0.0005, std::nullopt, true, std::nullopt, std::nullopt},
      {"full", 1.0, std::nullopt, true, 1.0, std::nullopt},
      {"beyond full stays full", 1.3, std::nullopt, true, 1.0, std::nullopt},
      {"dot at 12 o'clock", 0.5, 0.0, true, 0.5, DashboardPoint{50, 5}},
      {"dot at 3 o'clock", 0.5, 0.25, true, 0.5, DashboardPoint{95, 50}},
      {"negative elapsed at 12 o'clock", 0.5, -0.2, true, 0.5, DashboardPoint{50, 5}},
      {"past the end after a full turn", 0.5, 1.4, true, 0.5, DashboardPoint{50, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RingGaugeTrack ring{c.fraction, c.elapsed, 10, DashboardColor::primary(), c.available};
    const auto d = ring.drawing(100, 100);
    // The circle radius is half the frame, while the dot rides the middle of the 10-point line, at
    // (100 - 10) / 2 = 45.
    EXPECT_EQ(d.circleRadius, 50);
    EXPECT_EQ(d.arcEnd, c.arcEnd);
    // Both sides must agree on whether a dot exists before the block below reads its coordinates.
    ASSERT_EQ(d.dotCenter.has_value(), c.dot.has_value());
    if (c.dot) {
      EXPECT_NEAR(d.dotCenter->x, c.dot->x, 1e-9);
      EXPECT_NEAR(d.dotCenter->y, c.dot->y, 1e-9);
    }
  }
}

TEST(DashboardGaugesTest, DonutArcs) {
  using Arc = EfficiencyDonutChart::Arc;
  struct Case {
    const char* name;
    std::optional<double> used, wasted;
    bool completed;
    std::vector<Arc> arcs;
    std::string center, caption;
  };
  // The waste arc is listed before the used arc and starts where use ends. With 70 used, only 0.3
  // of the turn is left, so a waste of 45 stops at 1.0. Waste needs completed data and a known
  // used share; without the latter there are no arcs at all, even with 45 wasted. A part of zero
  // or less adds no arc.
  const Case cases[] = {
      {"waste capped at the rest of the turn",
       70,
       45,
       true,
       {{0.7, 1.0, dashboardWasteColor(0.88), false}, {0, 0.7, dashboardUsedColor(), true}},
       "70%",
       "Utilization"},
      {"live data draws no waste", 70, 45, false, {{0, 0.7, dashboardUsedColor(), true}}, "70%", "Active use"},
      {"no used percent: track only", std::nullopt, 45, true, {}, "\u2013", "Utilization"},
      {"nothing used, all wasted", 0, 100, true, {{0, 1.0, dashboardWasteColor(0.88), false}}, "0%", "Utilization"},
      {"negative waste counts as none", 30, -5, true, {{0, 0.3, dashboardUsedColor(), true}}, "30%", "Utilization"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EfficiencyDonutChart donut{ResolvedAppLanguage::en, c.used, c.wasted, c.completed};
    const auto arcs = donut.arcs();
    // Equal sizes are required first, because the loop indexes both lists with one counter.
    ASSERT_EQ(arcs.size(), c.arcs.size());
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      EXPECT_NEAR(arcs[i].from, c.arcs[i].from, 1e-12);
      EXPECT_NEAR(arcs[i].to, c.arcs[i].to, 1e-12);
      EXPECT_EQ(arcs[i].color, c.arcs[i].color);
      EXPECT_EQ(arcs[i].roundCaps, c.arcs[i].roundCaps);
    }
    EXPECT_EQ(donut.centerText(), c.center);
    EXPECT_EQ(donut.caption(), c.caption);
  }
  // The caption depends on the completed flag, not on the numbers, which are equal in both checks.
  EXPECT_EQ((EfficiencyDonutChart{ResolvedAppLanguage::ko, 1, 1, false}.caption()), "활성 사용");
  EXPECT_EQ((EfficiencyDonutChart{ResolvedAppLanguage::ko, 1, 1, true}.caption()), "활용률");
}

TEST(DashboardGaugesTest, PaceBarStubAndMarker) {
  struct Case {
    const char* name;
    double used;
    std::optional<double> elapsed;
    std::optional<double> fill, marker;
  };
  // 1% of 200 points would be 2, so the fill is raised to 4, but zero use gives no fill. The
  // marker is 1.5 points wide and centred on the elapsed share: half gives 100 - 0.75 = 99.25. At
  // the ends it is kept inside the bar, at 0 and at 200 - 1.5 = 198.5.
  const Case cases[] = {
      {"any use shows a 4-point stub", 1, std::nullopt, 4.0, std::nullopt},
      {"no use, no fill", 0, std::nullopt, std::nullopt, std::nullopt},
      {"half", 50, 0.5, 100.0, 99.25},
      {"over 100 fills the bar", 130, std::nullopt, 200.0, std::nullopt},
      {"marker at the end stays inside", 10, 1.0, 20.0, 198.5},
      {"marker at the start", 10, 0.0, 20.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = UtilizationPaceBar{c.used, c.elapsed, DashboardColor::primary()}.drawing(200, 8);
    EXPECT_EQ(d.fillWidth, c.fill);
    EXPECT_EQ(d.markerX, c.marker);
  }
}

}  // namespace
}  // namespace dashboard_gauges_test
}  // namespace brelt
