#include "core/store/UsageStore.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/AccountHasher.h"
#include "base/BundleInfo.h"
#include "base/ContainerLocator.h"
#include "base/Text.h"
#include "core/engine/SnapshotBuilder.h"

namespace brelt {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

}  // namespace

const Clock& UsageStore::defaultClock() {
  static const SystemClock clock;
  return clock;
}

UsageStore::UsageStore(std::optional<Path> appSupportDirectory, std::optional<Path> appGroupDirectory,
                       std::optional<Path> widgetContainerSnapshotURL, const FileManager& fileManager, Date now,
                       const Clock& clock)
    : fileManager_(fileManager), clock_(clock) {
  // 2. A legacy folder's files move in only when the default folder is used.
  if (!appSupportDirectory && ContainerLocator::migrateLegacyAppSupportIfNeeded(std::nullopt, std::nullopt, fileManager)) {
    AccountHasher::invalidateCachedKey(ContainerLocator::appSupportDirectoryURL(fileManager));
  }
  // 3.-5. The widget extension has no container of its own here: its copy is written only where
  // one is given.
  appSupportDirectory_ = appSupportDirectory ? *appSupportDirectory : ContainerLocator::appSupportDirectoryURL(fileManager);
  appGroupDirectory_ = appGroupDirectory ? appGroupDirectory
                                         : ContainerLocator::appGroupDirectoryURL(BundleInfo::main(), fileManager);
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
  adoptSnapshotOnDisk();

  // 7.-9. Write failures at start-up are ignored: the store runs on the state in memory.
  rebuildSnapshot(now);
  auto recorded = recordCompletedCycles(now);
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

std::vector<Path> UsageStore::snapshotDestinations() const {
  std::vector<Path> destinations{ContainerLocator::snapshotFileURL(appSupportDirectory_)};
  if (appGroupDirectory_) destinations.push_back(ContainerLocator::snapshotFileURL(*appGroupDirectory_));
  if (widgetContainerSnapshotURL_) destinations.push_back(*widgetContainerSnapshotURL_);
  return destinations;
}

void UsageStore::adoptSnapshotOnDisk() {
  const std::vector<Path> destinations = snapshotDestinations();
  std::optional<std::string> first;
  std::vector<std::optional<FileStamp>> stamps;
  for (const Path& destination : destinations) {
    auto stamp = fileStamp(destination);
    auto bytes = AtomicFileIO::readBoundedData(destination, StateFile::kMaxBytes, false);
    if (!stamp || !bytes || (first && *first != *bytes)) return;
    if (!first) first = std::move(*bytes);
    stamps.push_back(stamp);
  }
  auto decoded = json::decode<WidgetSnapshotV1>(*first);
  if (!decoded || decoded->schemaVersion != WidgetSnapshotV1::kSchemaVersion) return;
  writtenSnapshot_ = std::move(*decoded);
  writtenSnapshotStamps_ = std::move(stamps);
}

bool UsageStore::matchesWrittenSnapshot(const WidgetSnapshotV1& snapshot) const {
  if (!writtenSnapshot_) return false;
  const std::vector<Path> destinations = snapshotDestinations();
  if (destinations.size() != writtenSnapshotStamps_.size()) return false;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    if (fileStamp(destinations[i]) != writtenSnapshotStamps_[i]) return false;
  }
  const WidgetSnapshotV1& written = *writtenSnapshot_;
  if (snapshot.providers.size() != written.providers.size()) return false;
  // A failure that goes on with the same code keeps the time of the copy written when it began.
  WidgetSnapshotV1 aligned = snapshot;
  for (std::size_t s = 0; s < aligned.providers.size(); ++s) {
    auto& rows = aligned.providers[s].rows;
    const auto& writtenRows = written.providers[s].rows;
    if (rows.size() != writtenRows.size()) return false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& before = writtenRows[r];
      if (rows[r].lastFailureAt && before.lastFailureAt && rows[r].failureCode == before.failureCode &&
          rows[r].id == before.id && *before.lastFailureAt <= *rows[r].lastFailureAt) {
        rows[r].lastFailureAt = before.lastFailureAt;
      }
    }
  }
  return aligned.hasSameWidgetContent(written);
}

Result<Ok, UsageStoreError> UsageStore::persistUnlessBatching() {
  if (batchDepth_ < 1) return persistPrivateState();
  batchNeedsPersistPrivateState_ = true;
  stateFile_.noteUnsavedChange();
  return Ok{};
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

void UsageStore::rebuildSnapshot(Date now) {
  lastSnapshot_ = SnapshotBuilder::buildSnapshot(
      state_.accounts, state_.activeAccountKeysByProvider(), state_.observations, authStates_, failureMeta_,
      state_.refreshInterval(), state_.providerColorStyle(), state_.providerOrder(), state_.enabledProviders(),
      state_.antigravityDisplayGroups(), state_.usageValueBasis(), state_.appAppearance(), resolvedLanguage(), now);
}

Result<WidgetSnapshotV1, UsageStoreError> UsageStore::publishSnapshot(Date at) {
  const AnnouncementScope once(*this);
  announcementDue_ = true;
  rebuildSnapshot(at);
  if (matchesWrittenSnapshot(lastSnapshot_)) return lastSnapshot_;
  writtenSnapshot_.reset();
  writtenSnapshotStamps_.clear();
  auto bytes = json::encode(lastSnapshot_);
  if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
  if (auto folder = ContainerLocator::checkAppSupportDirectory(appSupportDirectory_); !folder) {
    return UsageStoreError::fileSystem(folder.error());
  }
  const Path own = ContainerLocator::snapshotFileURL(appSupportDirectory_);
  if (auto written = AtomicFileIO::writeAtomically(*bytes, own, kFileMode, kFolderMode); !written) {
    return UsageStoreError::fileSystem(written.error());
  }
  bool everyCopyWritten = true;
  if (appGroupDirectory_) {
    auto written = AtomicFileIO::writeAtomically(*bytes, ContainerLocator::snapshotFileURL(*appGroupDirectory_), kFileMode,
                                                 kFolderMode);
    if (written) {
      lastAppGroupWriteError_.reset();
    } else {
      lastAppGroupWriteError_ = std::string(appGroupWriteDeniedCode);
      everyCopyWritten = false;
    }
  }
  if (widgetContainerSnapshotURL_) {
    everyCopyWritten =
        AtomicFileIO::writeAtomically(*bytes, *widgetContainerSnapshotURL_, kFileMode, kFolderMode).ok() && everyCopyWritten;
  }
  if (everyCopyWritten) {
    writtenSnapshot_ = lastSnapshot_;
    for (const Path& destination : snapshotDestinations()) writtenSnapshotStamps_.push_back(fileStamp(destination));
  }
  return lastSnapshot_;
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
  if (needsPersist && batchTiming_ == SaveTiming::paced && stateFile_.pacesSaves()) {
    stateFile_.planPacedSave();
  } else if (needsPersist) {
    if (auto persisted = persistPrivateState(); !persisted) failure = persisted.error();
  }
  if (needsPublish) {
    if (batchDeferPublish_) {
      rebuildSnapshot(publishDate);
    } else if (auto published = publishSnapshot(publishDate); !published && !failure) {
      failure = published.error();
    }
  }
  return failure;
}

Result<bool, UsageStoreError> UsageStore::applySyncedState(const SyncState& syncState, std::optional<Date> syncedAt,
                                                           Date now) {
  const AnnouncementScope once(*this);
  const SyncState before(state_);
  AppPrivateState merged = state_.applying(syncState);
  merged.normalize();
  const bool changed = SyncState(merged) != before;
  state_ = std::move(merged);
  if (syncedAt) state_.lastCloudSyncAt = *syncedAt;

  if (!changed) {
    if (!syncedAt) return false;
    if (auto persisted = persistPrivateState(); !persisted) return persisted.error();
    return false;
  }
  if (auto saved = save(now); !saved) return saved.error();
  return true;
}

std::string UsageStore::cloudSyncDeviceID() {
  if (state_.cloudSyncDeviceID && !state_.cloudSyncDeviceID->empty()) return *state_.cloudSyncDeviceID;
  std::string identifier = "brelt-" + asciiLowercased(makeUUIDString().substr(0, 12));
  state_.cloudSyncDeviceID = identifier;
  // Written with the next write (at the latest when the run ends), not on its own: a first start
  // writes its state once.
  stateFile_.noteDeferredChange();
  return identifier;
}

bool UsageStore::appendDiagnostic(std::optional<AIProvider> provider, std::string code, Date at) {
  auto& logs = state_.diagnosticLogs;
  const auto newest = std::find_if(logs.rbegin(), logs.rend(), [&](const DiagnosticLogEntry& e) { return e.provider == provider; });
  if (newest != logs.rend() && newest->code == code) {
    newest->repeatCount = newest->occurrences() + 1;
    newest->lastTimestamp = at;
    stateFile_.noteDeferredChange();
    return false;
  }
  DiagnosticLogEntry entry;
  entry.id = makeUUIDString();
  entry.timestamp = at;
  entry.provider = provider;
  entry.code = std::move(code);
  logs.push_back(std::move(entry));
  if (logs.size() > AppPrivateState::kMaxDiagnosticLogs) {
    logs.erase(logs.begin(), logs.end() - static_cast<std::ptrdiff_t>(AppPrivateState::kMaxDiagnosticLogs));
  }
  return true;
}

Result<Ok, UsageStoreError> UsageStore::recordDiagnostic(std::optional<AIProvider> provider, std::string code, Date at) {
  if (!appendDiagnostic(provider, std::move(code), at)) {
    // A counted repeat is written later, but the log shows the new count at once.
    announceChange();
    return Ok{};
  }
  return persistUnlessBatching();
}

}  // namespace brelt
