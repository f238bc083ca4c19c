#pragma once

#include "app/entry/AppWiring.h"
#include "app/entry/NotificationPermissionBinding.h"
#include "app/windows/NotificationAuthorizationStatus.h"
#include "app/windows/qt/GeneralSettingsPageWidget.h"

class QWidget;

namespace brelt {

/// What the general settings page shows, read from the controller's published values, its store
/// and the two notification switches of the user defaults.
[[nodiscard]] GeneralSettingsPageInput generalSettingsInput(const AppState& state, const UserDefaults& defaults);

/// The page's requests, each reaching the controller operation it is named after; the two
/// notification switches are written to the user defaults.
[[nodiscard]] GeneralSettingsPageActions generalSettingsActions(const AppWiring& wiring);

/// The live general settings page with its Refresh All item at the top. It follows every
/// controller change for as long as it lives, and is built anew when the language changes (its
/// pickers are made with their texts).
[[nodiscard]] QWidget* makeGeneralSettingsPage(const AppWiring& wiring, QWidget* parent = nullptr);

}  // namespace brelt
