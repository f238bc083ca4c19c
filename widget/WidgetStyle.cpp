#include "widget/WidgetStyle.h"

namespace brelt {

double WidgetFont::pointSize() const {
  switch (style) {
    case WidgetTextStyle::none: return size;
    case WidgetTextStyle::title2: return 17;
    case WidgetTextStyle::title3: return 15;
    case WidgetTextStyle::callout: return 12;
    case WidgetTextStyle::subheadline: return 11;
    case WidgetTextStyle::caption: return 10;
    case WidgetTextStyle::caption2: return 10;
  }
  return size;
}

std::size_t firstFittingIndex(std::size_t count, double available, const WidthMeasure& measure) {
  if (count == 0) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (measure(i) <= available) return i;
  }
  return count - 1;
}

}  // namespace brelt
