#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"
#include "base/Task.h"
#include "core/sync/CloudSyncAvailability.h"
#include "core/sync/CloudSyncEnvelope.h"
#include "core/sync/CloudSyncError.h"
#include "core/sync/RemoteSyncKey.h"
#include "core/sync/SyncAlertEvent.h"

namespace brelt {

/// The envelope the cloud holds, with its record's change tag (the version for conditional writes).
struct StoredCloudSyncEnvelope {
  CloudSyncEnvelope envelope;
  std::optional<std::string> changeTag;
  /// Why part of the stored envelope could not be read (a piece missing or damaged, a head that
  /// does not decode), or none. `envelope` then holds what could be read (an empty state when the
  /// head could not), and the stored one must be written again whole from what this device holds,
  /// so that every device can read it again.
  std::optional<CloudSyncTransportError> unreadable;
  friend bool operator==(const StoredCloudSyncEnvelope&, const StoredCloudSyncEnvelope&) = default;
};

/// How the sync coordinator reads and writes the shared key, the envelope and the alert events
/// without knowing the database. Every operation is a task run on the caller's executor; each
/// completes once with a value or one error. Every operation but `availability()` fails with
/// `unavailable` when the database cannot be used.
class CloudSyncTransport {
 public:
  virtual ~CloudSyncTransport() = default;

  /// Never fails: a failed check is reported as a value.
  [[nodiscard]] virtual Task<CloudSyncAvailability> availability() = 0;
  /// The stored key, or none when no key record exists.
  [[nodiscard]] virtual Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> fetchSyncKey() = 0;
  /// Stores `key` only when no key is stored; returns the key the database holds afterwards, so the
  /// first key ever stored wins. A key that is not 32 bytes long: `invalidSyncKey`, nothing stored.
  [[nodiscard]] virtual Task<Result<RemoteSyncKey, CloudSyncError>> createSyncKeyIfAbsent(RemoteSyncKey key) = 0;
  /// The stored envelope with its change tag, or none.
  [[nodiscard]] virtual Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> fetchEnvelope() = 0;
  /// Conditional write: without an expected tag only while no envelope is stored, with one only
  /// while the stored envelope still carries it; otherwise `conflict` with the stored envelope and
  /// its tag. Returns the new change tag, or none when the implementation cannot tell it.
  [[nodiscard]] virtual Task<Result<std::optional<std::string>, CloudSyncError>> saveEnvelope(
      CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) = 0;
  /// Stores every event; one whose id is stored replaces it.
  [[nodiscard]] virtual Task<Result<Ok, CloudSyncError>> publishAlertEvents(std::vector<SyncAlertEvent> events) = 0;
  /// The stored events created at or after `since`, oldest first (an implementation may return only
  /// the oldest of them: at most `alertFetchPageSize()`).
  [[nodiscard]] virtual Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchAlertEvents(Date since) = 0;
  /// The most events one fetch returns; none: all of them.
  [[nodiscard]] virtual std::optional<std::size_t> alertFetchPageSize() const { return std::nullopt; }
  /// Makes sure the change subscriptions exist; calling it again does no harm.
  [[nodiscard]] virtual Task<Result<Ok, CloudSyncError>> ensureSubscriptions() = 0;
  /// Where notices of other devices' saves go (see `CloudDatabase::setRemoteChangeHandler`): called
  /// from any thread, it should only post. A transport that hears of none (the default) never calls it.
  virtual void setRemoteChangeHandler(std::function<void()> handler) { (void)handler; }
};

}  // namespace brelt
