/*
 * Finds the command line tools, the Antigravity app and the status line connections, and puts the
 * results in the controller's observable fields. The same detection runs either directly on the
 * caller's thread or through a worker pool, and both ways end in one apply step. A newer
 * background request cancels the one before it, so an older result cannot overwrite a later one.
 * The last method is separate: it publishes the stored usage to the widget on demand.
 */
#include <utility>

#include "app/controller/AppState.h"
#include "base/ContainerLocator.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

namespace {

/// Looks at the file system only; runs on any thread.
EnvironmentStatusSnapshot detectEnvironment(const std::optional<std::string>& codexPath,
                                            const std::optional<std::string>& claudePath,
                                            const std::optional<std::string>& agyPath, const Path& appSupportDirectory) {
  // Each configured path is handed to its finder, which also gets the file manager. Both
  // connection checks share one integrations file but read different settings files.
  const FileManager& fileManager = FileManager::defaultManager();
  const Path home = fileManager.homeDirectoryForCurrentUser();
  const Path stateFile = ContainerLocator::cliIntegrationsFileURL(appSupportDirectory);
  EnvironmentStatusSnapshot status;
  status.detectedCodexPath = CodexAppServerClient::discoverExecutable(codexPath, fileManager);
  status.detectedClaudePath = ClaudeAuthChecker::findExecutable(claudePath, fileManager);
  status.detectedAgyPath = GoogleAntigravityManager::discoverAgyExecutable(agyPath, fileManager);
  if (auto app = GoogleAntigravityManager::desktopAppURL(fileManager)) status.antigravityAppURL = app->string();
  status.isClaudeStatusLineConnected = CLIStatusLineManager::isConnected(
      BridgeProvider::claude, CLIStatusLineManager::claudeSettingsURL(home), stateFile, fileManager);
  status.isAntigravityStatusLineConnected = CLIStatusLineManager::isConnected(
      BridgeProvider::antigravity, CLIStatusLineManager::antigravitySettingsURL(home), stateFile, fileManager);
  return status;
}

}  // namespace

// Blocks until the file system has been read, so the fields are up to date when this returns. It
// does not cancel a background detection that is already running.
void AppState::refreshStatusLineState() {
  const AppPrivateState& state = store_->state();
  applyEnvironmentStatus(detectEnvironment(state.codexExecutablePath, state.claudeExecutablePath,
                                           state.antigravityExecutablePath, store_->appSupportDirectory()));
}

void AppState::refreshEnvironmentStatus() {
  if (isShuttingDown_) return;
  // Cancelled before the handle is replaced, since afterwards the older task could no longer be
  // reached.
  if (environmentRefreshTask_) environmentRefreshTask_->cancel();
  const AppPrivateState& state = store_->state();
  ControllerTask handle;
  // Stored before the spawn, so the member already refers to this run when the coroutine starts.
  // The coroutine gets its own copy of the handle and tests that one, not the member, which may
  // belong to a newer run by then.
  environmentRefreshTask_ = handle;
  spawn(*services_.executor,
        runEnvironmentTask(weak_from_this(), handle, state.codexExecutablePath, state.claudeExecutablePath,
                           state.antigravityExecutablePath, store_->appSupportDirectory()));
}

// The paths are taken by value because the store's state may change while the task is suspended.
Task<void> AppState::runEnvironmentTask(std::weak_ptr<AppState> weak, ControllerTask handle,
                                        std::optional<std::string> codexPath, std::optional<std::string> claudePath,
                                        std::optional<std::string> agyPath, Path appSupportDirectory) {
  Executor* executor = nullptr;
  WorkerPool* pool = nullptr;
  {
    // The strong reference lasts only for this block, so a slow detection does not keep the
    // controller alive. The two pointers copied out are used after it ends and must stay valid
    // without it.
    const auto self = weak.lock();
    if (!self) co_return;
    executor = self->services_.executor;
    pool = self->services_.workerPool;
  }
  // The detection works on copies and never on the controller; a cancelled task only drops its
  // result.
  // Built outside the co_await expression: g++ 12 destroys a lambda temporary of such an expression
  // twice.
  auto detection = [codexPath, claudePath, agyPath, appSupportDirectory] {
    return detectEnvironment(codexPath, claudePath, agyPath, appSupportDirectory);
  };
  auto awaiter = offload(*pool, *executor, handle.stop->get_token(), std::move(detection));
  auto detected = co_await awaiter;
  const auto self = weak.lock();
  // All of this may have changed during the wait, so it is tested again before any field is
  // written.
  if (!self || handle.isCancelled() || self->isShuttingDown_ || !detected.ok()) co_return;
  self->applyEnvironmentStatus(detected.value());
}

// Fields are assigned one by one, so observers can briefly see a mix of old and new values.
void AppState::applyEnvironmentStatus(const EnvironmentStatusSnapshot& status) {
  detectedCodexPath.assignIfChanged(status.detectedCodexPath);
  detectedClaudePath.assignIfChanged(status.detectedClaudePath);
  detectedAgyPath.assignIfChanged(status.detectedAgyPath);
  antigravityAppURL.assignIfChanged(status.antigravityAppURL);
  isClaudeStatusLineConnected.assignIfChanged(status.isClaudeStatusLineConnected);
  isAntigravityStatusLineConnected.assignIfChanged(status.isAntigravityStatusLineConnected);
}

void AppState::forceSyncSnapshotToWidget() {
  const ResolvedAppLanguage lang = language();
  const auto published = store_->publishSnapshot(currentDate());
  // On failure the widget is not told to reload and the remembered snapshot stays as it was; only
  // the banner changes.
  if (!published) {
    statusBannerMessage.set(text(lang, "위젯 동기화 실패: ", "Widget sync failed: ") +
                            published.error().errorDescription(lang));
    return;
  }
  // Remembered along with the forced reload, so the record of what the widget last loaded includes
  // this one.
  lastWidgetReloadedSnapshot_ = store_->lastSnapshot();
  widgetCenter().reloadAllTimelines();
  reloadPublishedState();
  statusBannerMessage.set(text(lang, "현재 사용량 기록을 위젯 저장소에 동기화했습니다.",
                               "Synced the current usage to the widget storage."));
}

}  // namespace brelt
