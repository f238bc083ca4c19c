#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace brelt {

/// The standard colours the widget views name; `widgetPaletteColor` maps them to the palette of the scheme.
enum class WidgetColor { primary, secondary, tertiary, red, orange, green, clear };

/// An sRGB colour in eight-bit channels, with its alpha.
struct WidgetRGBA {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 255;
  friend bool operator==(const WidgetRGBA&, const WidgetRGBA&) = default;
};

/// The colour `color` stands for in a dark or light scheme. Without colours (`isFullColor` false,
/// the accented rendering) every tint is drawn in the primary colour; the warning mark then tells
/// the states apart.
[[nodiscard]] WidgetRGBA widgetPaletteColor(WidgetColor color, bool isDark, bool isFullColor);
/// The system's tertiary fill of the scheme, behind a widget without a theme background.
[[nodiscard]] WidgetRGBA widgetSystemBackground(bool isDark);
/// The application mark's fill: its blue, or grey when the widget is shown without colours.
[[nodiscard]] WidgetRGBA widgetAppMarkColor(bool isFullColor);

/// The widget's text styles: the platform's named sizes, or the system font at a point size.
enum class WidgetTextStyle { none, title2, title3, callout, subheadline, caption, caption2 };

enum class WidgetFontWeight { regular, medium, semibold, bold };

/// A font: a named text style, or (style `none`) the system font at `size` points.
struct WidgetFont {
  WidgetTextStyle style = WidgetTextStyle::none;
  double size = 0;
  WidgetFontWeight weight = WidgetFontWeight::regular;

  [[nodiscard]] static WidgetFont system(double size, WidgetFontWeight weight) {
    return {WidgetTextStyle::none, size, weight};
  }
  [[nodiscard]] static WidgetFont named(WidgetTextStyle style, WidgetFontWeight weight) { return {style, 0, weight}; }
  /// The point size: the given size, or the platform's size of the named style.
  [[nodiscard]] double pointSize() const;

  friend bool operator==(const WidgetFont&, const WidgetFont&) = default;
};

/// Measures the natural width of a candidate form in points.
using WidthMeasure = std::function<double(std::size_t index)>;

/// Where a view offers several forms of a text or row, the first whose natural width fits
/// `available` is shown, and the last when none fits. Returns its index; 0 for no candidates.
[[nodiscard]] std::size_t firstFittingIndex(std::size_t count, double available, const WidthMeasure& measure);

}  // namespace brelt
