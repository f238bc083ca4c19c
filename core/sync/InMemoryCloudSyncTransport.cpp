/*
 * Plays the remote side of sync from plain members. Every operation except the availability query
 * first asks for the unavailable error and returns it before touching any state. The stored
 * envelope and its change tag move together: each write of the envelope is followed by a fresh
 * tag, and a save over an existing envelope must name the current one. Alert events are merged by
 * id, kept in date order and trimmed from the old end.
 */
#include "core/sync/InMemoryCloudSyncTransport.h"

#include <algorithm>

#include "base/NumberFormat.h"

namespace brelt {

InMemoryCloudSyncTransport::InMemoryCloudSyncTransport(CloudSyncAvailability availability)
    : currentAvailability_(std::move(availability)) {}

void InMemoryCloudSyncTransport::setAvailability(CloudSyncAvailability availability) {
  currentAvailability_ = std::move(availability);
}

void InMemoryCloudSyncTransport::injectNextSaveConflict(CloudSyncEnvelope remoteEnvelope) {
  pendingConflictEnvelope_ = std::move(remoteEnvelope);
}

std::optional<CloudSyncError> InMemoryCloudSyncTransport::unavailableError() const {
  if (currentAvailability_.isAvailable()) return std::nullopt;
  return CloudSyncError(CloudSyncTransportError::unavailable(currentAvailability_));
}

// The counter only grows, so a tag is not reused within one object: the first stored envelope gets
// "rev-1", the next "rev-2".
std::string InMemoryCloudSyncTransport::nextChangeTag() {
  ++revision_;
  changeTag_ = "rev-" + formatInteger(revision_);
  return *changeTag_;
}

Task<CloudSyncAvailability> InMemoryCloudSyncTransport::availability() { co_return currentAvailability_; }

Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> InMemoryCloudSyncTransport::fetchSyncKey() {
  if (auto error = unavailableError()) co_return *error;
  co_return syncKey_;
}

Task<Result<RemoteSyncKey, CloudSyncError>> InMemoryCloudSyncTransport::createSyncKeyIfAbsent(RemoteSyncKey key) {
  if (auto error = unavailableError()) co_return *error;
  if (!key.hasValidLength()) co_return CloudSyncError(CloudSyncTransportError::invalidSyncKey());
  // The first key wins. A later caller's key is dropped and the stored one returned, so callers
  // must go on with the result, not with the key they passed.
  if (!syncKey_) syncKey_ = std::move(key);
  co_return *syncKey_;
}

Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> InMemoryCloudSyncTransport::fetchEnvelope() {
  if (auto error = unavailableError()) co_return *error;
  if (!storedEnvelope_) co_return std::optional<StoredCloudSyncEnvelope>{};
  co_return std::optional<StoredCloudSyncEnvelope>(StoredCloudSyncEnvelope{*storedEnvelope_, changeTag_, std::nullopt});
}

Task<Result<std::optional<std::string>, CloudSyncError>> InMemoryCloudSyncTransport::saveEnvelope(
    CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) {
  if (auto error = unavailableError()) co_return *error;
  // Counted after the availability check but before the others, so saves that end in an encoding
  // error or a conflict count and unavailable ones do not.
  ++saveAttempts_;
  // The encoded text is discarded; only whether encoding works matters here. Failing at this point
  // leaves an injected conflict waiting for the next save.
  if (auto encoded = envelope.encodedJSON(); !encoded) co_return encoded.error();
  // Taken before the tag check, so even a save with the right tag fails, once. If the tag was
  // "rev-1", the remote envelope is stored as "rev-2"; a retry expecting "rev-2" then succeeds and
  // returns "rev-3".
  if (pendingConflictEnvelope_) {
    storedEnvelope_ = std::move(*pendingConflictEnvelope_);
    pendingConflictEnvelope_.reset();
    auto tag = nextChangeTag();
    co_return CloudSyncError(CloudSyncTransportError::conflict(*storedEnvelope_, tag));
  }
  // While nothing is stored, any expected tag is accepted. Afterwards a missing tag differs from
  // the current one too, so an envelope cannot be overwritten blindly.
  if (storedEnvelope_ && expectedChangeTag != changeTag_) {
    co_return CloudSyncError(CloudSyncTransportError::conflict(*storedEnvelope_, changeTag_));
  }
  storedEnvelope_ = std::move(envelope);
  co_return std::optional<std::string>(nextChangeTag());
}

Task<Result<Ok, CloudSyncError>> InMemoryCloudSyncTransport::publishAlertEvents(std::vector<SyncAlertEvent> events) {
  if (auto error = unavailableError()) co_return *error;
  for (auto& event : events) {
    // The search also sees events added earlier in this loop, so of two with the same id in one
    // list the later one stays.
    auto it = std::find_if(alertEvents_.begin(), alertEvents_.end(),
                           [&](const SyncAlertEvent& stored) { return stored.id == event.id; });
    if (it != alertEvents_.end()) {
      *it = std::move(event);
    } else {
      alertEvents_.push_back(std::move(event));
    }
  }
  // Must come before the trimming, which takes the front for the oldest: with 103 events the first
  // 3 go. Events of equal date keep their order.
  std::stable_sort(alertEvents_.begin(), alertEvents_.end(),
                   [](const SyncAlertEvent& a, const SyncAlertEvent& b) { return a.createdAt < b.createdAt; });
  if (alertEvents_.size() > maxStoredAlertEvents) {
    alertEvents_.erase(alertEvents_.begin(), alertEvents_.end() - static_cast<std::ptrdiff_t>(maxStoredAlertEvents));
  }
  co_return Ok{};
}

Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> InMemoryCloudSyncTransport::fetchAlertEvents(Date since) {
  if (auto error = unavailableError()) co_return *error;
  std::vector<SyncAlertEvent> out;
  for (const auto& event : alertEvents_) {
    // An event dated exactly `since` is included, and the result comes out oldest first.
    if (event.createdAt >= since) out.push_back(event);
  }
  co_return out;
}

Task<Result<Ok, CloudSyncError>> InMemoryCloudSyncTransport::ensureSubscriptions() {
  if (auto error = unavailableError()) co_return *error;
  ++subscriptionSetupCount_;
  co_return Ok{};
}

}  // namespace brelt
