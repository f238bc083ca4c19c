#include <utility>

#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "app/controller/CLIIntegration.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/NoticesAndAlerts.h"
#include "app/controller/ProviderReads.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/SignInFlows.h"

namespace brelt {

void AppState::shutdown() {
  if (isShuttingDown_) return;
  isShuttingDown_ = true;

  // The running refresh, the timer, the inbox watch and the observers of the desktop and the
  // widgets; then the detection and the pending sync pass.
  refreshes_->stop();
  cliIntegration_->stop();
  cloudSync_->stop();

  openDetailWindowAction_ = nullptr;
  notices_->stop();

  // The sign-in and install processes, and the Terminal launchers.
  signIn_->stop();
  // The app server last: the client's own teardown follows on the executor.
  providerReads_->stop();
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
