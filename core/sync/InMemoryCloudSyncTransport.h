#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/CloudSyncTransport.h"

namespace brelt {

/// A transport that keeps the key, the envelope and the alert events in memory, for running the
/// coordinator without a database. Its owner can set the availability, make the next envelope save
/// meet a conflict and read back what was stored and how often operations ran.
///
/// Differences from the database transport: the availability check comes before the key-length
/// check; publishing an empty list fails when unavailable; a fetch of alert events has no limit;
/// only the 100 newest events stay stored; the change tag is always known after a save. No
/// operation waits, so each runs to its end when awaited.
class InMemoryCloudSyncTransport final : public CloudSyncTransport {
 public:
  static constexpr std::size_t maxStoredAlertEvents = 100;

  explicit InMemoryCloudSyncTransport(CloudSyncAvailability availability);

  [[nodiscard]] const CloudSyncAvailability& currentAvailability() const { return currentAvailability_; }
  [[nodiscard]] const std::optional<RemoteSyncKey>& syncKey() const { return syncKey_; }
  [[nodiscard]] const std::optional<CloudSyncEnvelope>& storedEnvelope() const { return storedEnvelope_; }
  [[nodiscard]] const std::optional<std::string>& changeTag() const { return changeTag_; }
  /// Sorted by `createdAt`, at most one per id.
  [[nodiscard]] const std::vector<SyncAlertEvent>& alertEvents() const { return alertEvents_; }
  [[nodiscard]] std::int64_t subscriptionSetupCount() const { return subscriptionSetupCount_; }
  [[nodiscard]] std::int64_t saveAttempts() const { return saveAttempts_; }

  void setAvailability(CloudSyncAvailability availability);
  /// The next save that gets past its encoding behaves as if another device had written `remote`
  /// just before it: `remote` is stored and the save fails with a conflict carrying it.
  void injectNextSaveConflict(CloudSyncEnvelope remoteEnvelope);

  Task<CloudSyncAvailability> availability() override;
  Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> fetchSyncKey() override;
  Task<Result<RemoteSyncKey, CloudSyncError>> createSyncKeyIfAbsent(RemoteSyncKey key) override;
  Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> fetchEnvelope() override;
  Task<Result<std::optional<std::string>, CloudSyncError>> saveEnvelope(
      CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) override;
  Task<Result<Ok, CloudSyncError>> publishAlertEvents(std::vector<SyncAlertEvent> events) override;
  Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchAlertEvents(Date since) override;
  Task<Result<Ok, CloudSyncError>> ensureSubscriptions() override;

 private:
  [[nodiscard]] std::optional<CloudSyncError> unavailableError() const;
  std::string nextChangeTag();

  CloudSyncAvailability currentAvailability_;
  std::optional<RemoteSyncKey> syncKey_;
  std::optional<CloudSyncEnvelope> storedEnvelope_;
  std::optional<std::string> changeTag_;
  std::vector<SyncAlertEvent> alertEvents_;
  std::int64_t subscriptionSetupCount_ = 0;
  std::int64_t saveAttempts_ = 0;
  std::int64_t revision_ = 0;
  std::optional<CloudSyncEnvelope> pendingConflictEnvelope_;
};

}  // namespace brelt
