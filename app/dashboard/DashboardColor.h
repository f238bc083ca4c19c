#pragma once

#include "snapshot/AIProvider.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

/// A colour of the dashboard as a symbolic value; the Qt painters resolve it for the current
/// appearance (the primary and secondary colours follow light or dark mode).
struct DashboardColor {
  enum class Kind { primary, secondary, red, orange, windowBackground, clear, fixed };
  Kind kind = Kind::primary;
  /// For `fixed`: the sRGB components.
  RGBColor rgb{};
  double opacity = 1;

  [[nodiscard]] static DashboardColor primary(double opacity = 1) { return {Kind::primary, {}, opacity}; }
  [[nodiscard]] static DashboardColor secondary(double opacity = 1) { return {Kind::secondary, {}, opacity}; }
  [[nodiscard]] static DashboardColor red(double opacity = 1) { return {Kind::red, {}, opacity}; }
  [[nodiscard]] static DashboardColor orange(double opacity = 1) { return {Kind::orange, {}, opacity}; }
  [[nodiscard]] static DashboardColor windowBackground() { return {Kind::windowBackground, {}, 1}; }
  [[nodiscard]] static DashboardColor clear() { return {Kind::clear, {}, 0}; }
  [[nodiscard]] static DashboardColor fixed(RGBColor rgb, double opacity = 1) { return {Kind::fixed, rgb, opacity}; }
  /// The provider's accent colour (ChatGPT's is the primary colour) at `opacity`.
  [[nodiscard]] static DashboardColor accent(AIProvider provider, double opacity = 1);

  /// The same colour at another opacity.
  [[nodiscard]] DashboardColor withOpacity(double value) const { return {kind, rgb, value}; }

  friend bool operator==(const DashboardColor&, const DashboardColor&) = default;
};

/// The green of used shares, sRGB (0.16, 0.78, 0.56).
[[nodiscard]] DashboardColor dashboardUsedColor(double opacity = 1);
/// The red of wasted shares, sRGB (0.92, 0.22, 0.28).
[[nodiscard]] DashboardColor dashboardWasteColor(double opacity = 1);

/// Every card of the page: the primary colour at 0.04 in a rounded rectangle of radius 12, after a
/// padding of 14.
struct DashboardCardBackground {
  static constexpr double kPadding = 14;
  static constexpr double kCornerRadius = 12;
  [[nodiscard]] static DashboardColor fill() { return DashboardColor::primary(0.04); }
};

}  // namespace brelt
