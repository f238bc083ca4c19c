/*
 * Translates between the controller and the menu bar. One direction copies published values,
 * stored settings and menu-bar defaults into the popover's input and the status label; the other
 * wraps the popover's requests in closures that reach the controller through the wiring. The
 * overloads that take the user defaults read the settings and pass them to the overloads that do
 * the work, so a caller holding settings already read can avoid another read.
 */
#include "app/entry/MenuBarBinding.h"

#include <utility>

#include "app/menubar/SharedPickers.h"
#include "core/store/UsageStore.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/MenuBarDisplayMode.h"

namespace brelt {

MenuBarSettings MenuBarSettings::read(const UserDefaults& defaults) {
  return {MenuBarDisplayModeSettings::read(defaults), defaults.string(kMenuBarHiddenProvidersStorageKey)};
}

// The display mode comes from the caller, because it lives in the user defaults and not in the
// controller or its store.
MenuBarPopoverInput menuBarPopoverInput(const AppState& state, const MenuBarDisplayModeSettings& displayMode) {
  const AppPrivateState& stored = state.store().state();
  MenuBarPopoverInput input;
  input.language = state.language();
  input.snapshot = state.snapshot();
  input.statusBannerMessage = state.statusBannerMessage();
  input.refreshingProviders = state.refreshingProviders();
  input.isRefreshingCodex = state.isRefreshingCodex();
  input.nextRefreshPlan = state.nextRefreshPlan();
  input.appAppearance = state.appAppearance();
  input.refreshIntervalMinutes = stored.refreshIntervalMinutes;
  // The stored IDs are passed on as they are; the tray's refresh command, for one, normalizes them
  // before use.
  input.enabledProviderIDs = stored.enabledProviderIDs;
  input.usageValueBasisID = stored.usageValueBasisID;
  input.antigravityDisplayGroupsID = stored.antigravityDisplayGroupsID;
  input.displayMode = displayMode;
  return input;
}

MenuBarPopoverInput menuBarPopoverInput(const AppState& state, const UserDefaults& defaults) {
  return menuBarPopoverInput(state, MenuBarDisplayModeSettings::read(defaults));
}

namespace {

// Dashboard and settings have no provider to name, so the tab is selected first and the window is
// opened with neither provider nor scope; a scope hint is ignored for them. For a provider page
// both values go to openDetailWindow, and no tab is set here.
void openDetailPage(AppState& state, MenuBarDetailPage selection, std::optional<UsageScope> scopeHint) {
  switch (selection.kind) {
    case MenuBarDetailPage::Case::dashboard:
      state.selectedDetailTab.set(DetailSidebarSelection::dashboard());
      state.openDetailWindow(std::nullopt, std::nullopt);
      return;
    case MenuBarDetailPage::Case::settings:
      state.selectedDetailTab.set(DetailSidebarSelection::settings());
      state.openDetailWindow(std::nullopt, std::nullopt);
      return;
    case MenuBarDetailPage::Case::provider:
      state.openDetailWindow(selection.provider, scopeHint);
      return;
  }
}

}  // namespace

MenuBarPopoverActions menuBarPopoverActions(const AppWiring& wiring) {
  MenuBarPopoverActions actions;
  // The store announces what the drain took in; the publisher publishes it.
  actions.ingestInbox = [wiring] { wiring.perform([](AppState& s) { s.drainInbox(SnapshotWrite::atOnce); }); };
  actions.refresh = wiring.refreshAction();
  actions.openDetailWindow = [wiring](MenuBarDetailPage selection, std::optional<UsageScope> scopeHint) {
    // Capturing by reference is enough only while perform runs the operation before returning,
    // since both parameters end with this call.
    wiring.perform([&](AppState& s) { openDetailPage(s, selection, scopeHint); });
  };
  actions.shutdown = [wiring] { wiring.perform([](AppState& s) { s.shutdown(); }); };
  // Does not go through the controller, so it still works after the controller is gone; an unset
  // terminate function makes it do nothing.
  actions.terminate = [wiring] {
    if (wiring.terminate) wiring.terminate();
  };
  actions.setRefreshInterval = [wiring](UsageRefreshInterval interval) {
    wiring.perform([&](AppState& s) { s.setRefreshInterval(interval); });
  };
  actions.setValueBasis = [wiring](UsageValueBasis basis) {
    wiring.perform([&](AppState& s) { s.setValueBasis(basis); });
  };
  actions.setAppearance = [wiring](AppAppearance appearance) {
    wiring.perform([&](AppState& s) { s.setAppearance(appearance); });
  };
  actions.setAntigravityGroups = [wiring](MenuBarAntigravityGroups groups) {
    wiring.perform([&](AppState& s) { s.setAntigravityGroups(groups); });
  };
  actions.setMenuBarDisplayMode = wiring.displayModeWriter();
  return actions;
}

// Hands over the saved values unresolved, including the two legacy ones, and leaves it to make to
// settle which of them decides the label.
MenuBarStatusLabel menuBarStatusLabel(const AppState& state, const MenuBarSettings& settings) {
  const MenuBarDisplayModeSettings& displayMode = settings.displayMode;
  return MenuBarStatusLabel::make(state.snapshot(), displayMode.savedMode, displayMode.legacyWindowSelection,
                                  displayMode.legacyShowsSummary, settings.savedHiddenProviders);
}

MenuBarStatusLabel menuBarStatusLabel(const AppState& state, const UserDefaults& defaults) {
  return menuBarStatusLabel(state, MenuBarSettings::read(defaults));
}

}  // namespace brelt
