#include "core/store/UsageStore.h"

#include "base/AccountHasher.h"
#include "base/BundleInfo.h"
#include "base/ContainerLocator.h"
#include "base/Text.h"

namespace brelt {

const Clock& UsageStore::defaultClock() {
  static const SystemClock clock;
  return clock;
}

UsageStore::UsageStore(std::optional<Path> appSupportDirectory, std::optional<Path> appGroupDirectory,
                       std::optional<Path> widgetContainerSnapshotURL, const FileManager& fileManager, Date now,
                       const Clock& clock)
    : fileManager_(fileManager), clock_(clock) {
  // 2. A legacy folder's files move in only when the default folder is used.
  if (!appSupportDirectory &&
      ContainerLocator::migrateLegacyAppSupportIfNeeded(std::nullopt, std::nullopt, fileManager)) {
    AccountHasher::invalidateCachedKey(ContainerLocator::appSupportDirectoryURL(fileManager));
  }
  // 3.-5. The widget extension has no container of its own here: its copy is written only where
  // one is given.
  appSupportDirectory_ =
      appSupportDirectory ? *appSupportDirectory : ContainerLocator::appSupportDirectoryURL(fileManager);
  appGroupDirectory_ =
      appGroupDirectory ? appGroupDirectory : ContainerLocator::appGroupDirectoryURL(BundleInfo::main(), fileManager);
  widgetContainerSnapshotURL_ = std::move(widgetContainerSnapshotURL);
  // A write killed midway leaves its temporary file beside the real one; nothing else removes it.
  // Nothing is removed through a folder that is not Brelt's own.
  if (ContainerLocator::checkAppSupportDirectory(appSupportDirectory_)) {
    (void)AtomicFileIO::removeStaleTemporaryFiles(appSupportDirectory_);
    (void)AtomicFileIO::removeStaleTemporaryFiles(ContainerLocator::inboxDirectoryURL(appSupportDirectory_));
  }
  if (appGroupDirectory_) (void)AtomicFileIO::removeStaleTemporaryFiles(*appGroupDirectory_);

  // 6.
  const StateFile::Loaded loaded = stateFile_.load(now);

  // A folder that is not Brelt's own, or a state file that exists but cannot be read, would fail
  // every write of the run: try one now, so that the failure is told at start-up.
  if (loaded.unreadable || !ContainerLocator::checkAppSupportDirectory(appSupportDirectory_)) {
    (void)persistPrivateState();
  }
  snapshot_.adoptOnDisk();

  // 7.-9. Write failures at start-up are ignored: the store runs on the state in memory.
  snapshot_.rebuildSnapshot(now);
  auto recorded = history_.recordCompletedCycles(now);
  if (!loaded.changed) return;
  if (recorded && *recorded > 0) {
    (void)publishSnapshot(now);
  } else if (persistPrivateState()) {
    (void)publishSnapshot(now);
  }
}

Result<Ok, UsageStoreError> UsageStore::persistPrivateState() {
  auto outcome = stateFile_.save();
  announceChange();
  return outcome;
}

void UsageStore::announceChange() {
  // Inside a batch only its outermost end announces: a nested batch or a single operation in it
  // must not let the handler see a state whose snapshot is not built yet.
  if (announcementHolds_ > 0 || batchDepth_ > 0) {
    announcementDue_ = true;
    return;
  }
  announcementDue_ = false;
  if (changeHandler_) changeHandler_();
}

Result<Ok, UsageStoreError> UsageStore::persistUnlessBatching() {
  if (batchDepth_ < 1) return persistPrivateState();
  batchNeedsPersistPrivateState_ = true;
  stateFile_.noteUnsavedChange();
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::saveState(SaveTiming timing) {
  if (timing == SaveTiming::paced && stateFile_.pacesSaves()) {
    stateFile_.planPacedSave();
    return Ok{};
  }
  return stateFile_.save();
}

Result<Ok, UsageStoreError> UsageStore::commit(Date now) {
  if (batchDepth_ < 1) {
    const AnnouncementScope once(*this);
    if (auto persisted = persistPrivateState(); !persisted) return persisted.error();
    auto published = publishSnapshot(now);
    if (!published) return published.error();
    return Ok{};
  }
  batchNeedsPersistPrivateState_ = true;
  batchNeedsPublishSnapshot_ = true;
  batchPublishDate_ = now;
  stateFile_.noteUnsavedChange();
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::publishSnapshotUnlessBatching(Date now) {
  if (batchDepth_ < 1) {
    auto published = publishSnapshot(now);
    if (!published) return published.error();
    return Ok{};
  }
  batchNeedsPublishSnapshot_ = true;
  batchPublishDate_ = now;
  return Ok{};
}

ResolvedAppLanguage UsageStore::resolvedLanguage() const {
  if (state_.appLanguageID) {
    if (*state_.appLanguageID == "ko") return ResolvedAppLanguage::ko;
    if (*state_.appLanguageID == "en") return ResolvedAppLanguage::en;
  }
  return resolvedAppLanguage(systemPreferredLanguages());
}

Result<WidgetSnapshotV1, UsageStoreError> UsageStore::publishSnapshot(Date at) {
  const AnnouncementScope once(*this);
  announcementDue_ = true;
  return snapshot_.publishSnapshot(at);
}

Result<Ok, UsageStoreError> UsageStore::save(Date now) {
  const AnnouncementScope once(*this);
  if (auto persisted = persistPrivateState(); !persisted) return persisted.error();
  auto published = publishSnapshot(now);
  if (!published) return published.error();
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::performBatch(Date now, bool writesSnapshot, const BatchBody& body,
                                                     SaveTiming timing) {
  if (batchDepth_ == 0) {
    batchTiming_ = timing;
    batchDeferPublish_ = !writesSnapshot;
  } else if (!writesSnapshot) {
    batchDeferPublish_ = true;
  }

  ++batchDepth_;
  std::optional<UsageStoreError> bodyError;
  try {
    if (auto result = body(); !result) bodyError = result.error();
  } catch (...) {
    // A batch always ends within the call that opened it, even when its body fails unexpectedly.
    --batchDepth_;
    if (batchDepth_ == 0) (void)finishOutermostBatch(now);
    throw;
  }
  --batchDepth_;

  if (batchDepth_ != 0) {
    if (bodyError) return *bodyError;
    return Ok{};
  }
  auto writeError = finishOutermostBatch(now);
  if (bodyError) return *bodyError;
  if (writeError) return *writeError;
  return Ok{};
}

std::optional<UsageStoreError> UsageStore::finishOutermostBatch(Date batchNow) {
  const AnnouncementScope once(*this);
  const bool needsPersist = batchNeedsPersistPrivateState_;
  const bool needsPublish = batchNeedsPublishSnapshot_;
  if (needsPersist || needsPublish) announcementDue_ = true;
  const Date publishDate = batchPublishDate_.value_or(batchNow);
  batchNeedsPersistPrivateState_ = false;
  batchNeedsPublishSnapshot_ = false;
  batchPublishDate_.reset();

  std::optional<UsageStoreError> failure;
  if (needsPersist) {
    if (auto persisted = saveState(batchTiming_); !persisted) failure = persisted.error();
  }
  if (needsPublish) {
    if (batchDeferPublish_) {
      snapshot_.rebuildSnapshot(publishDate);
    } else if (auto published = publishSnapshot(publishDate); !published && !failure) {
      failure = published.error();
    }
  }
  return failure;
}

Result<UsageStore::SyncedStateTaken, UsageStoreError> UsageStore::applySyncedState(SyncState syncState,
                                                                                   std::optional<Date> syncedAt,
                                                                                   Date now) {
  const AnnouncementScope once(*this);
  // Every shared list is replaced: the ones held are moved aside, not copied, to tell a change.
  // The completed cycles' revision moves only when they changed: what is built from them is kept.
  AppPrivateState& state = editableStateBesidesCycles();
  SyncedStateTaken taken{false, SyncState::takenFrom(state)};
  SyncState& before = taken.held;
  state.apply(std::move(syncState), before.profiles);
  state.normalize();
  // The record held before becomes the one held now, each member compared once and copied only
  // when it changed.
  const SyncState::Assigned assigned = before.assignFrom(state);
  taken.changed = assigned.changed;
  if (assigned.completedCyclesChanged) ++completedCyclesRevision_;
  if (syncedAt) state.lastCloudSyncAt = *syncedAt;

  if (!taken.changed) {
    if (syncedAt) {
      if (auto saved = saveSyncTime(now); !saved) return saved.error();
    }
    return taken;
  }
  // Paced: a pass follows every reading, and what a pass brought is brought again by the next pass
  // after a kill (the readings themselves stay in the inbox until a written state holds them).
  auto written = performBatch(
      now, true, [&]() -> Result<Ok, UsageStoreError> { return commit(now); }, SaveTiming::paced);
  if (!written) return written.error();
  return taken;
}

Result<Ok, UsageStoreError> UsageStore::noteCloudSyncAt(Date syncedAt, Date now) {
  const AnnouncementScope once(*this);
  editableStateBesidesCycles().lastCloudSyncAt = syncedAt;
  return saveSyncTime(now);
}

Result<Ok, UsageStoreError> UsageStore::saveSyncTime(Date now) {
  if (!batching()) {
    // Only the sync time: bookkeeping that no view reads from the store (the controller publishes
    // the time itself), written without a change notice, which would reload every published value.
    stateFile_.noteUnsavedChange();
    return saveState(SaveTiming::paced);
  }
  return performBatch(
      now, true, [&]() -> Result<Ok, UsageStoreError> { return persistUnlessBatching(); }, SaveTiming::paced);
}

std::string UsageStore::cloudSyncDeviceID() {
  if (state_.cloudSyncDeviceID && !state_.cloudSyncDeviceID->empty()) return *state_.cloudSyncDeviceID;
  std::string identifier = "brelt-" + asciiLowercased(makeUUIDString().substr(0, 12));
  editableStateBesidesCycles().cloudSyncDeviceID = identifier;
  // Written with the next write (at the latest when the run ends), not on its own: a first start
  // writes its state once.
  stateFile_.noteDeferredChange();
  return identifier;
}

}  // namespace brelt
