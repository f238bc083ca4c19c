#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/Executor.h"
#include "base/FileManager.h"
#include "base/InboxLimits.h"
#include "base/Result.h"
#include "core/store/FileStamp.h"
#include "core/store/StateEncoder.h"
#include "core/store/UsageStoreError.h"

namespace brelt {

class UsageStore;

/// The store's state file, "state-v1.json" in the application-support folder: read at start-up,
/// written when its bytes change (a recovery copy first when one is due), a failed write told once,
/// paced writes, and the files held until a written state holds what they brought. Part of the
/// `UsageStore`, which it writes; it runs on the store's thread.
class StateFile {
 public:
  /// Largest state file read at start-up, and so the largest written.
  static constexpr std::int64_t kMaxBytes = 4'194'304;
  static constexpr std::string_view recoveryCopyPrefix = "state-recovery-";
  static constexpr std::size_t kRecoveryCopiesKept = 3;
  static constexpr std::string_view unsupportedStateSchemaCodePrefix = "unsupported_state_schema_";
  static constexpr std::string_view corruptedStateResetCode = "corrupted_state_reset";
  /// The state grew past kMaxBytes and its oldest waiting status-line events were dropped.
  static constexpr std::string_view stateTrimmedCode = "state_trimmed_pending_events";
  /// The state file could not be written; logged once per distinct failure, not once per write.
  static constexpr std::string_view stateWriteFailedCode = "state_write_failed";
  /// The period of paced saves.
  static constexpr double kSavePacingSeconds = 30;
  /// A failed write is tried again after this long, then after twice as long each time it fails
  /// again, up to kMaxSaveRetrySeconds.
  static constexpr double kFirstSaveRetrySeconds = 2;
  static constexpr double kMaxSaveRetrySeconds = 30;
  /// Once this many files wait for a written state (`removeOnceSaved`), the state is written
  /// without waiting for the paced write, well before the inbox comes near its bound.
  static constexpr std::size_t kFilesHeldBeforeSaving = InboxLimits::kFileBound / 4;
  /// While saves are paced, the most files deleted in one turn of the executor after a write: the
  /// thousands a backlog brought go over several turns, with the store's other work in between.
  static constexpr std::size_t kFilesRemovedPerTurn = 500;

  /// Told a save failure, or nothing once a write succeeds after one.
  using SaveFailureHandler = std::function<void(const std::optional<UsageStoreError>&)>;

  explicit StateFile(UsageStore& store) : store_(store) {}
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  /// "state-v1.json" in the application-support folder.
  [[nodiscard]] Path url() const;

  /// Why the last write of the state file failed; absent once a write succeeds. A failure is told
  /// once, when it first happens or changes: a diagnostic entry, a line on standard error and the
  /// save-failure handler. Nothing is written while the application-support folder fails
  /// ContainerLocator::checkAppSupportDirectory (a symbolic link in its place, for example).
  [[nodiscard]] const std::optional<UsageStoreError>& saveFailure() const { return saveFailure_; }
  /// The words for a save failure where the person looks: what failed and the path.
  [[nodiscard]] static std::string saveFailureMessage(const UsageStoreError& failure, ResolvedAppLanguage language);
  /// Called on the store's thread with each new save failure, and with nothing when a write
  /// succeeds after a failure (replaces an earlier handler); called at once when a failure stands,
  /// such as one met at start-up.
  void setSaveFailureHandler(SaveFailureHandler handler);

  /// Whether a change whose write was asked for has not reached the state file yet (a failed
  /// write, or a batch that has not ended). The inbox drain deletes the files it applied only once
  /// this is false, so that a failed write loses no envelope.
  [[nodiscard]] bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
  /// Writes the state when it holds changes kept from the file so far (counted repeats, a new
  /// device identifier, a paced write that is not due yet), and deletes at once every file that a
  /// flushed state holds; for the end of a run.
  Result<Ok, UsageStoreError> persistDeferredChanges();

  /// From now on a batch that asks for it (`UsageStore::SaveTiming::paced`) writes the state at
  /// most once per `seconds`, from work posted to `executor`, which must run on the store's thread.
  /// Until this is called such batches write at once. From then on too, a failed write of any kind
  /// is tried again from `executor` (after kFirstSaveRetrySeconds, backing off to
  /// kMaxSaveRetrySeconds) until one succeeds.
  void paceSaves(Executor& executor, double seconds = kSavePacingSeconds);
  /// When the paced write that is waiting is due; absent when none waits.
  [[nodiscard]] std::optional<Date> pacedSaveDue() const { return pacedSaveDue_; }
  /// Deletes `files` once a written state file holds everything the store holds now and is on the
  /// disk itself (flushed): at once when nothing is unsaved, else right after the next successful
  /// write of the state (which is planned as a paced write while saves are paced, and carried out
  /// at once otherwise); a flush that fails keeps them for the next write. While saves are
  /// paced and kFilesHeldBeforeSaving files wait, the write is planned for now instead (unless
  /// writes are failing, which are retried on their own), and the files a flushed state holds go
  /// kFilesRemovedPerTurn at a time, the rest from work posted to the executor. For the inbox
  /// files of the envelopes the state took in; failures to delete are ignored.
  void removeOnceSaved(std::vector<Path> files);
  /// Deletes every recovery copy but the three newest; failures are ignored.
  void pruneRecoveryCopies();

 private:
  // ---- for the store and its parts ----
  friend class UsageStore;
  friend class StoreStatus;
  /// What start-up found in the file.
  struct Loaded {
    /// Normalising the state read changed it: the file no longer holds the state.
    bool changed = false;
    /// The file exists but cannot be read.
    bool unreadable = false;
  };
  /// Reads the file into the store's state at start-up. A missing file gives the default state; an
  /// unsupported or corrupt one gives the default state with one diagnostic entry and is copied
  /// aside before the first write replaces it, as is one that normalisation changed.
  Loaded load(Date now);
  /// Writes the state file now and remembers the outcome, telling a new failure; when a recovery
  /// copy is due, the file on disk is copied aside first (a failed copy stops the write and is
  /// retried next time). A state that encodes to the bytes last read or written is not written
  /// again. Announces nothing: that is the store's `persistPrivateState`.
  Result<Ok, UsageStoreError> save();
  /// A change whose write was asked for waits for the end of a batch.
  void noteUnsavedChange() { hasUnsavedChanges_ = true; }
  /// A change kept from the file until the next write (a counted repeat, a new device identifier).
  void noteDeferredChange() { hasDeferredChanges_ = true; }
  /// Whether `paceSaves` was called.
  [[nodiscard]] bool pacesSaves() const { return pacing_.has_value(); }
  /// Plans the paced write when none waits; once kFilesHeldBeforeSaving files wait for a written
  /// state (`removeOnceSaved`), plans it for now instead, unless writes are failing (they are
  /// retried on their own).
  void planPacedSave();
  /// Plans a write at `due`, in place of a planned one that is later or already past.
  void planSaveAt(Date due);

  /// The write itself, without telling its failure. Once the file holds the state, the files
  /// waiting for that (`removeOnceSaved`) are deleted and no paced write waits any more.
  Result<Ok, UsageStoreError> write();
  /// Marks the state as written: deletes the files that waited for it.
  void noteStateWritten();
  /// Deletes the files that waited for a written state (`removeOnceSaved`) once it is flushed.
  void removeFilesHeldForSave();
  /// Deletes up to `count` of the files a flushed state holds; while saves are paced, posts the
  /// deletion of the rest.
  void removeSavedFiles(std::size_t count);
  /// Whether what the state file holds is on the disk itself, not only in the system's cache: a
  /// file removed because the state holds its reading must not outlive that state in a power cut.
  [[nodiscard]] bool flushed() const;
  /// Remembers the outcome of a state write and tells a new failure.
  void noteSaveOutcome(const Result<Ok, UsageStoreError>& outcome);
  /// Copies the state file on disk aside when a recovery copy is due. No file or a link: nothing.
  Result<Ok, UsageStoreError> makeRecoveryCopy();

  UsageStore& store_;
  bool needsRecoveryCopy_ = false;
  bool hasUnsavedChanges_ = false;
  std::optional<UsageStoreError> saveFailure_;
  SaveFailureHandler saveFailureHandler_;
  /// Encodes the state, keeping the texts of the history entries that did not change.
  StateEncoder encoder_;
  /// The bytes of the state as last read or written, and the file they went to.
  std::optional<std::string> writtenStateBytes_;
  std::optional<FileStamp> writtenStateStamp_;
  /// Counted diagnostic repeats or a new device identifier not yet in the state file.
  bool hasDeferredChanges_ = false;

  /// Where paced writes run, and for how long a change waits; absent until `paceSaves`.
  struct SavePacing {
    Executor* executor = nullptr;
    double seconds = kSavePacingSeconds;
    /// Lets go of the posted writes when the store goes.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
  };
  std::optional<SavePacing> pacing_;
  std::optional<Date> pacedSaveDue_;
  /// How long the next retry of a failed write waits; 0 while writes succeed.
  double saveRetrySeconds_ = 0;
  /// The files to delete once a written state holds what the store holds, as their path texts: a
  /// `Path` also keeps each of its components, several hundred bytes a file, and thousands may wait.
  std::set<std::string> filesRemovedOnceSaved_;
  /// The files that a flushed state holds, still to be deleted, and whether their deletion is posted.
  std::vector<std::string> savedFiles_;
  bool savedFilesRemovalPosted_ = false;
};

}  // namespace brelt
