#pragma once

// When the devices are brought in step, and how that went: the controller's part that owns the
// sync coordinator and the debounce of quiet passes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/controller/ControllerTypes.h"
#include "base/Date.h"
#include "base/Task.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/store/SyncState.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncStatus.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class BundleInfo;
class ControllerContext;
class PublishedControllerState;
class CloudSyncCoordinator;
struct CloudSyncOutcome;
struct SyncAlertEvent;
enum class RefreshTrigger;
class UserDefaults;

/// The sync database server named in the defaults, else in the bundle information; absent when
/// neither names one (sync then goes through the embedded SQLite file).
[[nodiscard]] std::optional<std::string> configuredSyncServer(const UserDefaults& defaults, const BundleInfo& bundle);

class CloudSyncController {
 public:
  /// What sync uses of the rest of the controller.
  struct Links {
    /// Hands one notification to the centre (the alerts other devices sent).
    std::function<void(std::string identifier, const RefreshNotificationText::Message&, bool playsSound,
                       std::optional<AIProvider>)>
        postNotification;
    /// Reads the Codex account's identity again, past the client's cache.
    std::function<Task<void>()> readCodexIdentity;
    /// Plans the next automatic refresh again after readings came in: earlier, never later.
    std::function<void(Date)> pullRefreshForward;
  };

  /// What sync is built from.
  struct Services {
    /// Opens the cloud database. Absent: the server named in the defaults or the bundle
    /// information, else the SQLite file in the application-support folder.
    CloudKitSyncTransport::DatabaseFactory cloudDatabaseFactory{};
    /// The cloud transport the sync coordinator talks to; none: the cloud database transport over
    /// `cloudDatabaseFactory`.
    std::shared_ptr<CloudSyncTransport> cloudSyncTransport{};
  };

  /// Builds the coordinator over the configured transport; the database opens on first use.
  CloudSyncController(ControllerContext& context, Services services, Links links);
  CloudSyncController(const CloudSyncController&) = delete;
  CloudSyncController& operator=(const CloudSyncController&) = delete;
  ~CloudSyncController();

  /// One sync pass; a `manual` one reports its result in the banner. Never fails.
  Task<void> syncCloudNow(RefreshTrigger trigger);
  /// A quiet pass `after` seconds after the last of several calls, but never later than
  /// `maxCloudSyncWaitSeconds` after the first call it answers: a stream of calls does not put
  /// the pass off for ever.
  void scheduleCloudSync(double after);
  /// From now on every change of the store that sync carries is sent by a quiet pass within about
  /// a second (the publisher hands each announced change to `noteStoreChange`); before, at
  /// start-up, the start-up pass carries them. Also listens for the notices of other devices'
  /// saves, when the transport hears of them.
  void followStoreChanges();
  /// The store announced a change: schedules a pass `storeChangeDelaySeconds` later when what sync
  /// carries differs from what the last pass was given and left, unless a pass is waiting already
  /// or running (that one takes it along).
  void noteStoreChange();
  void setICloudSyncEnabled(bool enabled);
  /// Whether this build has a cloud database to sync with.
  [[nodiscard]] bool isCloudKitProvisioned() const;
  /// The identifier of the shared sync key of this device.
  [[nodiscard]] std::string cloudSyncKeyID() const;
  /// Queues alert events for the other devices and schedules a sync one second later.
  void enqueueOutgoingAlerts(std::vector<SyncAlertEvent> events);
  /// This device's identifier in the alert events it sends.
  [[nodiscard]] const std::string& deviceID() const { return cloudSyncDeviceID_; }
  /// Whether a quiet pass waits for its time.
  [[nodiscard]] bool hasWaitingPass() const { return cloudSyncWaitingSince_.has_value(); }
  /// Drops the pending quiet pass and stops listening for other devices' saves.
  void stop();

  static constexpr double storeChangeDelaySeconds = 1.0;
  static constexpr double remoteChangeDelaySeconds = 0.25;
  static constexpr double maxCloudSyncWaitSeconds = 5.0;
  /// After a pass that could not reach the database, the next one comes this long after it,
  /// twice as long after each further such pass, up to `retryMostSeconds`.
  static constexpr double retryFirstSeconds = 1.0;
  static constexpr double retryMostSeconds = 5.0;

 private:
  /// Another device saved: a pass soon; one that runs now is followed by another.
  void noteRemoteChange();
  void cancelWaitingPass();
  /// The identity reader of the coordinator: only Codex can be asked who is signed in; what the
  /// read named is kept in `namedAccounts`.
  [[nodiscard]] static Task<void> readIdentities(std::shared_ptr<CloudSyncController*> alive,
                                                 std::set<AIProvider> providers,
                                                 std::shared_ptr<std::map<std::string, std::string>> namedAccounts);
  /// The status after a pass that ended at `at` and left `state`: what stays on this computer named.
  [[nodiscard]] CloudSyncStatus syncedStatus(Date at, const SyncState& state) const;
  /// The steps of a pass after the coordinator's part. A failed pass: the status it leaves, and the
  /// message of a failure to show (none when the database is only unavailable; `unreachable` when
  /// it could not be reached).
  std::optional<std::string> noteFailedPass(const CloudSyncError& error, bool reported, Date now, bool& unreachable);
  /// A successful pass: its merged record taken into the store (onto what the store holds now, when
  /// that changed since `localState` was given), its alerts posted; the message of a failed write.
  std::optional<std::string> takeInOutcome(CloudSyncOutcome outcome, std::shared_ptr<const SyncState> localState,
                                           CloudSyncCoordinator& coordinator, bool reported, Date now);
  /// Whether `lastPassState_` is what the store holds: told by the store's revision when it has not
  /// moved since, else by comparing (which then notes the revision).
  [[nodiscard]] bool lastPassStateIsCurrent();
  /// Makes `state` the last pass's record, as the store holds it at its current revision.
  void noteLastPassState(std::shared_ptr<const SyncState> state);
  /// The next pass: a retry of an unreachable database, or one for a save another device made
  /// while this pass ran.
  void planAfterPass(bool unreachable, bool succeeded);

  ControllerContext& context_;
  PublishedControllerState& published_;
  Links links_;
  std::string cloudSyncDeviceID_;
  std::shared_ptr<CloudSyncCoordinator> cloudSyncCoordinator_;
  std::optional<ControllerTask> cloudSyncDebounceTask_;
  /// When the first call that the waiting pass answers came; none while no pass waits.
  std::optional<Date> cloudSyncWaitingSince_;
  bool followsStoreChanges_ = false;
  bool storeChangePosted_ = false;
  bool remoteChangeDuringPass_ = false;
  /// The wait before the last retry of a database that could not be reached; none once one answered.
  std::optional<double> retryDelay_;
  /// What sync carries as the last pass was given it, or as that pass left it when it succeeded.
  std::shared_ptr<const SyncState> lastPassState_;
  /// The store's revision at which `lastPassState_` was last known to be what it holds.
  std::uint64_t lastPassRevision_ = 0;
  /// This part while it lives (none once it is gone), for what the coordinator calls back: a pass
  /// may outlive the controller.
  std::shared_ptr<CloudSyncController*> alive_ = std::make_shared<CloudSyncController*>(this);
};

}  // namespace brelt
