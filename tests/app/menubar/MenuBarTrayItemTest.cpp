/*
 * Checks the tray icon, tooltip and context menu as plain data, without drawing or opening
 * anything. The icon plan takes a size, a dark-panel flag and a warning flag, and holds either a
 * gauge or a warning sign. Tooltip and menu tests compare whole texts, the menu in both languages.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/menubar/MenuBarTrayItem.h"

namespace brelt {
namespace menu_bar_tray_item_test {
namespace {

using namespace MenuBarTrayItem;

/// Every drawn element of the gauge lies inside the square, and the glyph spans most of it.
TEST(MenuBarTrayItemTest, TheGaugeFillsTheSquareOfEverySize) {
  for (int size : {16, 22, 24, 32, 48}) {
    SCOPED_TRACE(size);
    const IconPlan plan = iconPlan(size, true, false);
    ASSERT_TRUE(plan.gauge);
    EXPECT_FALSE(plan.warning);
    EXPECT_EQ(plan.size, size);
    // Start values are reversed, so a plan without shapes yields a negative span and fails the 0.8
    // checks.
    double left = size, right = 0, bottom = size, top = 0;
    for (const auto& arc : plan.gauge->arcs) {
      // A stroke lies half inside and half outside its radius, so half the line width is added to
      // get the outer edge.
      const double outer = arc.radius + arc.lineWidth / 2;
      left = std::min(left, arc.cx - outer);
      right = std::max(right, arc.cx + outer);
      top = std::max(top, arc.cy + outer);
    }
    // y grows upwards here: the lowest point is centre minus radius, taken from the discs.
    for (const auto& disc : plan.gauge->discs) bottom = std::min(bottom, disc.cy - disc.radius);
    EXPECT_GE(left, 0);
    EXPECT_LE(right, size);
    EXPECT_GE(bottom, 0);
    EXPECT_LE(top, size);
    EXPECT_GT(right - left, 0.8 * size);
    EXPECT_GT(top - bottom, 0.8 * size);
  }
}

TEST(MenuBarTrayItemTest, ColoursFollowThePanel) {
  const IconPlan dark = iconPlan(22, true, false);
  const IconPlan light = iconPlan(22, false, false);
  // The hub is drawn in the panel's text colour: white on a dark panel, black on a light one.
  EXPECT_EQ(dark.gauge->discs[0].color.rgb, (RGBColor{1, 1, 1}));
  EXPECT_EQ(light.gauge->discs[0].color.rgb, (RGBColor{0, 0, 0}));
  EXPECT_NE(dark.gauge->arcs[2].color, light.gauge->arcs[2].color);

  const IconPlan warning = iconPlan(24, false, true);
  ASSERT_TRUE(warning.warning);
  EXPECT_FALSE(warning.gauge);
  EXPECT_EQ(warning.warning->cx, 12);
  // For size 24 this is 19.5, which a double holds exactly, so a plain equality check is fine.
  EXPECT_EQ(warning.warning->size, 24 * 13.0 / 16);
  EXPECT_NE(iconPlan(24, true, true).warning->color, warning.warning->color);
  EXPECT_NE(panelBackground(true), panelBackground(false));
  // A size of 0 is raised to 1.
  EXPECT_EQ(iconPlan(0, true, false).size, 1) << "no empty image";
}

// Entries are joined by a line break with none at the end; no entries give an empty text under the
// name.
TEST(MenuBarTrayItemTest, TheTooltipListsTheEntriesUnderTheName) {
  EXPECT_EQ(toolTip({}), (ToolTip{"Brelt", ""}));
  EXPECT_EQ(toolTip({"Claude 5h 30% left, weekly 80% left", "Codex 5h 12% left"}),
            (ToolTip{"Brelt", "Claude 5h 30% left, weekly 80% left\nCodex 5h 12% left"}));
}

TEST(MenuBarTrayItemTest, TheMenuOffersThePopoversCommandsInBothLanguages) {
  const std::vector<MenuItem> en = menuItems(ResolvedAppLanguage::en);
  const std::vector<MenuItem> ko = menuItems(ResolvedAppLanguage::ko);
  // Both sizes are asserted first because the loop indexes the two lists with one counter.
  ASSERT_EQ(en.size(), 4u);
  ASSERT_EQ(ko.size(), 4u);
  const std::pair<Command, std::pair<const char*, const char*>> expected[] = {
      {Command::refreshAll, {"Refresh All", "전체 새로고침"}},
      {Command::dashboard, {"Dashboard", "대시보드"}},
      {Command::settings, {"Settings", "설정"}},
      {Command::quit, {"Quit", "종료"}},
  };
  for (std::size_t i = 0; i < en.size(); ++i) {
    EXPECT_EQ(en[i].command, expected[i].first);
    EXPECT_EQ(ko[i].command, expected[i].first);
    EXPECT_EQ(en[i].title, expected[i].second.first);
    EXPECT_EQ(ko[i].title, expected[i].second.second);
  }
  EXPECT_TRUE(en[3].separatorBefore) << "Quit stands apart";
}

}  // namespace
}  // namespace menu_bar_tray_item_test
}  // namespace brelt
