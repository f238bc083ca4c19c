/*
 * Feeds the diagnostics page from the controller and turns its requests into controller
 * operations. The page gets a full input at once and another after announced changes. Requests
 * that need an answer fill a local variable inside `perform`, which runs its body before it
 * returns.
 */
#include "app/entry/DiagnosticsBinding.h"

#include "app/windows/qt/DiagnosticsPageWidget.h"
#include "core/store/UsageStore.h"

namespace brelt {

DiagnosticsPage::Input diagnosticsInput(const AppState& state, Date now) {
  const UsageStore& store = state.store();
  DiagnosticsPage::Input input;
  input.language = state.language();
  input.lastAppGroupWriteError = store.snapshot().lastAppGroupWriteError();
  input.appSupportDirectory = store.appSupportDirectory();
  input.snapshotGeneratedAt = state.snapshot.get().generatedAt;
  input.isCloudKitProvisioned = state.isCloudKitProvisioned();
  input.syncDatabaseFile = state.embeddedSyncDatabaseFile();
  input.cloudSyncStatus = state.cloudSyncStatus.get();
  // Loads the shared sync key, creating it when there is none yet.
  input.cloudSyncKeyID = state.cloudSyncKeyID();
  // The controller makes the device's identifier at start-up, so the stored one is the one in use.
  input.cloudSyncDeviceID = store.state().cloudSyncDeviceID.value_or("");
  input.lastCloudSyncAt = state.lastCloudSyncAt.get();
  input.diagnosticLogs = state.diagnosticLogs.get();
  input.now = now;
  return input;
}

DiagnosticsPage::Actions diagnosticsActions(const AppWiring& wiring) {
  DiagnosticsPage::Actions actions;
  actions.locate = [wiring] {
    // The bundle's locations are the starting point; the bridge path is replaced only when the
    // controller exists and knows its helper.
    DiagnosticsPage::Locations locations = DiagnosticsPage::appGroupLocations(BundleInfo::main());
    wiring.perform([&locations](AppState& s) {
      if (auto helper = s.bridgeHelperExecutableURL()) locations.bridgeURL = *helper;
    });
    return locations;
  };
  actions.forceSyncSnapshotToWidget = [wiring] { wiring.perform([](AppState& s) { s.forceSyncSnapshotToWidget(); }); };
  actions.lastAppGroupWriteError = [wiring] {
    // Read from the store at each call, not from the page's last input. It stays empty both when
    // there is no error and when the controller is gone.
    std::optional<std::string> error;
    wiring.perform([&error](AppState& s) { error = s.store().snapshot().lastAppGroupWriteError(); });
    return error;
  };
  actions.reloadAllTimelines = [wiring] {
    // Through the controller's widget centre, forced: the file is left as it is.
    wiring.perform([](AppState& s) { s.reloadWidgetIfNeeded(true); });
  };
  // Only the pointer is captured, so the clock has to outlive the page.
  const Clock* clock = wiring.clock;
  actions.currentTime = [clock] { return clock->now(); };
  actions.currentTimeZone = [] { return TimeZone::current(); };
  return actions;
}

DiagnosticsPageWidget* makeDiagnosticsPage(const AppWiring& wiring, QWidget* parent) {
  auto* page = new DiagnosticsPageWidget(diagnosticsActions(wiring), parent);
  const auto update = [page, wiring] {
    if (auto state = wiring.app()) page->setInput(diagnosticsInput(*state, wiring.now()));
  };
  // The page is made without an input, and observing reports only later changes, so the first
  // input is given here.
  update();
  // The input carries the sync status and the time of the last sync, whose announcements are left
  // out by default; they have to be asked for.
  observeChanges(*page, wiring, update, SyncProgress::shown);
  return page;
}

}  // namespace brelt
