#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFileIO.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "base/Executor.h"
#include "base/Result.h"
#include "core/store/UsageStoreError.h"
#include "platform/FolderWatch.h"

namespace brelt {

/// What one drain handed over: how many envelopes the handler accepted and, when the caller keeps
/// their deletion for later, the files that still hold them.
struct InboxDrainResult {
  std::size_t count = 0;
  std::vector<Path> appliedFiles;
  /// A drain limited to a number of envelopes stopped there: files of its listing wait for the next.
  bool more = false;
};

/// Brelt's side of the inbox folder into which the status-line bridge drops one envelope file per
/// change: it signals, after a quiet period, that something arrived, and reads the envelope files
/// in name order (oldest first) when asked, handing each to the caller's handler and deleting the
/// files that were applied or can never be.
///
/// The folder itself is the queue: between drains only the names of a listing that a limited drain
/// did not reach are remembered, so that the next drain goes on with them. Folder events come from
/// the watcher's thread; the quiet period and the change signal run on the caller's executor and
/// clock. Drains run on the caller's thread and never overlap.
class InboxConsumer {
 public:
  /// Applies one envelope, or reports why it cannot be applied now, by its result or by throwing
  /// (its file then stays and is read again by the next drain, so a handler must tolerate seeing
  /// an envelope twice).
  using Handler = std::function<Result<Ok, UsageStoreError>(const BridgeInboxEnvelope&)>;
  /// Receives the diagnostic code of an envelope file that can never be applied.
  using ErrorHandler = std::function<void(const std::string& code)>;
  using ChangeHandler = std::function<void()>;

  /// The quiet period after the last folder event before `onChange` runs.
  static constexpr double kDebounceSeconds = 0.15;
  /// The longest a stream of events, however close together, holds `onChange` back from its first
  /// event: what arrived meanwhile is taken in while the stream goes on.
  static constexpr double kMaxSignalDelaySeconds = 1.0;
  static constexpr std::string_view unsupportedSchemaCodePrefix = "inbox_unsupported_schema_";
  static constexpr std::string_view corruptedJSONCode = "inbox_corrupted_json";
  /// A folder, FIFO, socket or device under an envelope's name: reported once, never removed.
  static constexpr std::string_view notAFileCode = "inbox_not_a_file";
  /// The most envelope files the controller reads in one drain: thousands that waited while no
  /// Brelt ran are taken in over several turns of its thread, each short, with the folder's events,
  /// the paced save and the windows' work in between.
  static constexpr std::size_t kEnvelopesPerDrain = 500;

  /// Not watching yet; creates nothing on disk.
  explicit InboxConsumer(Path inboxDirectory, FolderWatcher& watcher = FolderWatcher::system());
  /// Stops watching.
  ~InboxConsumer();
  InboxConsumer(const InboxConsumer&) = delete;
  InboxConsumer& operator=(const InboxConsumer&) = delete;

  [[nodiscard]] const Path& inboxDirectory() const { return inboxDirectory_; }

  /// Starts (or restarts) watching, creating the folder (0700) when missing and removing the marker
  /// an earlier version kept in it (InboxLimits::kFormerStateWrittenMarkerName). `onChange` runs on
  /// `executor`, once per quiet period of 0.15 s on `clock` after folder changes: every change
  /// postpones it, but never past 1 s after the first change it answers. The executor and the clock must outlive the
  /// work posted to them. When the folder cannot be watched, nothing is watched and nothing is reported. Call on the
  /// executor.
  void startWatching(Executor& executor, const Clock& clock, ChangeHandler onChange);
  /// Stops watching and drops a change signal that has not run yet. Safe when not watching. Call
  /// on the executor.
  void stopWatching();
  [[nodiscard]] bool isWatching() const;

  /// Reads every envelope file once, in name order: an envelope the handler accepts has its file
  /// deleted and is counted; one it refuses keeps its file; a file of another schema version
  /// ("inbox_unsupported_schema_N") or that cannot be read as an envelope ("inbox_corrupted_json")
  /// goes to `onError` and is deleted. Hidden files, temporary files and names not ending in
  /// ".json" are left alone; an entry of such a name that is not a file at all goes to `onError`
  /// ("inbox_not_a_file") at the first drain that sees it, and is then left alone. A missing folder gives 0; fails only
  /// when the folder cannot be listed.
  Result<std::size_t, AtomicFileIOError> drain(const Handler& handler, const ErrorHandler& onError = nullptr);

  /// The same pass, except that the files of accepted envelopes are not deleted but listed in the
  /// result: the caller deletes them with `removeAppliedFiles` once the state holding those
  /// envelopes has been written, so that a failed write loses none of them.
  Result<InboxDrainResult, AtomicFileIOError> drainKeepingAppliedFiles(const Handler& handler,
                                                                       const ErrorHandler& onError = nullptr);
  /// Deletes the listed files; failures are ignored (such an envelope is read again later).
  static void removeAppliedFiles(const InboxDrainResult& result);

  /// As `drainKeepingAppliedFiles`, and the files of accepted envelopes are held: later passes
  /// leave them alone for as long as they exist, since the caller has their envelopes and deletes
  /// them once a written state holds those. A held file replaced by another of the same name is
  /// read again.
  ///
  /// With a `limit`, the pass stops once it has read that many envelope files and says so
  /// (`more`); the next limited pass goes on with the rest of the same listing, in name order, and
  /// lists the folder again only once that is done. A pass without one lists the folder afresh.
  Result<InboxDrainResult, AtomicFileIOError> drainHoldingAppliedFiles(
      const Handler& handler, const ErrorHandler& onError = nullptr,
      std::size_t limit = std::numeric_limits<std::size_t>::max());

 private:
  struct Debounce;
  enum class Applied { deleted, listed, held };
  Result<InboxDrainResult, AtomicFileIOError> pass(const Handler& handler, const ErrorHandler& onError, Applied applied,
                                                   std::size_t limit = std::numeric_limits<std::size_t>::max());
  /// The folder's envelope names in order, or an error when it cannot be listed.
  Result<std::vector<std::string>, AtomicFileIOError> list() const;

  Path inboxDirectory_;
  FolderWatcher& watcher_;
  std::shared_ptr<Debounce> debounce_;
  /// The entries already reported as not being files.
  std::set<std::string> reportedNonFiles_;
  /// The held files by name, with their inode numbers.
  std::map<std::string, std::uint64_t> held_;
  /// The names of the current listing that no pass has reached yet, the next one last, and what
  /// the passes over that listing found so far; they replace the two above once it is done.
  std::vector<std::string> unreached_;
  std::set<std::string> listingNonFiles_;
  std::map<std::string, std::uint64_t> listingHeld_;
  std::unique_ptr<FolderWatch> watch_;
};

}  // namespace brelt
