#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "support/qt/QtTestApplication.h"
#include "app/dashboard/qt/PaceScatterChartPainter.h"

namespace brelt {
namespace pace_scatter_chart_render_test {
namespace {

class PaceScatterChartRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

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
    EXPECT_GT(opaquePixels(image, image.rect()), 1000);
    // The point's circle near (24 + 0.3·266, 8 + 0.2·170) carries the Claude accent.
    const QRect around(int(24 + 0.3 * 266) - 6, int(8 + 0.2 * 170) - 14, 12, 14);
    bool accent = false;
    for (int y = around.top(); y <= around.bottom() && !accent; ++y) {
      for (int x = around.left(); x <= around.right() && !accent; ++x) {
        const QColor c = image.pixelColor(x, y);
        accent = c.alpha() == 255 && std::abs(c.red() - 217) <= 3 && std::abs(c.green() - 120) <= 3;
      }
    }
    EXPECT_TRUE(accent);
  }
}

TEST_F(PaceScatterChartRenderTest, EmptyChartStillDrawsZonesAndHint) {
  const PaceScatterChart chart{ResolvedAppLanguage::ko, {}, {}};
  const QImage image = PaceScatterChartPainter::render(chart, 300, 196, false);
  EXPECT_GT(opaquePixels(image, QRect(24, 8, 266, 170)), 1000);
}

}  // namespace
}  // namespace pace_scatter_chart_render_test
}  // namespace brelt
