#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/entry/AppWiring.h"
#include "app/entry/MenuBarBinding.h"
#include "app/entry/NotificationPermissionBinding.h"
#include "app/windows/NotificationAuthorizationStatus.h"
#include "app/windows/ProviderAlertsSection.h"
#include "app/windows/ProviderProfilesSection.h"
#include "app/windows/SavedReadingsSection.h"
#include "base/TimeZone.h"

namespace brelt {

// The glue of the sections a provider page holds: the local profiles, the pending status-line
// events and the "Display" group (one input for the three), the limit alerts and the saved
// readings. Each input is a pure read of the controller and the user defaults; each action reaches
// the controller operation it is named after and does nothing once the controller is gone.

/// The page's active profile: the controller's, else the provider's first default profile.
[[nodiscard]] AccountProfile providerActiveProfile(const AppState& state, AIProvider provider);

[[nodiscard]] ProviderProfilesSection::Input providerProfilesInput(const AppState& state, const UserDefaults& defaults,
                                                                   AIProvider provider, Date now,
                                                                   const TimeZone& timeZone);
/// The same, with the menu-bar settings already read.
[[nodiscard]] ProviderProfilesSection::Input providerProfilesInput(const AppState& state,
                                                                   const MenuBarSettings& menuBar, AIProvider provider,
                                                                   Date now, const TimeZone& timeZone);
/// `showRenameAccount` and `showAddAccount` open the page's alerts (page state, not the controller's).
[[nodiscard]] ProviderProfilesSection::Actions providerProfilesActions(
    const AppWiring& wiring, AIProvider provider, std::function<void(const std::string&)> showRenameAccount,
    std::function<void()> showAddAccount);

/// `notificationStatus` is the page's last read permission (none until read).
[[nodiscard]] ProviderAlertsSection::Input providerAlertsInput(
    const AppState& state, AIProvider provider, std::optional<NotificationAuthorizationStatus> notificationStatus);
/// `setNotificationStatus` stores a renewed permission in the page.
[[nodiscard]] ProviderAlertsSection::Actions providerAlertsActions(
    const AppWiring& wiring, std::function<void(NotificationAuthorizationStatus)> setNotificationStatus);

[[nodiscard]] SavedReadingsSection::Input savedReadingsInput(const AppState& state, AIProvider provider, Date now,
                                                             const TimeZone& timeZone);
[[nodiscard]] SavedReadingsSection::Actions savedReadingsActions(const AppWiring& wiring, AIProvider provider);

}  // namespace brelt
