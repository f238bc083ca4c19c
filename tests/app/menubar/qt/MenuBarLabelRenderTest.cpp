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
  EXPECT_GT(label->width(), 16 + 9 + 2 * 10.5 + 7.5);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QImage image = MenuBarLabelPainter::render(*label, dark);
    EXPECT_EQ(image.width(), int(label->width()));
    EXPECT_EQ(image.height(), 18);
    EXPECT_GT(opaquePixels(image, 0), 0);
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

}  // namespace
}  // namespace menu_bar_label_render_test
}  // namespace brelt
