#include <utility>

#include "app/controller/AppState.h"
#include "base/ChildProcess.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

void AppState::shutdown() {
  if (isShuttingDown_) return;
  isShuttingDown_ = true;

  if (refreshRun_) refreshRun_->task.cancel();  // the record stays until the run ends
  if (environmentRefreshTask_) {
    environmentRefreshTask_->cancel();
    environmentRefreshTask_.reset();
  }
  if (cloudSyncDebounceTask_) {
    cloudSyncDebounceTask_->cancel();
    cloudSyncDebounceTask_.reset();
  }

  refreshTimer_->stop();
  nextRefreshPlan.set(std::nullopt);

  inboxConsumer_->stopWatching();

  if (services_.workspace != nullptr) {
    if (sleepObserver_) services_.workspace->removeObserver(*sleepObserver_);
    if (wakeObserver_) services_.workspace->removeObserver(*wakeObserver_);
  }
  sleepObserver_.reset();
  wakeObserver_.reset();
  if (widgetRefreshToken_) {
    widgetCenter().cancelRefreshRequests(*widgetRefreshToken_);
    widgetRefreshToken_.reset();
  }

  openDetailWindowAction_ = nullptr;
  if (notifier_) notifier_->onOpen = nullptr;

  // They end below, with every other child.
  claudeOAuthProcess_.reset();
  agyInstallProcess_.reset();

  // Repeats of a logged problem are counted in memory; they reach the file now.
  (void)store_->persistDeferredChanges();

  // A launcher that is missing or cannot be removed is left alone.
  const Path& appSupport = store_->appSupportDirectory();
  (void)FileManager::defaultManager().removeItem(appSupport / ClaudeAuthChecker::terminalLauncherFileName);
  (void)FileManager::defaultManager().removeItem(appSupport / GoogleAntigravityManager::terminalLauncherFileName);

  // The app server ends now; the client's own teardown follows on the executor and keeps the client
  // alive until it has run.
  codexClient_->terminateTransport();
  // Every child this program started (the app server, a sign-in, an install, a usage read) ends
  // here, with what it started, whatever it does with SIGTERM: this thread waits out the grace and
  // sends the SIGKILL itself, so that nothing is left once the program has ended.
  ChildProcess::stopAll();
  services_.executor->post([client = codexClient_] {
    client->setOnAsyncRateLimitUpdate(nullptr);
    client->setOnLoginCompleted(nullptr);
    client->stop();
  });
}

void AppState::registerOpenDetailWindow(std::function<void()> action) { openDetailWindowAction_ = std::move(action); }

void AppState::openDetailWindow(std::optional<AIProvider> provider, std::optional<UsageScope> scope) {
  if (provider) selectedDetailTab.set(DetailSidebarSelection::forProvider(*provider));
  selectedScopeHint.set(scope);
  refreshEnvironmentStatus();
  if (services_.workspace != nullptr) services_.workspace->activateApplication();
  if (openDetailWindowAction_) openDetailWindowAction_();
}

void AppState::openDetailWindowFromNotification(std::optional<AIProvider> provider) {
  if (!provider) selectedDetailTab.set(DetailSidebarSelection::dashboard());
  openDetailWindow(provider, std::nullopt);
}

void AppState::writeTestSyncObservation() { forceSyncSnapshotToWidget(); }

}  // namespace brelt
