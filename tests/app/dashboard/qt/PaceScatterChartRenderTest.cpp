/*
 * Draws the pace scatter chart offscreen and checks the pixels, since a wrong position or a stale
 * patch shows only in the image. The first two tests call the painter directly and look for ink or
 * for a provider's colour at a computed spot. The last drives the live widget: one window has its
 * chart replaced in place, a second is built with the new chart, and their on-screen images must
 * be equal.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>

#include "app/dashboard/qt/PaceMapWidget.h"
#include "app/dashboard/qt/PaceScatterChartPainter.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/RenderChecks.h"

namespace brelt {
namespace pace_scatter_chart_render_test {
namespace {

class PaceScatterChartRenderTest : public ::testing::Test {
 protected:
  // Widgets and text drawing need a running QApplication, so it is set up once before the first
  // test of the suite.
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

// QRect's right() and bottom() are the last pixels inside the area, hence the inclusive loops. The
// area must lie within the image.
int opaquePixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return count;
}

TEST_F(PaceScatterChartRenderTest, DrawsThePlotAndEachPoint) {
  ActiveWindowMetric m;
  m.id = "anthropic::plan::seven_day";
  m.provider = AIProvider::anthropic;
  m.isWeekly = true;
  m.usedPercent = 80;
  m.elapsedFraction = 0.3;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const PaceScatterChart chart{ResolvedAppLanguage::en, {m}, {}};
    const QImage image = PaceScatterChartPainter::render(chart, 300, 196, dark);
    EXPECT_EQ(image.size(), QSize(300, 196));
    // A fully transparent image would still have the right size, so the ink is counted as well.
    EXPECT_GT(opaquePixels(image, image.rect()), 1000);
    // The point's circle near (24 + 0.3·266, 8 + 0.2·170) carries the Claude accent.
    const QRect around(int(24 + 0.3 * 266) - 6, int(8 + 0.2 * 170) - 14, 12, 14);
    // 30% elapsed gives x = 103 and 80% used gives y = 42, because y is measured down from full
    // use at the top. The searched box covers x 97 to 108 and y 28 to 41, just above that centre.
    bool accent = false;
    for (int y = around.top(); y <= around.bottom() && !accent; ++y) {
      for (int x = around.left(); x <= around.right() && !accent; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only fully opaque pixels count, so a soft edge blended with the background cannot match.
        // Red may be 214 to 220 and green 117 to 123.
        accent = c.alpha() == 255 && std::abs(c.red() - 217) <= 3 && std::abs(c.green() - 120) <= 3;
      }
    }
    EXPECT_TRUE(accent);
  }
}

TEST_F(PaceScatterChartRenderTest, EmptyChartStillDrawsZonesAndHint) {
  const PaceScatterChart chart{ResolvedAppLanguage::ko, {}, {}};
  const QImage image = PaceScatterChartPainter::render(chart, 300, 196, false);
  // Only the plot rectangle is counted, so ink in the margins cannot satisfy the check.
  EXPECT_GT(opaquePixels(image, QRect(24, 8, 266, 170)), 1000);
}

TEST_F(PaceScatterChartRenderTest, ANewChartDrawnInPlaceShowsOnScreenWhatAChartBuiltForItShows) {
  const auto metric = [](const char* id, AIProvider provider, bool weekly, double used, double elapsed) {
    ActiveWindowMetric m;
    m.id = id;
    m.provider = provider;
    m.isWeekly = weekly;
    m.displayTitle = weekly ? "Weekly" : "5h";
    m.usedPercent = used;
    m.elapsedFraction = elapsed;
    return m;
  };
  const ActiveWindowMetric claude = metric("anthropic::plan::five_hour", AIProvider::anthropic, false, 10, 0.4);
  const ActiveWindowMetric week = metric("anthropic::plan::seven_day", AIProvider::anthropic, true, 37.5, 0.2);
  const ActiveWindowMetric codex = metric("openai::codex::five_hour", AIProvider::openai, false, 60, 0.5);
  const ActiveWindowMetric corner = metric("openai::codex::weekly", AIProvider::openai, true, 100, 1);
  const PaceScatterChart first{ResolvedAppLanguage::en, {claude, week, codex, corner}, {}};
  const auto with = [&](std::vector<ActiveWindowMetric> metrics) {
    return PaceScatterChart{ResolvedAppLanguage::en, std::move(metrics), {}};
  };
  ActiveWindowMetric moved = claude;
  moved.usedPercent = 35;  // up across the week's point: labels change places
  ActiveWindowMetric nudged = claude;
  // On a plot 170 pixels high this is a shift of about 0.4 pixel, yet the picture must still
  // change.
  nudged.usedPercent = 10.25;
  struct Case {
    const char* change;
    PaceScatterChart chart;
  };
  const Case cases[] = {
      {"a point moves a little", with({nudged, week, codex, corner})},
      {"a point moves past another", with({moved, week, codex, corner})},
      {"a point goes", with({claude, week, corner})},
      {"a point appears",
       with({claude, week, codex, corner, metric("google::pro::five_hour", AIProvider::google, false, 90, 0.9)})},
      {"a point on the plot's corner moves in",
       with({claude, week, codex, metric("openai::codex::weekly", AIProvider::openai, true, 97, 0.97)})},
      {"the last point goes: the hint shows", with({})},
  };
  using testing::onScreen;
  const auto settle = testing::settleShownWindow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts from a fresh widget showing the first chart, so no case inherits pixels
    // from the one before.
    PaceMapWidget shown(first, false, {});
    shown.resize(420, 196);
    shown.show();
    settle(shown);
    const QImage before = onScreen(shown);
    // What is on screen must equal a full repaint before the change, or the later comparison would
    // prove nothing about the update.
    ASSERT_TRUE(before == shown.grab().toImage());
    PaceMapWidget built(c.chart, false, {});
    built.resize(shown.size());
    built.show();
    settle(built);
    const QImage after = onScreen(built);
    ASSERT_EQ(after.size(), built.size());
    // Guards against a case whose two charts look alike, which would pass even if setChart did
    // nothing.
    EXPECT_FALSE(before == after) << "the case changes the chart";
    // Showing and settling the second window must not have altered the first.
    ASSERT_TRUE(onScreen(shown) == before);
    shown.setChart(c.chart);
    QApplication::processEvents();
    // Any old point or label left behind, or any new one not yet painted, makes the images differ.
    EXPECT_TRUE(onScreen(shown) == after);
  }
}

}  // namespace
}  // namespace pace_scatter_chart_render_test
}  // namespace brelt
