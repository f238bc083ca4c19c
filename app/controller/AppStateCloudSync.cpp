// When the devices are brought in step, and how that went.

#include "app/controller/AppState.h"
#include "base/AccountHasher.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncError.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/SyncMerger.h"

namespace brelt {

Task<void> AppState::syncCloudNow(RefreshTrigger trigger) {
  // A pass requested while one runs is dropped, not queued.
  if (isShuttingDown_ || !iCloudSyncEnabled.get() || isSyncingCloud.get()) co_return;
  isSyncingCloud.set(true);
  cloudSyncStatus.set(CloudSyncStatus::syncing());
  const Date now = currentDate();
  const bool reported = trigger == RefreshTrigger::manual;

  const std::weak_ptr<AppState> weak = weak_from_this();
  const auto coordinator = cloudSyncCoordinator_;  // alive for the whole pass
  SyncState localState(store_->state());
  auto outcome = co_await coordinator->synchronize(localState, notificationSchedule(), now);
  const auto self = weak.lock();
  if (!self) co_return;
  // Switched off while the pass waited: the switch's `disabled` stays, and neither the merged
  // record nor the received alerts are taken in. The store keeps its own data; the next pass after
  // switching on merges again.
  if (!iCloudSyncEnabled.get()) {
    isSyncingCloud.set(false);
    co_return;
  }

  std::optional<std::string> failureMessage;
  if (!outcome.ok()) {
    const CloudSyncError& error = outcome.error();
    if (error.is(CloudSyncTransportError::Case::unavailable)) {
      const CloudSyncAvailability availability = error.transportError()->availability;
      cloudSyncStatus.set(CloudSyncStatus::unavailable(availability));
      if (reported) statusBannerMessage.set(availability.description(language()));
    } else {
      failureMessage = localizedMessage(error, language());
    }
  } else {
    const Date syncedAt = outcome->syncedAt;
    // The store may have changed while the pass waited (a refresh, the inbox, a setting, an
    // account): the merged record then goes onto what it holds now instead of replacing it.
    const SyncState current(store_->state());
    const bool changedMeanwhile = current != localState;
    auto changed = store_->applySyncedState(SyncMerger::rebase(current, localState, outcome->mergedState), syncedAt, now);
    if (!changed.ok()) {
      failureMessage = localizedMessage(changed.error(), language());
    } else {
      lastCloudSyncAt.set(syncedAt);
      cloudSyncStatus.set(CloudSyncStatus::synced(syncedAt));
      if (*changed) {
        reloadPublishedState();
        reloadWidgetIfNeeded(false);
        rescheduleRefresh(now);
      }
      if (outcome->adoptedRemoteSyncKey) {
        (void)store_->recordDiagnostic(std::nullopt, "icloud_sync_key_adopted", now);
        reloadPublishedState();
      }
      for (const auto& event : outcome->deliveredAlerts) {
        postNotification("cloud-alert-" + event.id, event.notificationMessage(now, language()), true, event.provider);
      }
      if (reported) {
        statusBannerMessage.set(
            text(language(), "동기화 데이터베이스와 동기화를 완료했습니다.", "Finished syncing with the sync database."));
      }
      // What changed meanwhile is not in the cloud yet.
      if (changedMeanwhile) scheduleCloudSync(1.0);
    }
  }
  if (failureMessage) {
    cloudSyncStatus.set(CloudSyncStatus::failed(*failureMessage));
    (void)store_->recordDiagnostic(std::nullopt, "icloud_sync_failed", now);
    reloadPublishedState();
    if (reported) {
      statusBannerMessage.set(text(language(), "동기화 실패: ", "Sync failed: ") + *failureMessage);
    }
  }
  isSyncingCloud.set(false);
}

void AppState::scheduleCloudSync(double after) {
  if (isShuttingDown_ || !iCloudSyncEnabled.get()) return;
  if (cloudSyncDebounceTask_) cloudSyncDebounceTask_->cancel();
  ControllerTask task;
  cloudSyncDebounceTask_ = task;
  Executor& executor = *services_.executor;
  const Date wakeAt = currentDate().addingTimeInterval(after);
  spawn(executor, [](std::weak_ptr<AppState> weak, Executor& on, Date at, ControllerTask pending) -> Task<void> {
    co_await sleepUntil(on, at, pending.stop->get_token());
    Task<void> pass;
    {
      const auto self = weak.lock();
      if (!self || pending.isCancelled() || self->isShuttingDown_ || !self->iCloudSyncEnabled.get()) co_return;
      pass = self->syncCloudNow(RefreshTrigger::automatic);
    }
    co_await pass;
  }(weak_from_this(), executor, wakeAt, task));
}

void AppState::setICloudSyncEnabled(bool enabled) {
  if (isShuttingDown_ || enabled == iCloudSyncEnabled.get()) return;
  if (!store_->setICloudSyncEnabled(enabled).ok()) {
    statusBannerMessage.set(
        text(language(), "다중 기기 동기화 설정 저장 실패", "Could not save the multi-device sync setting"));
    return;
  }
  iCloudSyncEnabled.set(enabled);
  if (!enabled) {
    if (cloudSyncDebounceTask_) cloudSyncDebounceTask_->cancel();
    cloudSyncDebounceTask_.reset();
    cloudSyncStatus.set(CloudSyncStatus::disabled());
    reloadPublishedState();
    return;
  }
  cloudSyncStatus.set(CloudSyncStatus::idle());
  reloadPublishedState();
  spawn(*services_.executor, [](std::weak_ptr<AppState> weak) -> Task<void> {
    Task<void> pass;
    {
      const auto self = weak.lock();
      if (!self) co_return;
      pass = self->syncCloudNow(RefreshTrigger::manual);
    }
    co_await pass;
  }(weak_from_this()));
}

bool AppState::isCloudKitProvisioned() const {
  return CloudKitSyncTransport::isCloudKitProvisioned(CloudSyncSchema::containerIdentifier, bundle());
}

std::string AppState::cloudSyncKeyID() const { return AccountHasher::syncKeyID(store_->appSupportDirectory()); }

}  // namespace brelt
