#include <utility>

#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "app/controller/CLIIntegration.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/NoticesAndAlerts.h"
#include "app/controller/ProviderReads.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/SignInFlows.h"
#include "app/controller/StatePublisher.h"
#include "base/ChildProcess.h"
#include "core/store/UsageStore.h"

namespace brelt {

void AppState::shutdown() {
  if (isShuttingDown_) return;
  isShuttingDown_ = true;
  // Nothing is published from here on; the published values stay as they are.
  publisher_->stop();

  // The running refresh, the timer, the inbox watch and the observers of the desktop and the
  // widgets; then the detection and the pending sync pass.
  refreshes_->stop();
  cliIntegration_->stop();
  cloudSync_->stop();

  openDetailWindowAction_ = nullptr;
  notices_->stop();

  // The sign-in and install processes (they end below, with every other child), and the terminal
  // launchers.
  signIn_->stop();

  // Repeats of a logged problem are counted in memory; they reach the file now.
  (void)store_->stateFile().persistDeferredChanges();

  // The app server last: the client's own teardown follows on the executor.
  providerReads_->stop();
  // Every child this program started (the app server, a sign-in, an install, a usage read) ends
  // here, with what it started, whatever it does with SIGTERM: this thread waits out the grace and
  // sends the SIGKILL itself, so that nothing is left once the program has ended.
  ChildProcess::stopAll();
}

void AppState::registerOpenDetailWindow(std::function<void()> action) { openDetailWindowAction_ = std::move(action); }

void AppState::openDetailWindow(std::optional<AIProvider> provider, std::optional<UsageScope> scope) {
  if (provider) selectedDetailTab.set(DetailSidebarSelection::forProvider(*provider));
  selectedScopeHint.set(scope);
  refreshEnvironmentStatus();
  if (services_->workspace != nullptr) services_->workspace->activateApplication();
  if (openDetailWindowAction_) openDetailWindowAction_();
}

void AppState::openDetailWindowFromNotification(std::optional<AIProvider> provider) {
  if (!provider) selectedDetailTab.set(DetailSidebarSelection::dashboard());
  openDetailWindow(provider, std::nullopt);
}

void AppState::writeTestSyncObservation() { forceSyncSnapshotToWidget(); }

}  // namespace brelt
