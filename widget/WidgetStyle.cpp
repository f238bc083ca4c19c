/*
 * Resolves the widget's named colours and text styles to concrete values and chooses among
 * alternative forms by width. The results depend only on the arguments and, for fonts, on the
 * font's own fields.
 */
#include "widget/WidgetStyle.h"

namespace brelt {

WidgetRGBA widgetPaletteColor(WidgetColor color, bool isDark, bool isFullColor) {
  const WidgetRGBA primary = isDark ? WidgetRGBA{255, 255, 255} : WidgetRGBA{0, 0, 0};
  switch (color) {
    case WidgetColor::primary:
      return primary;
    case WidgetColor::secondary:
      // Alpha 153 of 255 is 60 percent; the tertiary colour uses the same channels at 76, about 30
      // percent.
      return isDark ? WidgetRGBA{235, 235, 245, 153} : WidgetRGBA{60, 60, 67, 153};
    case WidgetColor::tertiary:
      return isDark ? WidgetRGBA{235, 235, 245, 76} : WidgetRGBA{60, 60, 67, 76};
    case WidgetColor::red:
      if (!isFullColor) return primary;
      return isDark ? WidgetRGBA{255, 69, 58} : WidgetRGBA{255, 59, 48};
    case WidgetColor::orange:
      if (!isFullColor) return primary;
      return isDark ? WidgetRGBA{255, 159, 10} : WidgetRGBA{255, 149, 0};
    case WidgetColor::green:
      if (!isFullColor) return primary;
      return isDark ? WidgetRGBA{48, 209, 88} : WidgetRGBA{52, 199, 89};
    case WidgetColor::clear:
      return {0, 0, 0, 0};
  }
  return primary;
}

WidgetRGBA widgetSystemBackground(bool isDark) { return isDark ? WidgetRGBA{44, 44, 46} : WidgetRGBA{242, 242, 247}; }

WidgetRGBA widgetAppMarkColor(bool isFullColor) {
  return isFullColor ? WidgetRGBA{40, 110, 240} : WidgetRGBA{128, 128, 128};
}

double WidgetFont::pointSize() const {
  switch (style) {
    case WidgetTextStyle::none:
      // The only style that reads `size`; fonts made by `named` carry 0 there.
      return size;
    case WidgetTextStyle::title2:
      return 17;
    case WidgetTextStyle::title3:
      return 15;
    case WidgetTextStyle::callout:
      return 12;
    case WidgetTextStyle::subheadline:
      return 11;
    case WidgetTextStyle::caption:
      return 10;
    case WidgetTextStyle::caption2:
      return 10;
  }
  return size;
}

// Measures in order and stops at the first fit, so later candidates cost nothing. Widths 120, 90
// and 60 with 100 available give index 1; with 50 available they give 2.
std::size_t firstFittingIndex(std::size_t count, double available, const WidthMeasure& measure) {
  // Keeps `count - 1` from wrapping around; the 0 returned here is not a valid index.
  if (count == 0) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (measure(i) <= available) return i;
  }
  return count - 1;
}

}  // namespace brelt
