#include <algorithm>
#include <utility>

#include "app/controller/AppState.h"
#include "base/Text.h"

namespace brelt {

namespace {

/// Every provider asked for is being read already.
bool covers(const std::set<AIProvider>& running, const std::set<AIProvider>& requested) {
  return std::includes(running.begin(), running.end(), requested.begin(), requested.end());
}

}  // namespace

Task<void> AppState::refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
  // Held for the whole request: the run it waits for resumes it.
  const auto self = shared_from_this();
  if (isShuttingDown_ || scope.empty()) co_return;

  // Join a run that reads everything asked for; a joining request records nothing itself.
  if (refreshRun_ && covers(refreshRun_->scope, scope)) {
    const Task<void> running = refreshRun_->completion;
    const Date startedAt = refreshRun_->startedAt;
    co_await running;
    finishRefresh(trigger, scope, startedAt);
    co_return;
  }

  // Otherwise queue behind whatever runs, without testing coverage again.
  while (refreshRun_) {
    const Task<void> running = refreshRun_->completion;
    co_await running;
  }
  if (isShuttingDown_) co_return;

  // No suspension from here until the run is recorded.
  const Date startedAt = currentDate();
  refreshingProviders.set(scope);
  std::string id = makeUUIDString();
  ControllerTask handle;
  Task<void> task = runRefreshTask(weak_from_this(), id, scope, force, handle.stop->get_token());
  refreshRun_ = RefreshRun{std::move(id), handle, task, scope, startedAt};

  co_await task;

  if (!isShuttingDown_) {
    const Date finishedAt = currentDate();
    const std::set<AIProvider> enabled = enabledProviders();
    // An automatic refresh of only some providers (one just turned on) neither starts nor ends a
    // back-off.
    if (trigger == RefreshTrigger::manual || covers(scope, enabled)) {
      refreshScheduler_->recordRefresh(store_->lastSnapshot(), trigger == RefreshTrigger::manual, finishedAt);
    }
    rescheduleRefresh(finishedAt);
  }
  finishRefresh(trigger, scope, startedAt);
}

Task<void> AppState::runRefreshTask(std::weak_ptr<AppState> weak, std::string id, std::set<AIProvider> scope,
                                    bool force, std::stop_token stop) {
  const auto self = weak.lock();
  if (!self) co_return;
  co_await self->performRefresh(scope, force, stop);
  // A run that was replaced meanwhile leaves the newer one alone.
  if (self->refreshRun_ && self->refreshRun_->id == id) {
    self->refreshRun_.reset();
    self->refreshingProviders.set({});
  }
}

Task<void> AppState::performRefresh(std::set<AIProvider> scope, bool force, std::stop_token stop) {
  drainInbox(false, false);
  // A CLI installed or removed since the last look is noticed now, before the reads, so that the
  // reads and the connection steps see the same executables.
  refreshStatusLineState();

  Task<void> claude = refreshBridgeProviderIfInScope(BridgeProvider::claude, scope, stop);
  Task<void> antigravity = refreshBridgeProviderIfInScope(BridgeProvider::antigravity, scope, stop);
  claude.start();
  antigravity.start();

  // A Codex read that is already under way (the app server's push) or a ChatGPT sign-in keeps this
  // run away from Codex; it is not retried.
  if (scope.count(AIProvider::openai) != 0 && activeOAuthProvider.get() != AIProvider::openai &&
      !isRefreshingCodex.get()) {
    co_await refreshCodex(force, false, false, false, stop);
  }
  co_await claude;
  co_await antigravity;

  if (isShuttingDown_) co_return;
  const Date finishedAt = currentDate();
  (void)store_->recordCompletedCycles(finishedAt);
  (void)store_->publishSnapshot(finishedAt);  // a failed write keeps the rebuilt snapshot in memory
  reloadPublishedState();
  reloadWidgetIfNeeded(false);
  scheduleCloudSync(3.0);
}

Task<void> AppState::refreshBridgeProviderIfInScope(BridgeProvider provider, std::set<AIProvider> scope,
                                                    std::stop_token stop) {
  if (scope.count(providerOf(provider)) == 0) co_return;
  co_await readCLIUsage(provider, false, std::move(stop));
}

void AppState::reloadWidgetIfNeeded(bool force) {
  const WidgetSnapshotV1& current = store_->lastSnapshot();
  if (!force && lastWidgetReloadedSnapshot_ && lastWidgetReloadedSnapshot_->hasSameWidgetContent(current)) return;
  lastWidgetReloadedSnapshot_ = current;
  widgetCenter().reloadTimelines(WidgetCenter::applicationWidgetKind);
}

}  // namespace brelt
