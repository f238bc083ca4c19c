#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"
#include "base/Task.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/store/SyncState.h"
#include "core/sync/CloudSyncRole.h"
#include "core/sync/CloudSyncTransport.h"
#include "core/sync/SyncAlertEvent.h"

namespace brelt {

struct AppPrivateState;

/// What one sync pass did. Equality compares every field.
struct CloudSyncOutcome {
  /// The record the device should now hold (the local one when nothing came from the cloud).
  SyncState mergedState;
  /// `mergedState` differs in content from the record the pass was given.
  bool didChangeLocalState = false;
  bool didPushRemote = false;
  /// The pass replaced the local sync key by the cloud's.
  bool adoptedRemoteSyncKey = false;
  /// The id of the sync key in use after the pass.
  std::string syncKeyID;
  /// The other devices' events to show now, in the order the transport returned them.
  std::vector<SyncAlertEvent> deliveredAlerts;
  Date syncedAt{};
  /// The cloud's copy was written by an earlier version of this program on another device, which
  /// cannot read what this version saves until it is updated.
  bool earlierVersionWriter = false;

  friend bool operator==(const CloudSyncOutcome&, const CloudSyncOutcome&) = default;
};

/// Runs sync passes between this device's shared record and the cloud, through any transport: checks
/// that the cloud is usable, installs the change subscriptions once, makes every device use the
/// first sync key stored in the cloud, merges the cloud's envelope with the local record and writes
/// the result back when the cloud copy differs (retrying on conflicts), publishes the alert events
/// queued here and collects the other devices' events, each once.
///
/// All operations run on the owner's executor; a pass gives it up while it waits for the transport,
/// so enqueues may come in between (a pass removes from the queue only the events it read). The
/// owner keeps the coordinator alive while a task of it runs and starts no second pass while one
/// runs. A new coordinator starts with an empty queue and no fetch cursor; the ids of the events it
/// delivered are kept in its key folder (when it has one), so that a restart shows none again.
class CloudSyncCoordinator {
 public:
  static constexpr double maxAlertAgeSeconds = 21'600;
  static constexpr std::size_t maxPendingOutgoingAlerts = 50;
  /// How far before the newest event already fetched the next fetch starts again, for events that
  /// reach the cloud late (a failed pass on their device, a clock behind).
  static constexpr double alertFetchOverlapSeconds = 3'600;
  /// The most delivered ids kept; the file holds only those of the last six hours anyway.
  static constexpr std::size_t maxDeliveredAlertIDs = 2'000;
  static constexpr std::string_view deliveredAlertsFileName = ".sync-delivered-alerts.json";

  /// The file in `keyDirectory` that keeps the delivered ids between runs.
  [[nodiscard]] static std::filesystem::path deliveredAlertsFileURL(const std::filesystem::path& keyDirectory);

  /// `maxConflictRetries` is how many times one pass may try to save; below 1 counts as 1. The key
  /// folder goes unchanged to the sync-key functions (none: the application-support folder).
  CloudSyncCoordinator(CloudSyncRole role, std::string deviceID, std::shared_ptr<CloudSyncTransport> transport,
                       std::optional<std::filesystem::path> keyDirectory, std::int64_t maxConflictRetries);

  [[nodiscard]] CloudSyncRole role() const { return role_; }
  [[nodiscard]] const std::string& deviceID() const { return deviceID_; }
  [[nodiscard]] std::int64_t maxConflictRetries() const { return maxConflictRetries_; }
  [[nodiscard]] CloudSyncTransport& transport() { return *transport_; }

  /// Where a pass gets an account's sync fingerprint under the shared key when the local record
  /// holds one made under another key (none: such an account waits until its identity is read again).
  void setFingerprintSource(std::function<std::optional<std::string>(const AccountProfile&)> source) {
    fingerprintSource_ = std::move(source);
  }

  /// The outcome of the last pass was not taken in (sync was switched off while it ran): the next
  /// pass merges the whole cloud copy again, even one that has not changed.
  void forgetSettledCloudCopy() { settled_.reset(); }
  /// Reads again the identities of the accounts of the given providers that this device can ask
  /// for, so that the fingerprint source names them under the shared key.
  using IdentityReader = std::function<Task<void>(std::set<AIProvider>)>;
  /// A pass that takes over the cloud's key awaits the reader before anything is merged, for the
  /// providers of the profiles whose fingerprints were made under the key it replaced: a profile
  /// left without one would stand beside the other devices' profile of its account.
  void setIdentityReader(IdentityReader reader) { identityReader_ = std::move(reader); }

  /// The transport's answer, unchanged.
  [[nodiscard]] Task<CloudSyncAvailability> checkAvailability();

  /// Queues events for the next pass (collector only): an id already queued, or repeated in the
  /// list, is queued once as first seen; the queue keeps its 50 newest.
  void enqueueOutgoingAlerts(const std::vector<SyncAlertEvent>& events);
  [[nodiscard]] std::int64_t pendingOutgoingAlertCount() const {
    return static_cast<std::int64_t>(pendingOutgoingAlerts_.size());
  }

  /// One pass. `notificationSchedule` holds the allowed hours, outside which no received event is
  /// delivered. A failed pass returns no outcome; what it did before failing stays done.
  [[nodiscard]] Task<Result<CloudSyncOutcome, CloudSyncError>> synchronize(
      SyncState localState, NotificationScheduleSettings notificationSchedule, Date now);
  /// The same on a record the caller keeps too: a pass copies it only when it must change it.
  [[nodiscard]] Task<Result<CloudSyncOutcome, CloudSyncError>> synchronize(
      std::shared_ptr<const SyncState> localState, NotificationScheduleSettings notificationSchedule, Date now);

  /// The key id in use afterwards, and whether the cloud's key was adopted into the key file.
  [[nodiscard]] Task<Result<std::pair<std::string, bool>, CloudSyncError>> reconcileSyncKey(Date now);

  /// The other devices' events of the last six hours not delivered before, within the allowed hours.
  /// Fetches from an hour before the newest event fetched so far (six hours back at first), page by
  /// page until a page is not full; an event is delivered once by its id, however often it comes.
  [[nodiscard]] Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchIncomingAlerts(
      NotificationScheduleSettings notificationSchedule, Date now);

  /// Same content: profiles, cycles, daily records and deleted accounts in order; observations and
  /// both key lists as sets; settings with their stamps; the history clear time.
  [[nodiscard]] static bool isContentEqual(const SyncState& a, const SyncState& b);
  /// The same against the shared record of `b`, found without copying its lists.
  [[nodiscard]] static bool isContentEqual(const SyncState& a, const AppPrivateState& b);
  /// Nothing but profiles (which are not looked at): no stored setting and no deletion.
  [[nodiscard]] static bool isEffectivelyEmpty(const SyncState& state);

 private:
  CloudSyncRole role_;
  std::string deviceID_;
  std::shared_ptr<CloudSyncTransport> transport_;
  std::optional<std::filesystem::path> keyDirectory_;
  std::int64_t maxConflictRetries_;
  std::function<std::optional<std::string>(const AccountProfile&)> fingerprintSource_;
  IdentityReader identityReader_;
  bool subscriptionsConfigured_ = false;
  std::vector<SyncAlertEvent> pendingOutgoingAlerts_;
  /// Delivered (or, outside the allowed hours, passed over) event ids with their creation times;
  /// forgotten once they are too old to be delivered again. Written to the key folder on change.
  std::map<std::string, Date> deliveredAlertIDs_;
  void saveDeliveredAlertIDs() const;
  /// The newest creation time fetched, never later than the pass that fetched it.
  std::optional<Date> lastAlertFetchCursor_;

  /// The steps of a pass. The cloud usable, the subscriptions installed and the shared key in use:
  /// its id, and whether it was taken over from the cloud now (the identities of profiles made
  /// under the key it replaced are then read again).
  [[nodiscard]] Task<Result<std::pair<std::string, bool>, CloudSyncError>> connect(
      std::shared_ptr<const SyncState> givenState, Date now);
  /// The local record merged with the cloud's copy, and saved when the cloud lacks something of it
  /// (merged again with the newer copy on a conflict).
  struct MergedAndSaved {
    SyncState merged;
    bool saved = false;
  };
  [[nodiscard]] Task<Result<MergedAndSaved, CloudSyncError>> mergeAndSave(std::shared_ptr<const SyncState> local,
                                                                          std::optional<StoredCloudSyncEnvelope> remote,
                                                                          std::string syncKeyID, Date now);
  /// The queued alert events published (a collector's only).
  [[nodiscard]] Task<Result<Ok, CloudSyncError>> publishOutgoingAlerts(Date now);
  /// What a merge with the cloud's copy found besides the merged record.
  struct CloudMerge {
    /// The cloud lacks something of the merged record (a reason to write).
    bool lacking = false;
    /// The merged histories are the local record's, unchanged.
    bool cyclesLocal = false;
    bool dailyRecordsLocal = false;
  };
  /// Merges the local record with the cloud's copy (stored under `cloudTag`) into `merged`.
  CloudMerge mergeWithCloud(const SyncState& local, const SyncState& cloud, const std::optional<std::string>& cloudTag,
                            SyncState& merged) const;
  /// Notes the histories as a pass leaves them: the cloud's (stored under `cloudTag`), and this
  /// device's merged ones, which are the local record's own lists where `merge` says so.
  void settle(SyncState cloud, std::optional<std::string> cloudTag, const std::shared_ptr<const SyncState>& local,
              const SyncState& merged, const CloudMerge& merge);
  /// The same after a pass saved `saved`, which the cloud now holds under `savedTag`.
  void settle(std::optional<std::string> savedTag, const std::shared_ptr<const SyncState>& local,
              const SyncState& saved, const CloudMerge& merge);
  /// `state` with its fingerprints made under the key `keyID` where they can be; `state` itself when
  /// no profile changed.
  [[nodiscard]] std::shared_ptr<const SyncState> underSyncKey(std::shared_ptr<const SyncState> state,
                                                              std::string_view keyID, Date now) const;
  /// The lists are shared with the records they came from where they were not merged anew; the
  /// cloud's are those of the copy stored under `cloudTag` (when the cloud gave one), so that a copy
  /// fetched again under that tag is known to hold them without comparing.
  struct SettledHistories {
    std::optional<std::string> cloudTag;
    std::shared_ptr<const std::vector<CompletedUsageCycle>> cloudCycles;
    std::shared_ptr<const std::vector<DailyUsageRecord>> cloudDailyRecords;
    std::shared_ptr<const std::vector<CompletedUsageCycle>> localCycles;
    std::shared_ptr<const std::vector<DailyUsageRecord>> localDailyRecords;
  };
  /// None until a pass succeeded, and after a pass whose outcome was not taken in.
  std::optional<SettledHistories> settled_;
};

}  // namespace brelt
