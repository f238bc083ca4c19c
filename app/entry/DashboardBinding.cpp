#include "app/entry/DashboardBinding.h"

#include <QMessageBox>

#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "core/store/UsageStore.h"

namespace brelt {

namespace {

template <class T>
bool assignIfChanged(T& target, const T& value) {
  if (target == value) return false;
  target = value;
  return true;
}

}  // namespace

DashboardPageInputs dashboardInput(const AppState& state) {
  DashboardPageInputs inputs;
  (void)updateDashboardInput(inputs, state);
  return inputs;
}

bool updateDashboardInput(DashboardPageInputs& inputs, const AppState& state) {
  const AppPrivateState& stored = state.store().state();
  bool changed = false;
  changed |= assignIfChanged(inputs.language, state.language());
  changed |= assignIfChanged(inputs.snapshot, state.snapshot.get());
  const bool cyclesChanged = assignIfChanged(inputs.completedCycles, state.completedCycles.get());
  const bool recordsChanged = assignIfChanged(inputs.dailyUsageRecords, state.dailyUsageRecords.get());
  if (cyclesChanged || recordsChanged) {
    ++inputs.historyRevision;
    changed = true;
  }
  changed |= assignIfChanged(inputs.refreshingProviders, state.refreshingProviders.get());
  changed |= assignIfChanged(inputs.enabledProviderIDs, stored.enabledProviderIDs);
  changed |= assignIfChanged(inputs.providerOrderIDs, stored.providerOrderIDs);
  changed |= assignIfChanged(inputs.underuseAlertSettings, stored.underuseAlertSettings);
  changed |= assignIfChanged(inputs.overuseAlertSettings, stored.overuseAlertSettings);
  changed |= assignIfChanged(inputs.timeZone, TimeZone::current());
  return changed;
}

DashboardPageActions dashboardActions(const AppWiring& wiring) {
  DashboardPageActions actions;
  actions.refresh = wiring.refreshAction();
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
  const Clock* clock = wiring.clock;
  // Built once, for the controller's values: no first draw for placeholder values.
  const auto app = wiring.app();
  auto* page =
      new DashboardPageWidget([clock] { return clock->now(); }, app ? dashboardInput(*app) : DashboardPageInputs{},
                              dashboardActions(wiring), parent);
  auto* toolbar = new RefreshToolbarWidget(
      RefreshToolbarItems{}, [page] { page->refreshAll(); }, page);
  toolbar->setObjectName("refreshToolbar");
  page->setToolbarContent(toolbar);
  const auto update = [page, toolbar, wiring] {
    auto state = wiring.app();
    if (!state) return;
    page->updateInputs([&state](DashboardPageInputs& inputs) { return updateDashboardInput(inputs, *state); });
    toolbar->setItems(page->refreshToolbar());
  };
  update();
  // Off screen the page takes no values: it catches up when it is shown.
  observeChangesWhileShown(*page, wiring, update);
  return page;
}

}  // namespace brelt
