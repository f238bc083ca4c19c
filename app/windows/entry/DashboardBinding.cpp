/*
 * Connects the dashboard page to the controller through the wiring. Data flows one way: the
 * controller's published values and the store's settings are gathered into an inputs struct, which
 * an update function hands to the page and its toolbar, once at creation and then on observed
 * changes. Commands flow back as actions that hold the wiring and reach the controller through it.
 */
#include "app/windows/entry/DashboardBinding.h"

#include <QMessageBox>

#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "core/store/UsageStore.h"

namespace brelt {

DashboardPageInputs dashboardInput(const AppState& state) {
  const AppPrivateState& stored = state.store().state();
  DashboardPageInputs inputs;
  inputs.language = state.language();
  inputs.snapshot = state.snapshot.get();
  inputs.completedCycles = state.completedCycles.get();
  inputs.dailyUsageRecords = state.dailyUsageRecords.get();
  inputs.refreshingProviders = state.refreshingProviders.get();
  inputs.enabledProviderIDs = stored.enabledProviderIDs;
  inputs.providerOrderIDs = stored.providerOrderIDs;
  inputs.underuseAlertSettings = stored.underuseAlertSettings;
  inputs.overuseAlertSettings = stored.overuseAlertSettings;
  // The zone is read afresh for each set of inputs, so a changed system time zone shows with the
  // next update.
  inputs.timeZone = TimeZone::current();
  return inputs;
}

DashboardPageActions dashboardActions(const AppWiring& wiring) {
  DashboardPageActions actions;
  actions.refresh = wiring.refreshAction();
  // The wiring is captured by value because the action outlives this call.
  actions.clearCompletedCycleHistory = [wiring] {
    wiring.perform([](AppState& state) { state.clearCompletedCycleHistory(); });
  };
  actions.selectProvider = [wiring](AIProvider provider) {
    wiring.perform(
        [provider](AppState& state) { state.selectedDetailTab.set(DetailSidebarSelection::forProvider(provider)); });
  };
  return actions;
}

DashboardPageWidget* makeDashboardPage(const AppWiring& wiring, QWidget* parent) {
  // The page reads the time through this bare pointer, so the clock must outlive the page.
  const Clock* clock = wiring.clock;
  auto* page = new DashboardPageWidget([clock] { return clock->now(); }, parent);
  page->setActions(dashboardActions(wiring));
  auto* toolbar = new RefreshToolbarWidget(RefreshToolbarItems{}, [page] { page->refreshAll(); }, page);
  toolbar->setObjectName("refreshToolbar");
  page->setToolbarContent(toolbar);
  // The inputs go in before the toolbar items are asked for, as the page supplies those items.
  // With the controller gone, both keep what they last showed.
  const auto update = [page, toolbar, wiring] {
    auto state = wiring.app();
    if (!state) return;
    page->setInputs(dashboardInput(*state));
    toolbar->setItems(page->refreshToolbar());
  };
  update();
  observeChanges(*page, wiring, update);
  return page;
}

}  // namespace brelt
