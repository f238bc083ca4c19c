#pragma once

#include "snapshot/AIProvider.h"
#include "snapshot/AppAppearance.h"

namespace brelt {

/// Three components between 0 and 1 in the sRGB colour space.
struct RGBColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

/// A fully opaque colour that is either the interface's primary colour (the system's label colour:
/// dark in light mode, light in dark mode) or a fixed sRGB colour.
struct AccentColor {
  bool isPrimary = false;
  /// Meaningful only when not `isPrimary`.
  RGBColor rgb{};
  friend bool operator==(const AccentColor&, const AccentColor&) = default;
};

/// `openai`: the primary colour; `anthropic`: 0.85/0.47/0.34; `google`: 0.26/0.52/0.96.
[[nodiscard]] AccentColor accentColor(AIProvider provider);

/// The colour of the provider's dot in the menu-bar label for a light or dark menu bar.
[[nodiscard]] RGBColor menuBarDotRGB(AIProvider provider, bool isDarkAppearance);

/// The tinted rounded background that frames a provider's section, as values for a view to draw.
/// A rounded rectangle of `cornerRadius` with continuous corners, the size of the content, adding no
/// space around it.
struct ProviderSectionBackground {
  /// Corner radii the views pass.
  static constexpr double kWidgetCornerRadius = 10;
  static constexpr double kSettingsCornerRadius = 6;
  static constexpr double kPopoverCornerRadius = 12;

  AIProvider provider = AIProvider::openai;
  ProviderColorStyle style = ProviderColorStyle::background;
  double cornerRadius = 0;
  /// The scheme of the decorated view.
  ColorScheme colorScheme = ColorScheme::light;

  struct Fill {
    AccentColor color{};
    double opacity = 0;
    friend bool operator==(const Fill&, const Fill&) = default;
  };
  /// Stroked inside the shape's edge (inset by half its width), butt caps, miter joins, miter
  /// limit 10, drawn over the content.
  struct Border {
    AccentColor color{};
    double opacity = 0;
    double width = 0;
    double miterLimit = 0;
    friend bool operator==(const Border&, const Border&) = default;
  };

  /// Behind the content: `background` fills with the provider's tint at 0.17 in dark mode and 0.11
  /// otherwise; `outline` fills with the primary colour at 0.045 in both modes.
  [[nodiscard]] Fill fill() const;
  /// `outline` only: a 1.25-point border in the tint at 0.85; none for `background`.
  [[nodiscard]] std::optional<Border> border() const;
  friend bool operator==(const ProviderSectionBackground&, const ProviderSectionBackground&) = default;
};

}  // namespace brelt
