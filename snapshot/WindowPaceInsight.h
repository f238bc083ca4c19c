#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AppLanguage.h"
#include "base/Enum.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// Whether the used share runs behind, with or ahead of the elapsed share of a window.
enum class WindowPaceState { relaxed, steady, fast };

template <>
struct EnumTraits<WindowPaceState> {
  static constexpr std::array<std::pair<WindowPaceState, std::string_view>, 3> cases{
      {{WindowPaceState::relaxed, "relaxed"}, {WindowPaceState::steady, "steady"}, {WindowPaceState::fast, "fast"}}};
};

/// "여유" / "Ahead", "적정" / "On pace", "빠름" / "Fast".
[[nodiscard]] std::string shortLabel(WindowPaceState state, ResolvedAppLanguage language);

/// The pace of one window at one moment; every percent lies in 0...100.
struct WindowPaceInsight {
  double elapsedPercent = 0;
  double remainingTimePercent = 0;
  double usedPercent = 0;
  double remainingPercent = 0;
  WindowPaceState state = WindowPaceState::steady;

  /// Where a bar of the basis's share would stand if the limit were spent evenly over the window:
  /// `elapsedPercent` for `used`, `remainingTimePercent` for `remaining`.
  [[nodiscard]] double barMarkerPercent(UsageValueBasis basis) const;

  friend bool operator==(const WindowPaceInsight&, const WindowPaceInsight&) = default;
  [[nodiscard]] std::size_t hashValue() const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::WindowPaceInsight> {
  std::size_t operator()(const brelt::WindowPaceInsight& v) const { return v.hashValue(); }
};
