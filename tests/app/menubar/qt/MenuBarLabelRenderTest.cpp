/*
 * Renders menu bar labels off screen and checks the resulting images by size, covered pixels and
 * reuse. Each test asks MenuBarLabelPainter for a label image, hands it to render() with a look
 * and sometimes a pixel ratio, and inspects the QImage. The last test relies on render()
 * remembering the image drawn before, so the order of its render calls is part of what it checks.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "app/menubar/qt/MenuBarLabelPainter.h"
#include "support/qt/QtTestApplication.h"

namespace brelt {
namespace menu_bar_label_render_test {
namespace {

using namespace MenuBarLabelImage;

class MenuBarLabelRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

// Counts pixels with any alpha at all, so faint smoothed edges count too. Columns left of fromX
// are skipped, which lets a caller leave the icon out.
int opaquePixels(const QImage& image, int fromX = 0) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = fromX; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return count;
}

TEST_F(MenuBarLabelRenderTest, DrawsIconDotsAndFiguresAtTheMeasuredSize) {
  const std::vector<Segment> segments{{AIProvider::openai, {62, 48, 48}, false},
                                      {AIProvider::google, {10, std::nullopt, 10}, true}};
  const auto label = MenuBarLabelPainter::labelImage(segments, Layout::full, false);
  // The sum is 53.5, a lower bound and not the exact width, since the width of the text depends on
  // the font.
  EXPECT_GT(label->width(), 16 + 9 + 2 * 10.5 + 7.5);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QImage image = MenuBarLabelPainter::render(*label, dark);
    EXPECT_EQ(image.width(), int(label->width()));
    EXPECT_EQ(image.height(), 18);
    EXPECT_GT(opaquePixels(image, 0), 0);
    // Column 25 is the 16 + 9 of the bound above, so ink in the icon cannot satisfy this check.
    EXPECT_GT(opaquePixels(image, 25), 20) << "dots and figures right of the icon";
  }
  EXPECT_EQ(MenuBarLabelPainter::render(*label, false, 2).width(), 2 * int(label->width()));
}

TEST_F(MenuBarLabelRenderTest, IconOnlyLabelIsSixteenByEighteen) {
  for (bool warning : {false, true}) {
    SCOPED_TRACE(warning ? "warning" : "gauge");
    const auto label = MenuBarLabelPainter::labelImage({}, Layout::compact, warning);
    const QImage image = MenuBarLabelPainter::render(*label, true);
    EXPECT_EQ(image.size(), QSize(16, 18));
    EXPECT_GT(opaquePixels(image), 30);
  }
}

TEST_F(MenuBarLabelRenderTest, TheSameLabelIsHandedOutAgainAndAnyChangeIsDrawnAnew) {
  const std::vector<Segment> segments{{AIProvider::anthropic, {62, 48, 48}, false}};
  const auto base = MenuBarLabelPainter::labelImage(segments, Layout::full, false);
  const QImage first = MenuBarLabelPainter::render(*base, false);
  // Copies of a QImage share their cache key while a fresh drawing gets a new one, so equal keys
  // prove reuse where equal pixels would not.
  EXPECT_EQ(MenuBarLabelPainter::render(*base, false).cacheKey(), first.cacheKey()) << "drawn once";
  // 62.2 and 47.8 round to 62 and 48, the figures of the base label; cutting off the decimals
  // would give 47 for the last one.
  const auto sameText =
      MenuBarLabelPainter::labelImage({{AIProvider::anthropic, {62.2, 48, 47.8}, false}}, Layout::full, false);
  EXPECT_EQ(MenuBarLabelPainter::render(*sameText, false).cacheKey(), first.cacheKey()) << "the same whole percents";
  struct Case {
    const char* change;
    std::shared_ptr<const Image> image;
    bool dark;
    double ratio;
  };
  const Case cases[] = {
      {"a figure", MenuBarLabelPainter::labelImage({{AIProvider::anthropic, {63, 48, 48}, false}}, Layout::full, false),
       false, 1},
      {"the dot", MenuBarLabelPainter::labelImage({{AIProvider::anthropic, {62, 48, 48}, true}}, Layout::full, false),
       false, 1},
      {"the warning", MenuBarLabelPainter::labelImage(segments, Layout::full, true), false, 1},
      {"the layout", MenuBarLabelPainter::labelImage(segments, Layout::compact, false), false, 1},
      {"the look", base, true, 1},
      {"the ratio", base, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    (void)MenuBarLabelPainter::render(*base, false);  // the last one drawn
    // This compares size and pixels, not cache keys, so a variant must really look different.
    // Drawing the base first makes it the image a wrong reuse would return.
    EXPECT_FALSE(MenuBarLabelPainter::render(*c.image, c.dark, c.ratio) == first);
    // Going back to the base after a variant must give the base's pixels again, not those of the
    // variant.
    EXPECT_TRUE(MenuBarLabelPainter::render(*base, false) == first);
  }
}

}  // namespace
}  // namespace menu_bar_label_render_test
}  // namespace brelt
