#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/menubar/SharedPickers.h"
#include "base/AppLanguage.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/MenuBarDisplayMode.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

/// The small menu button in the popover's header: its symbol names the menu-bar display mode, its
/// tooltip the mode and the basis the figures are shown in, and its menu holds the display mode,
/// the value basis, the theme and, while Google is enabled, the Antigravity model group.
struct PopoverDisplayMenu {
  /// What the menu reads, afresh on every evaluation.
  struct Input {
    MenuBarDisplayModeSettings displayMode;
    /// The store's basis: what the Value Basis choice shows.
    std::optional<std::string> storedValueBasisID;
    /// The widget snapshot's basis: what the tooltip names. The two agree once the controller has
    /// rewritten the snapshot.
    std::optional<std::string> shownValueBasisID;
    AppAppearance theme = AppAppearance::system;
    /// The store's group.
    std::optional<std::string> antigravityDisplayGroupsID;
    /// The store's enabled providers, as saved.
    std::optional<std::vector<std::string>> enabledProviderIDs;
  };

  /// The name of the symbol that stands for the mode ("percent", "number", "clock", "calendar",
  /// "gauge.medium").
  std::string symbolName;
  std::string help;
  /// The choices, in menu order; each titled for the menu ("Menu Bar Display", "Value Basis",
  /// "Theme", "Gemini Group").
  PickerModel<MenuBarDisplayMode> displayMode;
  PickerModel<UsageValueBasis> valueBasis;
  PickerModel<AppAppearance> theme;
  /// Only while Google is among the enabled providers.
  std::optional<PickerModel<MenuBarAntigravityGroups>> geminiGroup;

  [[nodiscard]] static PopoverDisplayMenu make(const Input& input, ResolvedAppLanguage language);
  friend bool operator==(const PopoverDisplayMenu&, const PopoverDisplayMenu&) = default;
};

}  // namespace brelt
