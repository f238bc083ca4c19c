#pragma once

// When the devices are brought in step, and how that went: the controller's part that owns the
// sync coordinator and the debounce of quiet passes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/ControllerTypes.h"
#include "base/Task.h"

namespace brelt {

class ControllerContext;
class PublishedControllerState;
class CloudSyncCoordinator;
struct SyncAlertEvent;
enum class RefreshTrigger;

class CloudSyncController {
 public:
  /// Builds the coordinator over the configured transport; the database opens on first use.
  explicit CloudSyncController(ControllerContext& context);
  CloudSyncController(const CloudSyncController&) = delete;
  CloudSyncController& operator=(const CloudSyncController&) = delete;
  ~CloudSyncController();

  /// One sync pass; a `manual` one reports its result in the banner. Never fails.
  Task<void> syncCloudNow(RefreshTrigger trigger);
  /// A quiet pass `after` seconds after the last of several calls.
  void scheduleCloudSync(double after);
  void setICloudSyncEnabled(bool enabled);
  /// Whether this build has a cloud database to sync with.
  [[nodiscard]] bool isCloudKitProvisioned() const;
  /// The identifier of the shared sync key of this device.
  [[nodiscard]] std::string cloudSyncKeyID() const;
  /// Queues alert events for the other devices and schedules a sync one second later.
  void enqueueOutgoingAlerts(std::vector<SyncAlertEvent> events);
  /// This device's identifier in the alert events it sends.
  [[nodiscard]] const std::string& deviceID() const { return cloudSyncDeviceID_; }
  /// Drops the pending quiet pass.
  void stop();

 private:
  ControllerContext& context_;
  PublishedControllerState& published_;
  std::string cloudSyncDeviceID_;
  std::shared_ptr<CloudSyncCoordinator> cloudSyncCoordinator_;
  std::optional<ControllerTask> cloudSyncDebounceTask_;
};

}  // namespace brelt
