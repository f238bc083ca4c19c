#pragma once

#include "app/dashboard/DashboardPage.h"
#include "app/entry/AppWiring.h"

class QWidget;

namespace brelt {

class DashboardPageWidget;

/// Which history lists the controller set since the page last took them. The lists hold hundreds
/// of entries and a reading changes neither the cycles nor, mostly, more than one daily record:
/// their own observers tell when they were set, so that an unchanged one is not even compared.
struct DashboardHistoryChanges {
  bool completedCycles = true;
  bool dailyUsageRecords = true;
};

/// What the dashboard shows, read from the controller's published values and its store.
[[nodiscard]] DashboardPageInputs dashboardInput(const AppState& state);
/// Brings `inputs` up to the controller's values, field by field: a value that did not change is
/// not copied again, and a history list is taken (with another `historyRevision`) only when
/// `history` says it was set. True when anything changed.
bool updateDashboardInput(DashboardPageInputs& inputs, const AppState& state, DashboardHistoryChanges history = {});

/// The dashboard's requests, each reaching the controller operation it is named after.
[[nodiscard]] DashboardPageActions dashboardActions(const AppWiring& wiring);

/// The live dashboard page with its Refresh All item at the top; it follows every controller
/// change for as long as it lives, while it is shown (a hidden page catches up when shown).
[[nodiscard]] DashboardPageWidget* makeDashboardPage(const AppWiring& wiring, QWidget* parent = nullptr);

}  // namespace brelt
