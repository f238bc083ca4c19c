#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "base/Executor.h"
#include "base/FileManager.h"
#include "base/Result.h"
#include "base/Sha256.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/ProviderFailureInfo.h"
#include "core/engine/UsageMerger.h"
#include "core/store/AppPrivateState.h"
#include "core/store/StateFile.h"
#include "core/store/SyncSettingKey.h"
#include "core/store/SyncState.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/PendingUnlinkedEvent.h"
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
  /// `lastAppGroupWriteError` after a failed write into the App Group container.
  static constexpr std::string_view appGroupWriteDeniedCode = "app_group_write_denied";
  static constexpr std::string_view rejectedObservationCodePrefix = "rejected_observation_";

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
  [[nodiscard]] const std::map<AIProvider, ProviderAuthState>& authStates() const { return authStates_; }
  [[nodiscard]] const std::map<AIProvider, ProviderFailureInfo>& failureMeta() const { return failureMeta_; }
  [[nodiscard]] const WidgetSnapshotV1& lastSnapshot() const { return lastSnapshot_; }
  [[nodiscard]] const std::optional<std::string>& lastAppGroupWriteError() const { return lastAppGroupWriteError_; }
  [[nodiscard]] const Path& appSupportDirectory() const { return appSupportDirectory_; }
  [[nodiscard]] const std::optional<Path>& appGroupDirectory() const { return appGroupDirectory_; }
  [[nodiscard]] const std::optional<Path>& widgetContainerSnapshotURL() const { return widgetContainerSnapshotURL_; }
  /// The state file: its writes, their failures, paced saves and the files held until saved.
  [[nodiscard]] StateFile& stateFile() { return stateFile_; }
  [[nodiscard]] const StateFile& stateFile() const { return stateFile_; }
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
  /// Rebuilds `lastSnapshot` in memory; writes nothing.
  void rebuildSnapshot(Date now);
  /// Rebuilds the snapshot at `at` and writes the same bytes to the application-support folder,
  /// the App Group container and the widget container. Only the first write's failure is
  /// reported; a failed App Group write sets `lastAppGroupWriteError`. Nothing is written while
  /// the copies on disk show the same: the same widget content, where a row failing again with the
  /// same code keeps the failure time already written (the snapshot in memory has the new one).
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
  /// Takes over a state merged by cloud sync: whether its synced part changed. Writes the state
  /// (and publishes when it changed) unless nothing changed and no sync time was given.
  Result<bool, UsageStoreError> applySyncedState(const SyncState& syncState, std::optional<Date> syncedAt, Date now);
  /// "brelt-" and 12 characters of a new UUID, lower-cased; made on first use and written with the
  /// next write (see `StateFile::persistDeferredChanges`).
  std::string cloudSyncDeviceID();

  /// Appends one entry (new UUID, no account or content), keeping the newest 200; writes nothing.
  /// When the provider's newest entry (for no provider: the newest entry without one) has the same
  /// code, that entry counts the repeat instead; whether an entry was appended.
  bool appendDiagnostic(std::optional<AIProvider> provider, std::string code, Date at);
  /// `appendDiagnostic`, then the batch-aware persist when an entry was appended. A counted repeat
  /// alone writes nothing (it reaches the file with the next write, or with
  /// `StateFile::persistDeferredChanges`)
  /// and is announced as a change.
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

  // ---- accounts ----
  /// The provider's active profile: the one its active key names, else its first profile, else an
  /// unsaved "<provider>-local-1" stand-in. Never absent.
  [[nodiscard]] AccountProfile activeAccount(AIProvider provider) const;
  /// The provider's profiles in stored order.
  [[nodiscard]] std::vector<AccountProfile> accounts(AIProvider provider) const;
  /// Appends a profile ("<provider>-" and 8 characters of a new UUID), makes it active and commits.
  /// A blank alias becomes "계정 N" / "Account N", N being the provider's profile count + 1.
  Result<AccountProfile, UsageStoreError> addAccount(AIProvider provider, const std::string& alias, Date now);
  /// Activates one of the provider's profiles; commits when that changed anything.
  Result<Ok, UsageStoreError> setActiveAccount(AIProvider provider, const std::string& accountKey, Date now);
  /// Sets a trimmed, non-blank alias and marks it as the person's own; commits when that changed
  /// anything.
  Result<Ok, UsageStoreError> renameAccount(const std::string& accountKey, const std::string& alias, Date now);
  /// Deletes a profile with its observations, cycles and daily records and commits; the last
  /// profile of a provider is silently kept. Activates the provider's first remaining profile when
  /// the deleted one was active.
  Result<Ok, UsageStoreError> deleteAccount(const std::string& accountKey, Date now);
  /// Fills in the given non-empty values that differ from the stored ones; never clears one.
  /// Commits when a field changed.
  Result<Ok, UsageStoreError> updateAccountIdentity(const std::string& accountKey,
                                                    const std::optional<std::string>& externalFingerprint,
                                                    const std::optional<std::string>& planLabel,
                                                    const std::optional<std::string>& syncFingerprint, Date now);
  /// Sets an OpenAI profile's shared ChatGPT/Codex switch and bucket, re-scopes its observations of
  /// that bucket (or "codex") and of "shared-default" to `shared` or `code`, and commits.
  Result<Ok, UsageStoreError> setSharedChatCodex(const std::string& accountKey, bool confirmed,
                                                 const std::optional<std::string>& bucketId, Date now);
  /// The first of the provider's profiles whose fingerprint equals `fingerprint`, else
  /// `legacyFingerprint`, else whose sync fingerprint equals `syncFingerprint` (empty values skipped).
  [[nodiscard]] std::optional<AccountProfile> account(AIProvider provider, const std::optional<std::string>& fingerprint,
                                                      const std::optional<std::string>& legacyFingerprint,
                                                      const std::optional<std::string>& syncFingerprint) const;
  /// Moves the profile holding `legacyFingerprint` to the keyed `fingerprint` (with the plan label);
  /// returns it as stored afterwards, or absent when the fingerprints are empty or equal or no
  /// profile holds the legacy one.
  Result<std::optional<AccountProfile>, UsageStoreError> migrateLegacyFingerprint(
      AIProvider provider, const std::string& fingerprint, const std::string& legacyFingerprint,
      const std::optional<std::string>& planLabel, Date now);

  // ---- settings ----
  // Each setter stores the value (stamping the synced ones with the clock's time) and writes the
  // state file at once; when the write fails the old value and stamps are put back and the error
  // is returned. None publishes the snapshot: the caller does where the setting shows there.
  Result<Ok, UsageStoreError> setRefreshInterval(UsageRefreshInterval interval);
  Result<Ok, UsageStoreError> setAdaptiveRefreshBackoffEnabled(bool enabled);
  Result<Ok, UsageStoreError> setProviderColorStyle(ProviderColorStyle style);
  /// Not stamped: the language stays on this device.
  Result<Ok, UsageStoreError> setAppLanguage(AppLanguage language);
  /// Not stamped.
  Result<Ok, UsageStoreError> setICloudSyncEnabled(bool enabled);
  Result<Ok, UsageStoreError> setAppAppearance(AppAppearance appearance);
  /// Stores the normalised order (repeats dropped, missing providers appended).
  Result<Ok, UsageStoreError> setProviderOrder(const std::vector<AIProvider>& order);
  /// An empty set changes nothing: the enabled set is never stored empty.
  Result<Ok, UsageStoreError> setEnabledProviders(const std::set<AIProvider>& providers);
  Result<Ok, UsageStoreError> setAntigravityDisplayGroups(MenuBarAntigravityGroups groups);
  Result<Ok, UsageStoreError> setUsageValueBasis(UsageValueBasis basis);
  Result<Ok, UsageStoreError> setUnderuseAlertSettings(const UnderuseAlertSettings& settings);
  Result<Ok, UsageStoreError> setOveruseAlertSettings(const OveruseAlertSettings& settings);
  /// The three values are stored as given.
  Result<Ok, UsageStoreError> setNotificationSchedule(bool restrictToAllowedHours, std::int64_t startMinutesFromMidnight,
                                                      std::int64_t endMinutesFromMidnight);
  /// Records when a synced setting changed; writes nothing.
  void markSettingUpdated(SyncSettingKey key, Date at);
  /// Takes over an earlier version's "claudeGPT" or "geminiAndClaudeGPT" once, while no value is
  /// stored; whether it was taken.
  Result<bool, UsageStoreError> adoptLegacyAntigravityDisplayGroups(const std::optional<std::string>& savedValue);
  /// Takes over an earlier version's "used" once, while no value is stored; whether it was taken.
  Result<bool, UsageStoreError> adoptLegacyUsageValueBasis(const std::optional<std::string>& savedValue);

  // ---- transient state ----
  /// Appends the keys not yet listed (keeping the newest 200); persists (batch-aware) when one was.
  Result<Ok, UsageStoreError> markUnderuseCyclesNotified(const std::vector<std::string>& keys);
  Result<Ok, UsageStoreError> markOveruseCyclesNotified(const std::vector<std::string>& keys);
  /// Keeps the newest 20 events and logs "pending_unlinked_event"; persists (batch-aware).
  Result<Ok, UsageStoreError> addPendingUnlinkedEvent(PendingUnlinkedEvent event, Date now);
  /// Removes the events with this id; persists (batch-aware) when one went.
  Result<Ok, UsageStoreError> removePendingUnlinkedEvent(const std::string& id);
  /// Memory only; publishes (unless batching) when the state changed.
  Result<Ok, UsageStoreError> setAuthState(const ProviderAuthState& authState, AIProvider provider, Date now);
  /// Memory only, plus a diagnostic entry (and a batch-aware persist) when a code is given;
  /// publishes (unless batching) when the failure changed.
  Result<Ok, UsageStoreError> setFailure(const std::optional<ProviderFailureInfo>& failure, AIProvider provider,
                                         const std::optional<std::string>& diagnosticCode, Date now);
  /// The trimmed path of the provider's tool, absent when blank (back to searching); written at
  /// once, the new value kept when that fails.
  Result<Ok, UsageStoreError> setExecutablePath(const std::optional<std::string>& path, AIProvider provider);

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
  // ---- what the store's parts use: the state to change, the write rules and the clock ----
  friend class StateFile;
  [[nodiscard]] AppPrivateState& editableState() { return state_; }
  [[nodiscard]] bool batching() const { return batchDepth_ > 0; }
  [[nodiscard]] const Clock& clock() const { return clock_; }
  /// The batch-aware persist: now outside a batch, else marked for its end.
  Result<Ok, UsageStoreError> persistUnlessBatching();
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
  /// The setter rule: store, stamp, write; on failure put the field and the stamps back.
  template <class Field, class Value>
  Result<Ok, UsageStoreError> setSetting(Field AppPrivateState::*field, Value value, std::optional<SyncSettingKey> stamp);
  Result<Ok, UsageStoreError> markNotified(std::optional<std::vector<std::string>>& list,
                                           const std::vector<std::string>& keys);
  bool upsertCompletedCycle(CompletedUsageCycle cycle);
  void updateDailyRecord(const UsageObservation& observation, const Calendar& calendar);

  /// Whether `snapshot` would show what the copies written last show (see `publishSnapshot`).
  [[nodiscard]] bool matchesWrittenSnapshot(const WidgetSnapshotV1& snapshot) const;
  /// Takes the copies on disk as written when all of them hold the same bytes of a readable snapshot.
  void adoptSnapshotOnDisk();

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
  std::map<AIProvider, ProviderAuthState> authStates_;
  std::map<AIProvider, ProviderFailureInfo> failureMeta_;
  WidgetSnapshotV1 lastSnapshot_;
  std::optional<std::string> lastAppGroupWriteError_;
  ChangeHandler changeHandler_;
  int announcementHolds_ = 0;
  bool announcementDue_ = false;
  /// Where the snapshot is written: the own copy first.
  [[nodiscard]] std::vector<Path> snapshotDestinations() const;

  /// The snapshot that every copy holds, with the copies as written; absent when unknown or when
  /// a copy failed.
  std::optional<WidgetSnapshotV1> writtenSnapshot_;
  std::vector<std::optional<FileStamp>> writtenSnapshotStamps_;
  StateFile stateFile_{*this};
};

}  // namespace brelt
