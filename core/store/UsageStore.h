#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "base/Result.h"
#include "core/store/AppPrivateState.h"
#include "core/store/StateFile.h"
#include "core/store/StoreAccounts.h"
#include "core/store/StoreHistory.h"
#include "core/store/StoreSettings.h"
#include "core/store/StoreSnapshot.h"
#include "core/store/StoreStatus.h"
#include "core/store/SyncState.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The one owner of everything Brelt keeps: the private state ("state-v1.json" in the
/// application-support folder), the providers' sign-in states and last failures (memory only), and
/// the widget snapshot last built from them, written as "snapshot-v1.json" to every place the
/// widget reads. It keeps the state, the write rules and the change notices itself, and hands out
/// its parts, each a concept of what it keeps: the state file (`stateFile`), the widget snapshot
/// (`snapshot`), the usage history (`history`), the accounts (`accounts`), the settings
/// (`settings`) and the running status (`status`). The parts change the state only through the
/// store and end every change with one of its write rules.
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
  /// How the state write that a batch asks for is carried out.
  enum class SaveTiming {
    /// At the end of the outermost batch.
    atOnce,
    /// Put off while saves are paced (`StateFile::paceSaves`): the first such change is written
    /// `StateFile::kSavePacingSeconds` later, with every change made meanwhile, so that a stream of
    /// changes writes the state once per period instead of once per change. Only for changes that
    /// are made again after a kill, such as the readings whose inbox files stay until a written
    /// state holds them (`StateFile::removeOnceSaved`). The change notice and the snapshot follow
    /// at once all the same.
    paced,
  };
  using BatchBody = std::function<Result<Ok, UsageStoreError>()>;
  using ChangeHandler = std::function<void()>;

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
  /// Moves on whenever the state may have changed (every operation that could change it moves it,
  /// also when it changed nothing): an unchanged revision means an unchanged state, so a copy taken
  /// at a revision is known to be current without comparing it.
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  /// Moves on whenever the completed cycles may have changed, and only then: an unchanged value
  /// means the same cycles, so what was built from them is current without comparing them.
  [[nodiscard]] std::uint64_t completedCyclesRevision() const { return completedCyclesRevision_; }
  [[nodiscard]] const Path& appSupportDirectory() const { return appSupportDirectory_; }
  [[nodiscard]] const std::optional<Path>& appGroupDirectory() const { return appGroupDirectory_; }
  [[nodiscard]] const std::optional<Path>& widgetContainerSnapshotURL() const { return widgetContainerSnapshotURL_; }

  // ---- the parts ----
  /// The state file: its writes, their failures, paced saves and the files held until saved.
  [[nodiscard]] StateFile& stateFile() { return stateFile_; }
  [[nodiscard]] const StateFile& stateFile() const { return stateFile_; }
  /// The widget snapshot last built, and its copies on disk.
  [[nodiscard]] const StoreSnapshot& snapshot() const { return snapshot_; }
  /// Observations, completed cycles and daily records.
  [[nodiscard]] StoreHistory& history() { return history_; }
  /// The providers' account profiles.
  [[nodiscard]] StoreAccounts& accounts() { return accounts_; }
  [[nodiscard]] const StoreAccounts& accounts() const { return accounts_; }
  /// The settings and their setters.
  [[nodiscard]] StoreSettings& settings() { return settings_; }
  /// Sign-in states, failures, tool paths, the diagnostic log, notified cycles, waiting events.
  [[nodiscard]] StoreStatus& status() { return status_; }
  [[nodiscard]] const StoreStatus& status() const { return status_; }

  /// Called on the store's thread once a change that asked to be written or published has been
  /// carried out: right after such an operation outside a batch (once, also for an operation that
  /// both writes and publishes), and only at the end of the outermost batch inside one, after its
  /// state write and its snapshot; whether the writes succeeded or not (the change is in memory
  /// either way). It says nothing of what changed, and may be called when nothing did; it must not
  /// change the store itself. Replaces an earlier handler; none stops the calls.
  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }

  // ---- persistence and publishing ----
  /// Writes the state file now, whatever the batches (`StateFile::save`), and announces the change.
  Result<Ok, UsageStoreError> persistPrivateState();
  /// Persist, then publish at `now`; inside a batch both are marked for its end.
  Result<Ok, UsageStoreError> commit(Date now);
  /// Publish at `now`, or mark it for the end of the batch.
  Result<Ok, UsageStoreError> publishSnapshotUnlessBatching(Date now);
  /// Rebuilds the snapshot at `at` and writes the same bytes to the application-support folder,
  /// the App Group container and the widget container (`StoreSnapshot::publish`), and announces
  /// the change.
  Result<WidgetSnapshotV1, UsageStoreError> publishSnapshot(Date at);
  /// Persist, then publish at `now`, outside the batch rules; the first failure stops it.
  Result<Ok, UsageStoreError> save(Date now);
  /// Runs `body`, collecting the write requests of the operations it calls, and carries them out
  /// once at the end of the outermost batch, publishing with the time of the last publish request
  /// (or `now`). With `writesSnapshot` false (here or in any nested batch) the snapshot is only
  /// rebuilt in memory. The outermost batch's `timing` says when the state is written. The
  /// deferred writes happen even when the body fails; the body's error then takes precedence over
  /// theirs.
  Result<Ok, UsageStoreError> performBatch(Date now, bool writesSnapshot, const BatchBody& body,
                                           SaveTiming timing = SaveTiming::atOnce);
  /// What taking in a merged record did.
  struct SyncedStateTaken {
    /// The state's shared part changed.
    bool changed = false;
    /// The shared record the store now holds (`SyncState(state())`), made over the lists that the
    /// merged record replaced, so that the caller keeps it without a copy of every history.
    SyncState held;
  };
  /// Takes over a state merged by cloud sync. Writes the state (and publishes when it changed)
  /// unless nothing changed and no sync time was given; the write is paced (`SaveTiming::paced`),
  /// the publish is not. Outside a batch, a write of the sync time alone announces no change.
  Result<SyncedStateTaken, UsageStoreError> applySyncedState(SyncState syncState, std::optional<Date> syncedAt,
                                                             Date now);
  /// Notes the time of a pass that brought nothing to take in, written as `applySyncedState` writes
  /// a sync time alone.
  Result<Ok, UsageStoreError> noteCloudSyncAt(Date syncedAt, Date now);
  /// "brelt-" and 12 characters of a new UUID, lower-cased; made on first use and written with the
  /// next write (see `StateFile::persistDeferredChanges`).
  std::string cloudSyncDeviceID();

 private:
  // ---- what the store's parts use: the state to change, the write rules and the clock ----
  friend class StateFile;
  friend class StoreSnapshot;
  friend class StoreHistory;
  friend class StoreAccounts;
  friend class StoreSettings;
  friend class StoreStatus;
  /// The state to change, the completed cycles with the rest.
  [[nodiscard]] AppPrivateState& editableState() {
    ++completedCyclesRevision_;
    return editableStateBesidesCycles();
  }
  /// The state to change by an operation that leaves the completed cycles as they are.
  [[nodiscard]] AppPrivateState& editableStateBesidesCycles() {
    ++revision_;
    return state_;
  }
  [[nodiscard]] bool batching() const { return batchDepth_ > 0; }
  [[nodiscard]] const Clock& clock() const { return clock_; }
  /// The batch-aware persist: now outside a batch, else marked for its end.
  Result<Ok, UsageStoreError> persistUnlessBatching();
  /// The one place that chooses between writing the state now and the paced write: a change that
  /// may wait (`SaveTiming::paced`) waits for it while saves are paced (`StateFile::planPacedSave`);
  /// any other change is written now. Announces nothing.
  Result<Ok, UsageStoreError> saveState(SaveTiming timing);
  /// Writes a changed sync time alone (paced, announcing nothing outside a batch).
  Result<Ok, UsageStoreError> saveSyncTime(Date now);
  std::optional<UsageStoreError> finishOutermostBatch(Date batchNow);
  /// Calls the change handler now, or marks the call for the end of the enclosing operation or
  /// outermost batch.
  void announceChange();
  /// Holds the change handler's calls for its life; the last one to go makes the call that is due.
  class AnnouncementScope {
   public:
    explicit AnnouncementScope(UsageStore& store) : store_(store) { ++store_.announcementHolds_; }
    AnnouncementScope(const AnnouncementScope&) = delete;
    AnnouncementScope& operator=(const AnnouncementScope&) = delete;
    ~AnnouncementScope() {
      if (--store_.announcementHolds_ == 0 && store_.announcementDue_) store_.announceChange();
    }

   private:
    UsageStore& store_;
  };
  /// The state's language, "system" resolved from the person's preferred languages.
  [[nodiscard]] ResolvedAppLanguage resolvedLanguage() const;

  Path appSupportDirectory_;
  std::optional<Path> appGroupDirectory_;
  std::optional<Path> widgetContainerSnapshotURL_;
  const FileManager& fileManager_;
  const Clock& clock_;
  int batchDepth_ = 0;
  SaveTiming batchTiming_ = SaveTiming::atOnce;
  bool batchDeferPublish_ = false;
  bool batchNeedsPersistPrivateState_ = false;
  bool batchNeedsPublishSnapshot_ = false;
  std::optional<Date> batchPublishDate_;
  AppPrivateState state_;
  std::uint64_t revision_ = 0;
  std::uint64_t completedCyclesRevision_ = 0;
  ChangeHandler changeHandler_;
  int announcementHolds_ = 0;
  bool announcementDue_ = false;

  StateFile stateFile_{*this};
  StoreSnapshot snapshot_{*this};
  StoreHistory history_{*this};
  StoreAccounts accounts_{*this};
  StoreSettings settings_{*this};
  StoreStatus status_{*this};
};

}  // namespace brelt
