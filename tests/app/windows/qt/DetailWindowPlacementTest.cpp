/*
 * Checks where the detail window opens for a given free screen area: at its default size if that
 * fits, otherwise shrunk to leave room for the frame, but not below the minimum. Each case
 * compares the size, then adds the frame back and checks that the whole still lies inside the
 * area.
 */
#include <gtest/gtest.h>

#include <QRect>

#include "app/windows/qt/DetailWindowView.h"

namespace brelt::testing {
namespace detail_window_placement_test {
namespace {

TEST(DetailWindowPlacementTest, TheWindowAndItsFrameOpenInsideTheAvailableArea) {
  const QSize minimum(int(DetailWindowLayout::kMinimumWidth), int(DetailWindowLayout::kMinimumHeight));
  struct Case {
    const char* name;
    QRect available;
    QSize expectedSize;
  };
  // The default is 1100 × 740 and the frame needs 16 across and 48 down. In the first case 736 -
  // 48 = 688 is less than 740, so only the height shrinks.
  const Case cases[] = {
      {"1366 × 768 under a 32-point panel", QRect(0, 32, 1366, 736), QSize(1100, 736 - 48)},
      {"1366 × 768 above a bottom panel", QRect(0, 0, 1366, 728), QSize(1100, 728 - 48)},
      {"full HD: the default size", QRect(0, 0, 1920, 1050), QSize(1100, 740)},
      {"a second screen to the right", QRect(1920, 0, 1366, 768), QSize(1100, 768 - 48)},
      {"800 × 600: smaller, with room for the frame", QRect(0, 0, 800, 600), QSize(800 - 16, 600 - 48)},
      {"smaller than the minimum: the minimum", QRect(0, 0, 640, 480), QSize(740, 540)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect opening = DetailWindowView::openingGeometry(c.available, minimum);
    EXPECT_EQ(opening.size(), c.expectedSize);
    // At 640 × 480 the minimum of 740 × 540 is larger than the area, so no position could pass the
    // checks below.
    if (c.expectedSize == minimum) continue;
    // The window with the room for its frame: the title bar above, borders beside and below.
    const QRect framed =
        opening.adjusted(-DetailWindowLayout::kFrameAllowanceWidth / 2,
                         -(DetailWindowLayout::kFrameAllowanceHeight - DetailWindowLayout::kFrameAllowanceWidth / 2),
                         DetailWindowLayout::kFrameAllowanceWidth / 2, DetailWindowLayout::kFrameAllowanceWidth / 2);
    EXPECT_TRUE(c.available.contains(framed))
        << framed.x() << "," << framed.y() << " " << framed.width() << "×" << framed.height();
    // Integer centres are rounded, hence the tolerance of one.
    EXPECT_NEAR(opening.center().x(), c.available.center().x(), 1) << "centred across";
  }
}

}  // namespace
}  // namespace detail_window_placement_test
}  // namespace brelt::testing
