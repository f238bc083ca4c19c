#include <gtest/gtest.h>

#include "widget/WidgetStyle.h"

namespace brelt {
namespace widget_style_test {
namespace {

// The scheme's colours: text greys keep their translucency, and without colours the three state
// tints become the primary colour, so that only the warning mark tells the states apart.
TEST(WidgetPaletteColorTest, SchemesAndTheAccentedRendering) {
  struct Case {
    WidgetColor color;
    bool dark;
    bool fullColor;
    WidgetRGBA expected;
  };
  const Case cases[] = {
      {WidgetColor::primary, false, true, {0, 0, 0, 255}},
      {WidgetColor::primary, true, true, {255, 255, 255, 255}},
      {WidgetColor::secondary, false, true, {60, 60, 67, 153}},
      {WidgetColor::secondary, true, false, {235, 235, 245, 153}},
      {WidgetColor::tertiary, true, true, {235, 235, 245, 76}},
      {WidgetColor::red, false, true, {255, 59, 48, 255}},
      {WidgetColor::red, true, true, {255, 69, 58, 255}},
      {WidgetColor::orange, false, true, {255, 149, 0, 255}},
      {WidgetColor::green, true, true, {48, 209, 88, 255}},
      {WidgetColor::red, false, false, {0, 0, 0, 255}},
      {WidgetColor::orange, true, false, {255, 255, 255, 255}},
      {WidgetColor::green, false, false, {0, 0, 0, 255}},
      {WidgetColor::clear, true, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "colour " << int(c.color) << (c.dark ? " dark" : " light")
                                      << (c.fullColor ? " full colour" : " accented"));
    EXPECT_EQ(widgetPaletteColor(c.color, c.dark, c.fullColor), c.expected);
  }
}

}  // namespace
}  // namespace widget_style_test
}  // namespace brelt
