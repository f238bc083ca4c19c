#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/menubar/MenuBarColor.h"
#include "app/menubar/SharedPickers.h"
#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/EffectiveWindowStatus.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// The thin capsule bar under a window's percent: a faint track and a tinted fill.
namespace QuotaProgressBar {
inline constexpr double kHeight = 5;
inline constexpr double kTrackOpacity = 0.09;  ///< of the primary colour
inline constexpr double kFillOpacity = 0.85;   ///< of the tint
inline constexpr double kMinimumFillWidth = 4;
/// percent / 100 clamped to 0...1; a value that is not a number gives 0.
[[nodiscard]] double fillFraction(double percent);
/// 0 for an empty share; otherwise the share of the width, but never thinner than 4 points so that
/// a sliver stays visible.
[[nodiscard]] double fillWidth(double percent, double availableWidth);
}  // namespace QuotaProgressBar

/// One limit window inside a popover row card: the label, the reset, the value and its bar, and when
/// and how it was read. Everything is evaluated for `now`.
struct PopoverWindowProgressRow {
  std::string windowKey;
  /// Leads the first line; absent for the Google period buckets, whose row title already says it.
  std::optional<std::string> windowLabel;
  /// "in 2h 5m (14:30)", or "Resets 14:30" once less than a second is left; absent without a reset.
  std::optional<std::string> resetText;
  std::string valueText;
  MenuBarColor valueColor = MenuBarColor::primary;
  /// The share the bar fills, in the value basis; only for a window showing a percent.
  std::optional<double> barPercent;
  /// "Previously 40% left" for a window awaiting a refresh whose last number is known.
  std::optional<std::string> previousText;
  std::string observedText;
  std::string sourceText;

  [[nodiscard]] static PopoverWindowProgressRow make(const DisplayWindowSnapshot& window, Date now,
                                                     UsageValueBasis basis, bool showsWindowLabel,
                                                     ResolvedAppLanguage language, const TimeZone& timeZone);
  /// Red at 15 % left or less, orange up to 35 %, green above, whatever the basis; amounts primary;
  /// "unavailable" and windows that need a check secondary; other status-only and expired windows
  /// orange.
  [[nodiscard]] static MenuBarColor colorForStatus(const EffectiveWindowStatus& status);
  friend bool operator==(const PopoverWindowProgressRow&, const PopoverWindowProgressRow&) = default;
};

/// The rounded card of one row (one bucket) of a provider section in the popover.
struct PopoverRowCard {
  static constexpr double kPadding = 9;
  static constexpr double kCornerRadius = 8;
  static constexpr double kBackgroundOpacity = 0.045;  ///< of the primary colour

  /// A line shown in place of windows.
  struct Hint {
    std::string text;
    MenuBarColor color = MenuBarColor::secondary;
    friend bool operator==(const Hint&, const Hint&) = default;
  };

  ScopeBadge badge;
  std::string title;
  /// "Check" at the end of the title line of a row without windows.
  std::optional<std::string> checkText;
  /// The connection hint, or the failure line once a check failed; only for a row without windows.
  std::optional<Hint> hint;
  std::vector<PopoverWindowProgressRow> windows;

  [[nodiscard]] static PopoverRowCard make(const DisplayRowSnapshot& row, Date now, UsageValueBasis basis,
                                           ResolvedAppLanguage language, const TimeZone& timeZone);
  friend bool operator==(const PopoverRowCard&, const PopoverRowCard&) = default;
};

}  // namespace brelt
