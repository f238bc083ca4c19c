#pragma once

#include <optional>
#include <string>

#include "app/controller/AppState.h"
#include "app/entry/AppWiring.h"
#include "app/menubar/MenuBarPopover.h"
#include "app/menubar/SharedPickers.h"
#include "app/windows/MenuBarStatusLabel.h"
#include "base/UserDefaults.h"

namespace brelt {

/// The four menu-bar settings of the user defaults: the three behind the display mode and
/// "menuBarHiddenProviders". A view keeps them and reads them again when the glue announces a
/// write (`AppWiring::defaultsChanged`): reading the defaults reads their file.
struct MenuBarSettings {
  MenuBarDisplayModeSettings displayMode;
  std::optional<std::string> savedHiddenProviders;

  [[nodiscard]] static MenuBarSettings read(const UserDefaults& defaults);
};

/// What the popover shows: the controller's published values, the store's settings and the three
/// display-mode settings.
[[nodiscard]] MenuBarPopoverInput menuBarPopoverInput(const AppState& state,
                                                      const MenuBarDisplayModeSettings& displayMode);
/// The same, with the settings read afresh.
[[nodiscard]] MenuBarPopoverInput menuBarPopoverInput(const AppState& state, const UserDefaults& defaults);

/// The popover's actions on the controller. Each holds the wiring (never the controller itself) and
/// does nothing once the controller is gone.
[[nodiscard]] MenuBarPopoverActions menuBarPopoverActions(const AppWiring& wiring);

/// The menu-bar label for the controller's snapshot and the four stored menu-bar settings
/// ("menuBarSummaryMode", "menuBarWindowSelection", "showMenuBarInlineSummary" with default true,
/// "menuBarHiddenProviders").
[[nodiscard]] MenuBarStatusLabel menuBarStatusLabel(const AppState& state, const MenuBarSettings& settings);
/// The same, with the settings read afresh.
[[nodiscard]] MenuBarStatusLabel menuBarStatusLabel(const AppState& state, const UserDefaults& defaults);

}  // namespace brelt
