#pragma once

#include "app/dashboard/DashboardPage.h"
#include "app/entry/AppWiring.h"

class QWidget;

namespace brelt {

class DashboardPageWidget;

/// What the dashboard shows, read from the controller's published values and its store.
[[nodiscard]] DashboardPageInputs dashboardInput(const AppState& state);
/// Brings `inputs` up to the controller's values, field by field: a value that did not change (the
/// cycle history, the daily records) is compared, not copied again. True when anything changed.
bool updateDashboardInput(DashboardPageInputs& inputs, const AppState& state);

/// The dashboard's requests, each reaching the controller operation it is named after.
[[nodiscard]] DashboardPageActions dashboardActions(const AppWiring& wiring);

/// The live dashboard page with its Refresh All item at the top; it follows every controller
/// change for as long as it lives, while it is shown (a hidden page catches up when shown).
[[nodiscard]] DashboardPageWidget* makeDashboardPage(const AppWiring& wiring, QWidget* parent = nullptr);

}  // namespace brelt
