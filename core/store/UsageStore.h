#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "base/Result.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/ProviderFailureInfo.h"
#include "core/engine/UsageMerger.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncState.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/AIProvider.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The one owner of everything Brelt keeps: the private state ("state-v1.json" in the
/// application-support folder), the providers' sign-in states and last failures (memory only), and
/// the widget snapshot last built from them, written as "snapshot-v1.json" to every place the
/// widget reads.
///
/// Every changing operation ends with one write rule: commit (write the state, then publish the
/// snapshot), publish only, or persist only. Inside `performBatch` a rule only marks what is due;
/// the outermost batch carries it out once at its end. A failed write is reported and the change
/// stays in memory, written by the next successful write (the setters of settings alone roll back).
///
/// Not thread-safe: the controller's executor is its only caller, and every file operation runs
/// synchronously on it. Other processes see the files only through atomic replacement.
class UsageStore {
 public:
  /// Largest state file read at start-up.
  static constexpr std::int64_t kMaxStateFileBytes = 4'194'304;
  static constexpr std::string_view recoveryCopyPrefix = "state-recovery-";
  static constexpr std::size_t kRecoveryCopiesKept = 3;
  /// `lastAppGroupWriteError` after a failed write into the App Group container.
  static constexpr std::string_view appGroupWriteDeniedCode = "app_group_write_denied";
  static constexpr std::string_view rejectedObservationCodePrefix = "rejected_observation_";
  static constexpr std::string_view unsupportedStateSchemaCodePrefix = "unsupported_state_schema_";
  static constexpr std::string_view corruptedStateResetCode = "corrupted_state_reset";

  using BatchBody = std::function<Result<Ok, UsageStoreError>()>;

  /// Locates the folders (the defaults for absent ones: the application-support folder after moving
  /// a legacy folder's files into it, the configured App Group container), loads the state file and
  /// builds the first snapshot. Never fails: a missing file gives the default state and writes
  /// nothing; an unsupported or corrupt one gives the default state with one diagnostic entry and
  /// is copied aside before the first write replaces it. `clock` stamps changed settings.
  UsageStore(std::optional<Path> appSupportDirectory, std::optional<Path> appGroupDirectory,
             std::optional<Path> widgetContainerSnapshotURL, const FileManager& fileManager, Date now,
             const Clock& clock = defaultClock());

  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  [[nodiscard]] static const Clock& defaultClock();

  // ---- what the controller and the views read ----
  [[nodiscard]] const AppPrivateState& state() const { return state_; }
  [[nodiscard]] const std::map<AIProvider, ProviderAuthState>& authStates() const { return authStates_; }
  [[nodiscard]] const std::map<AIProvider, ProviderFailureInfo>& failureMeta() const { return failureMeta_; }
  [[nodiscard]] const WidgetSnapshotV1& lastSnapshot() const { return lastSnapshot_; }
  [[nodiscard]] const std::optional<std::string>& lastAppGroupWriteError() const { return lastAppGroupWriteError_; }
  [[nodiscard]] const Path& appSupportDirectory() const { return appSupportDirectory_; }
  [[nodiscard]] const std::optional<Path>& appGroupDirectory() const { return appGroupDirectory_; }
  [[nodiscard]] const std::optional<Path>& widgetContainerSnapshotURL() const { return widgetContainerSnapshotURL_; }
  /// "state-v1.json" in the application-support folder.
  [[nodiscard]] Path stateFileURL() const;

  // ---- persistence and publishing ----
  /// Writes the state file now, whatever the batches; when a recovery copy is due, the file on
  /// disk is copied aside first (a failed copy stops the write and is retried next time).
  Result<Ok, UsageStoreError> persistPrivateState();
  /// Persist, then publish at `now`; inside a batch both are marked for its end.
  Result<Ok, UsageStoreError> commit(Date now);
  /// Publish at `now`, or mark it for the end of the batch.
  Result<Ok, UsageStoreError> publishSnapshotUnlessBatching(Date now);
  /// Rebuilds `lastSnapshot` in memory; writes nothing.
  void rebuildSnapshot(Date now);
  /// Rebuilds the snapshot at `at` and writes the same bytes to the application-support folder,
  /// the App Group container and the widget container. Only the first write's failure is
  /// reported; a failed App Group write sets `lastAppGroupWriteError`.
  Result<WidgetSnapshotV1, UsageStoreError> publishSnapshot(Date at);
  /// Persist, then publish at `now`, outside the batch rules; the first failure stops it.
  Result<Ok, UsageStoreError> save(Date now);
  /// Runs `body`, collecting the write requests of the operations it calls, and carries them out
  /// once at the end of the outermost batch, publishing with the time of the last publish request
  /// (or `now`). With `writesSnapshot` false (here or in any nested batch) the snapshot is only
  /// rebuilt in memory. The deferred writes happen even when the body fails; the body's error then
  /// takes precedence over theirs.
  Result<Ok, UsageStoreError> performBatch(Date now, bool writesSnapshot, const BatchBody& body);
  /// Deletes every recovery copy but the three newest; failures are ignored.
  void pruneRecoveryCopies();
  /// Takes over a state merged by cloud sync: whether its synced part changed. Writes the state
  /// (and publishes when it changed) unless nothing changed and no sync time was given.
  Result<bool, UsageStoreError> applySyncedState(const SyncState& syncState, std::optional<Date> syncedAt, Date now);
  /// "brelt-" and 12 characters of a new UUID, lower-cased; made and written on first use.
  std::string cloudSyncDeviceID();

  /// Appends one entry (new UUID, no account or content), keeping the newest 200; writes nothing.
  void appendDiagnostic(std::optional<AIProvider> provider, std::string code, Date at);
  /// `appendDiagnostic`, then the batch-aware persist.
  Result<Ok, UsageStoreError> recordDiagnostic(std::optional<AIProvider> provider, std::string code, Date at);

  // ---- observations, cycles and daily records ----
  /// Merges each observation with the stored one of its window, in order: one outcome each. A
  /// rejected observation leaves a diagnostic entry; a window that reset between the stored and the
  /// new reading becomes a completed cycle; each stored reading counts into its day's record. Ends
  /// with a commit when anything changed.
  Result<std::vector<UsageMergeOutcome>, UsageStoreError> ingest(std::span<const UsageObservation> observations, Date now);
  /// Closes every stored window whose reset time is not later than `now` into a completed cycle;
  /// returns how many cycles were added or replaced (then the batch-aware persist).
  Result<std::size_t, UsageStoreError> recordCompletedCycles(Date now);
  /// Removes the observations with this identifier; commits when one was removed.
  Result<Ok, UsageStoreError> removeObservation(const std::string& id, Date now);
  /// Removes the cycles of one account, or all of them; persists (batch-aware) when any went.
  Result<Ok, UsageStoreError> clearCompletedCycles(const std::optional<std::string>& accountKey);

  /// The window's length in seconds: its duration when above 0, else a week for "seven_day" or a
  /// key containing "week" (any case), else five hours.
  [[nodiscard]] static double windowDurationSeconds(const UsageObservation& observation);
  /// Whether the window reset between the stored reading `previous` and the new reading `current`
  /// of the same window.
  [[nodiscard]] static bool windowDidReset(const UsageObservation& previous, const UsageObservation& current);
  /// The completed cycle of a stored reading whose window ended, when it makes a valid one.
  [[nodiscard]] static std::optional<CompletedUsageCycle> closedCycle(const UsageObservation& observation,
                                                                     Date recordedAt);

 private:
  /// The batch-aware persist: now outside a batch, else marked for its end.
  Result<Ok, UsageStoreError> persistUnlessBatching();
  /// Copies the state file on disk aside when a recovery copy is due. No file or a link: nothing.
  Result<Ok, UsageStoreError> makeRecoveryCopy();
  std::optional<UsageStoreError> finishOutermostBatch(Date batchNow);
  /// The state's language, "system" resolved from the person's preferred languages.
  [[nodiscard]] ResolvedAppLanguage resolvedLanguage() const;
  bool upsertCompletedCycle(CompletedUsageCycle cycle);
  void updateDailyRecord(const UsageObservation& observation, const Calendar& calendar);

  Path appSupportDirectory_;
  std::optional<Path> appGroupDirectory_;
  std::optional<Path> widgetContainerSnapshotURL_;
  const FileManager& fileManager_;
  const Clock& clock_;
  bool needsRecoveryCopy_ = false;
  int batchDepth_ = 0;
  bool batchDeferPublish_ = false;
  bool batchNeedsPersistPrivateState_ = false;
  bool batchNeedsPublishSnapshot_ = false;
  std::optional<Date> batchPublishDate_;
  AppPrivateState state_;
  std::map<AIProvider, ProviderAuthState> authStates_;
  std::map<AIProvider, ProviderFailureInfo> failureMeta_;
  WidgetSnapshotV1 lastSnapshot_;
  std::optional<std::string> lastAppGroupWriteError_;
};

}  // namespace brelt
