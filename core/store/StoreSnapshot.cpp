/*
 * Builds the widget snapshot from the store's state and writes the same bytes to up to three
 * places, skipping the write when the files already hold equal content. publishSnapshot rebuilds,
 * asks matchesWritten, then encodes and writes. The skip rests on the last fully written snapshot
 * and the file stamps taken with it, which adoptOnDisk can also fill from existing files.
 */
#include "core/store/StoreSnapshot.h"

#include <sys/stat.h>

#include "base/AtomicFileIO.h"
#include "base/ContainerLocator.h"
#include "core/engine/SnapshotBuilder.h"
#include "core/store/UsageStore.h"

namespace brelt {
namespace {

constexpr mode_t kSnapshotFileMode = 0600;
constexpr mode_t kSnapshotFolderMode = 0700;

}  // namespace

std::vector<Path> StoreSnapshot::destinations() const {
  // The order is part of the contract: stamps are stored and compared by position in this list.
  std::vector<Path> destinations{ContainerLocator::snapshotFileURL(store_.appSupportDirectory())};
  if (const auto& group = store_.appGroupDirectory()) destinations.push_back(ContainerLocator::snapshotFileURL(*group));
  if (const auto& widget = store_.widgetContainerSnapshotURL()) destinations.push_back(*widget);
  return destinations;
}

void StoreSnapshot::adoptOnDisk() {
  const std::vector<Path> copies = destinations();
  std::optional<std::string> first;
  std::vector<std::optional<FileStamp>> stamps;
  for (const Path& destination : copies) {
    // The stamp is taken before the bytes are read. If the file is replaced in between, the older
    // stamp no longer matches later and the snapshot is written again.
    auto stamp = fileStamp(destination);
    auto bytes = AtomicFileIO::readBoundedData(destination, StateFile::kMaxBytes, false);
    // One missing, unreadable or differing copy ends the adoption with the members untouched, as
    // they are assigned only at the end.
    if (!stamp || !bytes || (first && *first != *bytes)) return;
    if (!first) first = std::move(*bytes);
    stamps.push_back(stamp);
  }
  auto decoded = json::decode<WidgetSnapshotV1>(*first);
  if (!decoded || decoded->schemaVersion != WidgetSnapshotV1::kSchemaVersion) return;
  written_ = std::move(*decoded);
  writtenStamps_ = std::move(stamps);
}

bool StoreSnapshot::matchesWritten(const WidgetSnapshotV1& snapshot) const {
  if (!written_) return false;
  const std::vector<Path> copies = destinations();
  if (copies.size() != writtenStamps_.size()) return false;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // A changed stamp means something else touched the file, so equal content in memory is not
    // enough to skip the write.
    if (fileStamp(copies[i]) != writtenStamps_[i]) return false;
  }
  const WidgetSnapshotV1& written = *written_;
  if (snapshot.providers.size() != written.providers.size()) return false;
  // A failure that goes on with the same code keeps the time of the copy written when it began.
  WidgetSnapshotV1 aligned = snapshot;
  for (std::size_t s = 0; s < aligned.providers.size(); ++s) {
    auto& rows = aligned.providers[s].rows;
    const auto& writtenRows = written.providers[s].rows;
    if (rows.size() != writtenRows.size()) return false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& before = writtenRows[r];
      // With the same row and code, a written time of 100 and a new one of 160, the row is
      // compared as 100 and a repeated failure alone causes no write. A new time earlier than the
      // written one is left as it is.
      if (rows[r].lastFailureAt && before.lastFailureAt && rows[r].failureCode == before.failureCode &&
          rows[r].id == before.id && *before.lastFailureAt <= *rows[r].lastFailureAt) {
        rows[r].lastFailureAt = before.lastFailureAt;
      }
    }
  }
  return aligned.hasSameWidgetContent(written);
}

void StoreSnapshot::rebuildSnapshot(Date now) {
  const AppPrivateState& state = store_.state();
  last_ = SnapshotBuilder::buildSnapshot(
      state.accounts, state.activeAccountKeysByProvider(), state.observations, store_.status().authStates(),
      store_.status().failureMeta(), state.refreshInterval(), state.providerColorStyle(), state.providerOrder(),
      state.enabledProviders(), state.antigravityDisplayGroups(), state.usageValueBasis(), state.appAppearance(),
      store_.resolvedLanguage(), now);
}

Result<WidgetSnapshotV1, UsageStoreError> StoreSnapshot::publishSnapshot(Date at) {
  rebuildSnapshot(at);
  if (matchesWritten(last_)) return last_;
  // Forgotten before the first write, so a failure partway leaves nothing to match and the next
  // publish writes again.
  written_.reset();
  writtenStamps_.clear();
  auto bytes = encoder_.encode(last_);
  if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
  if (auto folder = ContainerLocator::checkAppSupportDirectory(store_.appSupportDirectory()); !folder) {
    return UsageStoreError::fileSystem(folder.error());
  }
  const Path own = ContainerLocator::snapshotFileURL(store_.appSupportDirectory());
  // A failure of this copy fails the publish; the copies below only keep the result from being
  // remembered.
  if (auto written = AtomicFileIO::writeAtomically(*bytes, own, kSnapshotFileMode, kSnapshotFolderMode); !written) {
    return UsageStoreError::fileSystem(written.error());
  }
  bool everyCopyWritten = true;
  if (const auto& group = store_.appGroupDirectory()) {
    auto written = AtomicFileIO::writeAtomically(*bytes, ContainerLocator::snapshotFileURL(*group), kSnapshotFileMode,
                                                 kSnapshotFolderMode);
    if (written) {
      lastAppGroupWriteError_.reset();
    } else {
      lastAppGroupWriteError_ = std::string(appGroupWriteDeniedCode);
      everyCopyWritten = false;
    }
  }
  if (const auto& widget = store_.widgetContainerSnapshotURL()) {
    // The write stands left of && so that it still runs when the group copy has failed.
    everyCopyWritten =
        AtomicFileIO::writeAtomically(*bytes, *widget, kSnapshotFileMode, kSnapshotFolderMode).ok() && everyCopyWritten;
  }
  if (everyCopyWritten) {
    written_ = last_;
    for (const Path& destination : destinations()) writtenStamps_.push_back(fileStamp(destination));
  }
  return last_;
}

}  // namespace brelt
