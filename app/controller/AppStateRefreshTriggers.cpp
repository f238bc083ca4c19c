#include <utility>

#include "app/controller/AppState.h"

namespace brelt {

void AppState::rescheduleRefresh(Date now) {
  if (isShuttingDown_) return;
  const AppPrivateState& state = store_->state();
  const UsageRefreshPlan plan =
      refreshScheduler_->nextPlan(usageRefreshIntervalFromSavedMinutes(state.refreshIntervalMinutes),
                                  state.adaptiveRefreshBackoffEnabled.value_or(false), store_->lastSnapshot(), now);
  nextRefreshPlan.set(plan);
  std::weak_ptr<AppState> weak = weak_from_this();
  // Replaces the timer armed before: at most one tick is pending.
  refreshTimer_->scheduleOnce(plan.fireDate, now, [weak] {
    if (auto self = weak.lock()) self->launchWeakMainThreadTask(&AppState::handleRefreshTimerTick);
  });
}

void AppState::launchWeakMainThreadTask(Task<void> (AppState::*body)()) {
  spawn(*services_.executor, runWeakly(weak_from_this(), body));
}

Task<void> AppState::runWeakly(std::weak_ptr<AppState> weak, Task<void> (AppState::*body)()) {
  const auto self = weak.lock();
  if (!self) co_return;
  co_await ((*self).*body)();
}

Task<void> AppState::handleRefreshTimerTick() {
  const auto self = shared_from_this();
  if (isShuttingDown_) co_return;
  co_await refresh(enabledProviders(), false, RefreshTrigger::automatic);
  // Also covers a tick that joined a running refresh, which does not re-arm by itself.
  rescheduleRefresh(currentDate());
}

void AppState::handleWillSleep() {
  refreshTimer_->stop();
  nextRefreshPlan.set(std::nullopt);
}

void AppState::handleDidWake() { spawn(*services_.executor, runDidWakeTask(weak_from_this())); }

Task<void> AppState::runDidWakeTask(std::weak_ptr<AppState> weak) {
  const auto self = weak.lock();
  if (!self || self->isShuttingDown_) co_return;
  // Waking counts as activity: the base interval for the next 1800 s, whatever came before.
  self->refreshScheduler_->resetActivity(self->currentDate());
  self->rescheduleRefresh(self->currentDate());
  self->refreshEnvironmentStatus();
  co_await self->refresh(self->enabledProviders(), false, RefreshTrigger::automatic);
}

Task<void> AppState::handleRefreshRequestSignal() {
  const auto self = shared_from_this();
  if (isShuttingDown_) co_return;
  // Refused requests are dropped silently: the widget's button already gave its feedback.
  if (!externalRefreshGate_.shouldAllowRefresh(ExternalRefreshChannel::darwinNotification(),
                                               store_->appGroupDirectory(), currentDate())) {
    co_return;
  }
  co_await refresh(enabledProviders(), true, RefreshTrigger::manual);
}

}  // namespace brelt
