#pragma once

#include "app/entry/AppWiring.h"
#include "app/windows/DiagnosticsPage.h"

class QWidget;

namespace brelt {

class DiagnosticsPageWidget;

/// What the diagnostics page shows, read from the controller and its store at `now`. The
/// locations are the page's own (read when it comes on screen) and are left empty here.
[[nodiscard]] DiagnosticsPage::Input diagnosticsInput(const AppState& state, Date now);

/// The page's requests: where the folder shared with the widget and the helper are, and the two widget
/// repairs, each through the controller.
[[nodiscard]] DiagnosticsPage::Actions diagnosticsActions(const AppWiring& wiring);

/// The live diagnostics page; it follows every controller change for as long as it lives.
[[nodiscard]] DiagnosticsPageWidget* makeDiagnosticsPage(const AppWiring& wiring, QWidget* parent = nullptr);

}  // namespace brelt
