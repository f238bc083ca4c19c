#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/FileManager.h"
#include "base/Result.h"
#include "core/store/FileStamp.h"
#include "core/store/SnapshotEncoder.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

class UsageStore;

/// The widget snapshot the store builds from what it holds, and its copies on disk:
/// "snapshot-v1.json" in the application-support folder, the App Group container and the widget
/// container. Part of the `UsageStore`, whose `publishSnapshot` writes it.
class StoreSnapshot {
 public:
  /// `lastAppGroupWriteError` after a failed write into the App Group container.
  static constexpr std::string_view appGroupWriteDeniedCode = "app_group_write_denied";

  explicit StoreSnapshot(const UsageStore& store) : store_(store) {}
  StoreSnapshot(const StoreSnapshot&) = delete;
  StoreSnapshot& operator=(const StoreSnapshot&) = delete;

  /// The snapshot last built.
  [[nodiscard]] const WidgetSnapshotV1& lastSnapshot() const { return last_; }
  [[nodiscard]] const std::optional<std::string>& lastAppGroupWriteError() const { return lastAppGroupWriteError_; }

 private:
  friend class UsageStore;
  /// Rebuilds `lastSnapshot` in memory; writes nothing.
  void rebuildSnapshot(Date now);
  /// Rebuilds the snapshot at `at` and writes the same bytes to every copy. Only the first write's
  /// failure is reported; a failed App Group write sets `lastAppGroupWriteError`. Nothing is
  /// written while the copies on disk show the same: the same widget content, where a row failing
  /// again with the same code keeps the failure time already written (the snapshot in memory has
  /// the new one).
  Result<WidgetSnapshotV1, UsageStoreError> publishSnapshot(Date at);
  /// Takes the copies on disk as written when all of them hold the same bytes of a readable snapshot.
  void adoptOnDisk();
  /// Whether `snapshot` would show what the copies written last show (see `publishSnapshot`).
  [[nodiscard]] bool matchesWritten(const WidgetSnapshotV1& snapshot) const;
  /// Where the snapshot is written: the own copy first.
  [[nodiscard]] std::vector<Path> destinations() const;

  const UsageStore& store_;
  WidgetSnapshotV1 last_;
  std::optional<std::string> lastAppGroupWriteError_;
  /// The snapshot that every copy holds, with the copies as written; absent when unknown or when
  /// a copy failed.
  std::optional<WidgetSnapshotV1> written_;
  std::vector<std::optional<FileStamp>> writtenStamps_;
  /// Keeps the text of the rows last written, so that a publish encodes the rows that changed.
  SnapshotEncoder encoder_;
};

}  // namespace brelt
