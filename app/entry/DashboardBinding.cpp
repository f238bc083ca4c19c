/*
 * Connects the dashboard page to the controller in both directions. Controller values are copied
 * into the page's inputs field by field, and the copy reports whether anything changed; the page's
 * requests go back as closures that do nothing once the controller is gone. The two history lists
 * take a shorter path: a watcher owned by the page marks them when they are announced, and an
 * update compares only the marked ones.
 */
#include "app/entry/DashboardBinding.h"

#include <QMessageBox>
#include <QObject>
#include <utility>

#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "core/store/UsageStore.h"

namespace brelt {

namespace {

// Compares before copying: with 3 in `target`, a `value` of 3 gives false and no copy, while 4 is
// stored and gives true.
template <class T>
bool assignIfChanged(T& target, const T& value) {
  if (target == value) return false;
  target = value;
  return true;
}

/// Notes, for as long as the page lives, which history lists the controller set since the page
/// last took them.
class HistoryWatch final : public QObject {
 public:
  HistoryWatch(QObject& page, AppState& state) : QObject(&page) {
    // The announcement comes before the new list is stored, so only a mark is kept here and the
    // list is read at the next update.
    cycles_ = state.completedCycles.subscribe([this] { changes_.completedCycles = true; });
    records_ = state.dailyUsageRecords.subscribe([this] { changes_.dailyUsageRecords = true; });
  }

  // Clears the marks as it hands them over, so a caller that takes them must also bring the lists
  // up to date.
  DashboardHistoryChanges take() { return std::exchange(changes_, DashboardHistoryChanges{false, false}); }

 private:
  // The page was built for the lists as they are.
  DashboardHistoryChanges changes_{false, false};
  ChangeHandlers::Subscription cycles_;
  ChangeHandlers::Subscription records_;
};

}  // namespace

DashboardPageInputs dashboardInput(const AppState& state) {
  DashboardPageInputs inputs;
  (void)updateDashboardInput(inputs, state);
  return inputs;
}

bool updateDashboardInput(DashboardPageInputs& inputs, const AppState& state, DashboardHistoryChanges history) {
  const AppPrivateState& stored = state.store().state();
  // `|=` evaluates its right side even after an earlier change; `||` would stop there and leave
  // the later fields old.
  bool changed = false;
  changed |= assignIfChanged(inputs.language, state.language());
  changed |= assignIfChanged(inputs.snapshot, state.snapshot.get());
  // The mark is tested first, which spares an unset list the comparison; a list set again to equal
  // contents still counts as unchanged.
  const bool cyclesChanged =
      history.completedCycles && assignIfChanged(inputs.completedCycles, state.completedCycles.get());
  const bool recordsChanged =
      history.dailyUsageRecords && assignIfChanged(inputs.dailyUsageRecords, state.dailyUsageRecords.get());
  if (cyclesChanged || recordsChanged) {
    // One step for both lists: if both changed, revision 4 becomes 5, not 6.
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
  // Subscribed after the page took its first values, so both marks can start cleared.
  auto* history = app ? new HistoryWatch(*page, *app) : nullptr;
  const auto update = [page, toolbar, wiring, history] {
    auto state = wiring.app();
    if (!state) return;
    // The marks are taken only once the controller is known to be there, or they would be lost.
    // Without a watcher the default marks have both lists compared each time.
    const DashboardHistoryChanges changes = history != nullptr ? history->take() : DashboardHistoryChanges{};
    page->updateInputs(
        [&state, changes](DashboardPageInputs& inputs) { return updateDashboardInput(inputs, *state, changes); });
    toolbar->setItems(page->refreshToolbar());
  };
  // The toolbar was made with no items; this first run fills it.
  update();
  // Off screen the page takes no values: it catches up when it is shown.
  observeChangesWhileShown(*page, wiring, update);
  return page;
}

}  // namespace brelt
