/*
 * Carries data both ways between the controller and the sections of a provider page. The input
 * functions copy values out of the state; the profiles and alerts inputs take language, active
 * profile, pending events and alert rules from a temporary page model, so that section and page
 * agree. The action functions return closures that hold their own copy of the wiring: those that
 * touch the controller go through `perform`, while the menu-bar toggle writes the user defaults
 * and announces the change. Nothing is kept here between calls, so a change shows only once an
 * input is built again.
 */
#include "app/entry/ProviderSectionsBinding.h"

#include <utility>

#include "app/controller/RefreshNotifier.h"
#include "app/entry/ProviderPageBinding.h"
#include "app/menubar/SharedPickers.h"
#include "app/windows/ProviderPageModel.h"
#include "core/store/UsageStore.h"
#include "snapshot/MenuBarContent.h"

namespace brelt {

namespace {

/// The page model over just what the sections derive from it (active profile, pending events,
/// rules), so that each section follows the page's own rules.
ProviderPageModel sectionModel(const AppState& state, AIProvider provider) {
  return ProviderPageModel(provider, providerPageRulesInput(state));
}

}  // namespace

// Relies on `activeProfile()` needing no input but the active-account map; the other fields keep
// their defaults. Should the model come to use another field for it, that field must be filled in
// here too, or this result would part from the one `sectionModel` gives.
AccountProfile providerActiveProfile(const AppState& state, AIProvider provider) {
  ProviderPageInput input;
  input.activeAccountByProvider = state.activeAccountByProvider.get();
  return ProviderPageModel(provider, std::move(input)).activeProfile();
}

// ---- profiles, pending events, display ----

ProviderProfilesSection::Input providerProfilesInput(const AppState& state, const UserDefaults& defaults,
                                                     AIProvider provider, Date now, const TimeZone& timeZone) {
  // Reads the settings afresh at each call; a caller that already holds them uses the overload
  // below and saves the read.
  return providerProfilesInput(state, MenuBarSettings::read(defaults), provider, now, timeZone);
}

ProviderProfilesSection::Input providerProfilesInput(const AppState& state, const MenuBarSettings& menuBar,
                                                     AIProvider provider, Date now, const TimeZone& timeZone) {
  const ProviderPageModel model = sectionModel(state, provider);
  ProviderProfilesSection::Input input;
  input.provider = provider;
  input.language = model.language();
  // `find` leaves the published map untouched; a provider without an entry keeps the input's
  // default account list.
  if (auto it = state.accountsByProvider.get().find(provider); it != state.accountsByProvider.get().end()) {
    input.accounts = it->second;
  }
  input.activeProfile = model.activeProfile();
  input.pendingEvents = model.pendingEvents();
  input.enabledProviderIDs = state.store().state().enabledProviderIDs;
  input.savedHiddenProviders = menuBar.savedHiddenProviders;
  // The saved mode and the two legacy values are passed on side by side; which of them wins is not
  // decided here.
  const MenuBarDisplayModeSettings& display = menuBar.displayMode;
  input.savedDisplayMode = display.savedMode;
  input.legacyWindowSelection = display.legacyWindowSelection;
  input.legacyShowsSummary = display.legacyShowsSummary;
  input.now = now;
  input.timeZone = timeZone;
  return input;
}

ProviderProfilesSection::Actions providerProfilesActions(const AppWiring& wiring, AIProvider provider,
                                                         std::function<void(const std::string&)> showRenameAccount,
                                                         std::function<void()> showAddAccount) {
  ProviderProfilesSection::Actions actions;
  // `wiring` is captured by value because the closure outlives this call. The inner lambda
  // captures by reference, which holds only as long as `perform` runs it before returning; the
  // actions that return a value depend on the same thing.
  actions.switchActiveAccount = [wiring](AIProvider p, const std::string& accountKey) {
    wiring.perform([&](AppState& s) { s.switchActiveAccount(p, accountKey); });
  };
  actions.deleteAccount = [wiring](const std::string& accountKey) {
    wiring.perform([&](AppState& s) { s.deleteAccount(accountKey); });
  };
  actions.bindPendingEvent = [wiring](const PendingUnlinkedEvent& event, const std::string& accountKey) {
    wiring.perform([&](AppState& s) { s.bindPendingEvent(event, accountKey); });
  };
  actions.discardPendingEvent = [wiring](const std::string& eventID) {
    wiring.perform([&](AppState& s) {
      // Copied: discarding republishes the list the event was found in.
      std::optional<PendingUnlinkedEvent> found;
      // Searches the list as it stands at the time of the call. An ID that has left it meanwhile
      // leaves `found` empty and nothing is discarded; if two entries shared an ID, the later one
      // would be taken.
      for (const PendingUnlinkedEvent& event : s.pendingUnlinkedEvents.get()) {
        if (event.id == eventID) found = event;
      }
      if (found) s.discardPendingEvent(*found);
    });
  };
  actions.setOpenAISharedConfirmation = [wiring](bool confirmed, const std::string& bucketID) {
    wiring.perform([&](AppState& s) { s.setOpenAISharedConfirmation(confirmed, bucketID); });
  };
  actions.showRenameAccount = std::move(showRenameAccount);
  actions.showAddAccount = std::move(showAddAccount);
  actions.setShownInMenuBar = [wiring, provider](bool shown) {
    if (wiring.userDefaults == nullptr) return;
    // A failed write keeps the stored list; the toggle then shows it again with the next update.
    (void)ProviderProfilesSection::writeShownInMenuBar(*wiring.userDefaults, provider, shown);
    wiring.defaultsChanged->notify();
  };
  actions.currentActiveProfile = [wiring, provider] {
    // Starts from the profile the model gives for an empty input, so the caller still gets one
    // when the controller is gone and the callback does not run; otherwise the controller's answer
    // replaces it.
    AccountProfile profile = ProviderPageModel(provider, {}).activeProfile();
    wiring.perform([&](AppState& s) { profile = providerActiveProfile(s, provider); });
    return profile;
  };
  return actions;
}

// ---- limit alerts ----

ProviderAlertsSection::Input providerAlertsInput(const AppState& state, AIProvider provider,
                                                 std::optional<NotificationAuthorizationStatus> notificationStatus) {
  const ProviderPageModel model = sectionModel(state, provider);
  const AppPrivateState& stored = state.store().state();
  ProviderAlertsSection::Input input;
  input.provider = provider;
  input.language = model.language();
  input.underuseRule = model.underuseRule();
  input.overuseRule = model.overuseRule();
  input.enabledProviderIDs = stored.enabledProviderIDs;
  // Schedule settings that were never stored count as no restriction, the same as a stored
  // `false`.
  input.restrictToAllowedHours =
      stored.notificationScheduleSettings.has_value() && stored.notificationScheduleSettings->restrictToAllowedHours;
  input.notificationStatus = notificationStatus;
  return input;
}

ProviderAlertsSection::Actions providerAlertsActions(
    const AppWiring& wiring, std::function<void(NotificationAuthorizationStatus)> setNotificationStatus) {
  ProviderAlertsSection::Actions actions;
  actions.storedUnderuseAlertSettings = [wiring] {
    // Read from the store when called, not when the input was built. An empty result means either
    // that nothing is stored or that the controller is gone; the caller cannot tell which.
    std::optional<UnderuseAlertSettings> stored;
    wiring.perform([&](AppState& s) { stored = s.store().state().underuseAlertSettings; });
    return stored;
  };
  actions.storedOveruseAlertSettings = [wiring] {
    std::optional<OveruseAlertSettings> stored;
    wiring.perform([&](AppState& s) { stored = s.store().state().overuseAlertSettings; });
    return stored;
  };
  actions.setUnderuseAlertSettings = [wiring](const UnderuseAlertSettings& settings) {
    wiring.perform([&](AppState& s) { s.setUnderuseAlertSettings(settings); });
  };
  actions.setOveruseAlertSettings = [wiring](const OveruseAlertSettings& settings) {
    wiring.perform([&](AppState& s) { s.setOveruseAlertSettings(settings); });
  };
  actions.permission = notificationPermissionActions(wiring);
  actions.setNotificationStatus = std::move(setNotificationStatus);
  // `openNotificationSettings` stays empty: the Linux desktops share no way to open their
  // notification settings.
  actions.showGeneralSettings = [wiring] {
    wiring.perform([](AppState& s) { s.selectedDetailTab.set(DetailSidebarSelection::settings()); });
  };
  return actions;
}

// ---- saved readings ----

SavedReadingsSection::Input savedReadingsInput(const AppState& state, AIProvider provider, Date now,
                                               const TimeZone& timeZone) {
  SavedReadingsSection::Input input;
  input.provider = provider;
  // Taken straight from the state: no rule of the page model enters this input.
  input.language = state.language();
  if (auto it = state.observationsByProvider.get().find(provider); it != state.observationsByProvider.get().end()) {
    input.observations = it->second;
  }
  // The first section of this provider is copied and the search ends; without one,
  // `snapshotSection` keeps its default.
  for (const ProviderSnapshotSection& section : state.snapshot.get().providers) {
    if (section.provider == provider) {
      input.snapshotSection = section;
      break;
    }
  }
  input.antigravityDisplayGroupsID = state.store().state().antigravityDisplayGroupsID;
  input.now = now;
  input.timeZone = timeZone;
  return input;
}

SavedReadingsSection::Actions savedReadingsActions(const AppWiring& wiring, AIProvider provider) {
  SavedReadingsSection::Actions actions;
  actions.deleteObservation = [wiring, provider](const std::string& observationID) {
    wiring.perform([&](AppState& s) {
      // Copied: removing republishes the list the reading was found in.
      std::optional<UsageObservation> found;
      const auto& byProvider = s.observationsByProvider.get();
      // Only this provider's readings are searched, so an ID found solely under another provider
      // deletes nothing.
      if (auto it = byProvider.find(provider); it != byProvider.end()) {
        for (const UsageObservation& observation : it->second) {
          if (observation.id() == observationID) found = observation;
        }
      }
      if (found) s.deleteObservation(*found);
    });
  };
  return actions;
}

}  // namespace brelt
