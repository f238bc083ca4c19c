#pragma once

#include "app/controller/AppState.h"
#include "app/menubar/MenuBarPopover.h"
#include "app/windows/MenuBarStatusLabel.h"
#include "app/windows/entry/AppWiring.h"
#include "base/UserDefaults.h"

namespace brelt {

/// What the popover shows: the controller's published values, the store's settings and the three
/// display-mode settings of the user defaults, read afresh.
[[nodiscard]] MenuBarPopoverInput menuBarPopoverInput(const AppState& state, const UserDefaults& defaults);

/// The popover's actions on the controller. Each holds the wiring (never the controller itself) and
/// does nothing once the controller is gone.
[[nodiscard]] MenuBarPopoverActions menuBarPopoverActions(const AppWiring& wiring);

/// The menu-bar label for the controller's snapshot and the four stored menu-bar settings
/// ("menuBarSummaryMode", "menuBarWindowSelection", "showMenuBarInlineSummary" with default true,
/// "menuBarHiddenProviders").
[[nodiscard]] MenuBarStatusLabel menuBarStatusLabel(const AppState& state, const UserDefaults& defaults);

}  // namespace brelt
