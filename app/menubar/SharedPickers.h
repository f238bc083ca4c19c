#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/menubar/MenuBarColor.h"
#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/Date.h"
#include "base/Result.h"
#include "base/TimeZone.h"
#include "base/UserDefaults.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/EffectiveWindowStatus.h"
#include "snapshot/MenuBarDisplayMode.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/UsageRefreshInterval.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// A pop-up menu of choices, or a row of segments.
enum class PickerStyle { menu, segmented };

template <class T>
struct PickerOption {
  T value{};
  std::string title;
  friend bool operator==(const PickerOption&, const PickerOption&) = default;
};

/// What one setting picker shows: its label (shown beside the control only when the page asks for
/// it), its tooltip, its choices in order and the current value. A new choice goes to the setter
/// the page hands the picker; the picker then shows whatever the page passes again.
template <class T>
struct PickerModel {
  std::string label;
  std::string help;
  PickerStyle style = PickerStyle::menu;
  std::vector<PickerOption<T>> options;
  T selected{};

  /// The position of `selected` among the options (every picker lists all cases, so it is there).
  [[nodiscard]] std::size_t selectedIndex() const {
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i].value == selected) return i;
    }
    return 0;
  }
  friend bool operator==(const PickerModel&, const PickerModel&) = default;
};

/// "Check Interval": the stored minutes read as an interval (five minutes for none or an unknown
/// count).
[[nodiscard]] PickerModel<UsageRefreshInterval> refreshIntervalPicker(
    ResolvedAppLanguage language, std::optional<std::int64_t> refreshIntervalMinutes);
/// "Service Colors": the stored style identifier ("background" unless it is "outline").
[[nodiscard]] PickerModel<ProviderColorStyle> providerColorStylePicker(
    ResolvedAppLanguage language, const std::optional<std::string>& providerColorStyleID);
/// "Theme", segmented: the controller's appearance.
[[nodiscard]] PickerModel<AppAppearance> appAppearancePicker(ResolvedAppLanguage language, AppAppearance current);
/// "Language", segmented: the controller's language choice.
[[nodiscard]] PickerModel<AppLanguage> appLanguagePicker(ResolvedAppLanguage language, AppLanguage current);
/// "Gemini Group": the stored group identifier ("gemini" for none or an unknown one).
[[nodiscard]] PickerModel<MenuBarAntigravityGroups> antigravityGroupsPicker(
    ResolvedAppLanguage language, const std::optional<std::string>& antigravityDisplayGroupsID);
/// "Value Basis": the stored basis identifier ("remaining" unless it is "used").
[[nodiscard]] PickerModel<UsageValueBasis> valueBasisPicker(ResolvedAppLanguage language,
                                                            const std::optional<std::string>& usageValueBasisID);

/// The three user-defaults settings behind the menu-bar display mode.
struct MenuBarDisplayModeSettings {
  std::optional<std::string> savedMode;              ///< "menuBarSummaryMode"
  std::optional<std::string> legacyWindowSelection;  ///< "menuBarWindowSelection"
  bool legacyShowsSummary = true;                    ///< "showMenuBarInlineSummary"

  /// The mode these settings give.
  [[nodiscard]] MenuBarDisplayMode resolved() const;
  /// The settings as stored (a summary flag that is not stored as a flag counts as true).
  [[nodiscard]] static MenuBarDisplayModeSettings read(const UserDefaults& defaults);
  friend bool operator==(const MenuBarDisplayModeSettings&, const MenuBarDisplayModeSettings&) = default;
};

/// "Menu Bar": the mode the three settings resolve to.
[[nodiscard]] PickerModel<MenuBarDisplayMode> menuBarDisplayModePicker(ResolvedAppLanguage language,
                                                                       const MenuBarDisplayModeSettings& settings);

/// Stores a chosen display mode: its raw value under "menuBarSummaryMode", then removes
/// "menuBarWindowSelection" (an older window choice would otherwise narrow a saved `full` or
/// `compact` and the choice would snap back). "showMenuBarInlineSummary" stays. When the mode cannot
/// be stored the older choice is kept too, so the settings stay as they were.
Result<Ok, AtomicFileIOError> writeMenuBarDisplayMode(UserDefaults& defaults, MenuBarDisplayMode mode);

/// The pair of toolbar items of a detail page's refresh: a caption and a button that shows a small
/// spinner while a refresh runs.
struct RefreshToolbarItems {
  std::string title;  ///< the caption, also the button's accessible name
  std::string help;   ///< the button's tooltip
  bool isRefreshing = false;
  bool isDisabled = false;

  [[nodiscard]] bool showsProgress() const { return isRefreshing; }
  [[nodiscard]] bool isButtonEnabled() const { return !isRefreshing && !isDisabled; }
  friend bool operator==(const RefreshToolbarItems&, const RefreshToolbarItems&) = default;

  /// The items of a page's toolbar state (anything with these four fields).
  template <class Toolbar>
  [[nodiscard]] static RefreshToolbarItems of(const Toolbar& toolbar) {
    return {toolbar.title, toolbar.help, toolbar.isRefreshing, toolbar.isDisabled};
  }
};

/// The coloured capsule naming a usage scope.
struct ScopeBadge {
  static constexpr double kBackgroundOpacity = 0.16;
  static constexpr double kCornerRadius = 4;
  static constexpr double kHorizontalPadding = 6;
  static constexpr double kVerticalPadding = 2;

  std::string text;  ///< "Chat", "Coding", "Shared"
  MenuBarColor color = MenuBarColor::blue;

  [[nodiscard]] static ScopeBadge make(UsageScope scope, ResolvedAppLanguage language);
  friend bool operator==(const ScopeBadge&, const ScopeBadge&) = default;
};

/// The compact two-line summary of one limit window on a provider page. Its value always shows the
/// remaining share, whatever the value-basis setting.
struct WindowSummaryBadge {
  std::string windowLabel;
  std::string valueText;
  MenuBarColor valueColor = MenuBarColor::primary;
  /// "Resets <time>"; absent for a window without a reset time.
  std::optional<std::string> resetText;
  std::string observedText;
  std::string sourceText;

  [[nodiscard]] static WindowSummaryBadge make(const DisplayWindowSnapshot& window, Date now,
                                               ResolvedAppLanguage language, const TimeZone& timeZone);
  /// Red at 10 % left or less, orange up to 25 %, primary above; amounts primary; "unavailable" and
  /// windows that need a check secondary; other status-only and expired windows orange.
  [[nodiscard]] static MenuBarColor colorForStatus(const EffectiveWindowStatus& status);
  friend bool operator==(const WindowSummaryBadge&, const WindowSummaryBadge&) = default;
};

}  // namespace brelt
