#include "core/sync/CloudSyncCoordinator.h"

#include <algorithm>
#include <set>

#include "base/AccountHasher.h"
#include "base/AtomicFileIO.h"
#include "base/Calendar.h"
#include "base/Json.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncStateMembers.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/SyncMerger.h"

namespace brelt {

namespace {

/// The delivered alert ids as kept between runs: version 1, each id with its event's creation time.
struct DeliveredAlertsFile {
  static constexpr std::int64_t kSchemaVersion = 1;
  struct Entry {
    std::string id;
    Date createdAt{};
    static Entry decodeJson(const json::ObjectReader& r) {
      return {r.required<std::string>("id"), r.required<Date>("createdAt")};
    }
    void encodeJson(json::ObjectWriter& w) const {
      w.required("id", id);
      w.required("createdAt", createdAt);
    }
  };
  std::int64_t schemaVersion = kSchemaVersion;
  std::vector<Entry> delivered;

  static DeliveredAlertsFile decodeJson(const json::ObjectReader& r) {
    return {r.required<std::int64_t>("schemaVersion"), r.required<std::vector<Entry>>("delivered")};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("schemaVersion", schemaVersion);
    w.required("delivered", delivered);
  }
};

constexpr std::int64_t kMaxDeliveredFileBytes = 1'048'576;

}  // namespace

CloudSyncCoordinator::CloudSyncCoordinator(CloudSyncRole role, std::string deviceID,
                                           std::shared_ptr<CloudSyncTransport> transport,
                                           std::optional<std::filesystem::path> keyDirectory,
                                           std::int64_t maxConflictRetries)
    : role_(role),
      deviceID_(std::move(deviceID)),
      transport_(std::move(transport)),
      keyDirectory_(std::move(keyDirectory)),
      maxConflictRetries_(std::max<std::int64_t>(maxConflictRetries, 1)) {
  // The ids delivered before a restart, so that the first fetch (six hours back) shows none again.
  if (keyDirectory_) {
    auto read = AtomicFileIO::readVersionedJSON<DeliveredAlertsFile>(
        deliveredAlertsFileURL(*keyDirectory_), DeliveredAlertsFile::kSchemaVersion, kMaxDeliveredFileBytes, false);
    if (read.value) {
      for (const auto& e : read.value->delivered) deliveredAlertIDs_.emplace(e.id, e.createdAt);
    }
    // An unreadable file counts as none: at worst an alert of the last six hours is shown again.
  }
}

std::filesystem::path CloudSyncCoordinator::deliveredAlertsFileURL(const std::filesystem::path& keyDirectory) {
  return keyDirectory / std::string(deliveredAlertsFileName);
}

void CloudSyncCoordinator::saveDeliveredAlertIDs() const {
  if (!keyDirectory_) return;
  DeliveredAlertsFile file;
  for (const auto& [id, createdAt] : deliveredAlertIDs_) file.delivered.push_back({id, createdAt});
  auto bytes = json::encode(file);
  if (!bytes) return;
  // Not being able to write it costs no more than a repeated alert after a restart.
  (void)AtomicFileIO::writeAtomically(*bytes, deliveredAlertsFileURL(*keyDirectory_));
}

Task<CloudSyncAvailability> CloudSyncCoordinator::checkAvailability() { co_return co_await transport_->availability(); }

void CloudSyncCoordinator::enqueueOutgoingAlerts(const std::vector<SyncAlertEvent>& events) {
  if (role_ == CloudSyncRole::companion || events.empty()) return;
  std::unordered_set<std::string> queued;
  for (const auto& e : pendingOutgoingAlerts_) queued.insert(e.id);
  for (const auto& e : events) {
    if (queued.insert(e.id).second) pendingOutgoingAlerts_.push_back(e);
  }
  if (pendingOutgoingAlerts_.size() > maxPendingOutgoingAlerts) {
    pendingOutgoingAlerts_.erase(pendingOutgoingAlerts_.begin(),
                                 pendingOutgoingAlerts_.end() - static_cast<std::ptrdiff_t>(maxPendingOutgoingAlerts));
  }
}

Task<Result<CloudSyncOutcome, CloudSyncError>> CloudSyncCoordinator::synchronize(
    SyncState localState, NotificationScheduleSettings notificationSchedule, Date now) {
  return synchronize(std::make_shared<const SyncState>(std::move(localState)), std::move(notificationSchedule), now);
}

Task<Result<CloudSyncOutcome, CloudSyncError>> CloudSyncCoordinator::synchronize(
    std::shared_ptr<const SyncState> givenState, NotificationScheduleSettings notificationSchedule, Date now) {
  // 1.–3. Availability, subscriptions and the shared key.
  auto key = co_await connect(givenState, now);
  if (!key) co_return key.error();
  const auto [syncKeyID, adoptedRemoteSyncKey] = key.value();

  // Fingerprints made under this device's own key before it took over the shared one are made
  // again under the shared key before anything is merged or sent. The record is copied only when
  // that changed a profile.
  std::shared_ptr<const SyncState> local = underSyncKey(givenState, syncKeyID, now);

  // 4. The cloud's copy.
  auto fetched = co_await transport_->fetchEnvelope();
  if (!fetched) co_return fetched.error();

  // An earlier version on another device wrote the cloud's copy: it cannot read what this version saves.
  const auto& remote = fetched.value();
  const bool earlierVersionWriter = remote && !remote->unreadable &&
                                    remote->envelope.schemaVersion < CloudSyncSchema::currentEnvelopeSchemaVersion &&
                                    remote->envelope.sourceDeviceID != deviceID_;

  // 5. Merge and push.
  auto saved = co_await mergeAndSave(std::move(local), std::move(fetched).value(), syncKeyID, now);
  if (!saved) co_return saved.error();
  MergedAndSaved merged = std::move(saved).value();

  // 6. Outgoing alert events (a companion never has any).
  // A pass that fails from here on hands its merged record to nobody: what it noted of the
  // histories is not what this device holds, and the next pass merges the cloud's copy whole.
  auto published = co_await publishOutgoingAlerts(now);
  if (!published) {
    forgetSettledCloudCopy();
    co_return published.error();
  }

  // 7. Incoming alert events.
  auto incoming = co_await fetchIncomingAlerts(notificationSchedule, now);
  if (!incoming) {
    forgetSettledCloudCopy();
    co_return incoming.error();
  }

  // 8. Outcome.
  CloudSyncOutcome outcome;
  outcome.didChangeLocalState = !isContentEqual(*givenState, merged.merged);
  outcome.mergedState = std::move(merged.merged);
  outcome.didPushRemote = merged.saved;
  outcome.adoptedRemoteSyncKey = adoptedRemoteSyncKey;
  outcome.syncKeyID = syncKeyID;
  outcome.deliveredAlerts = std::move(incoming).value();
  outcome.syncedAt = now;
  outcome.earlierVersionWriter = earlierVersionWriter;
  co_return std::move(outcome);
}

Task<Result<std::pair<std::string, bool>, CloudSyncError>> CloudSyncCoordinator::connect(
    std::shared_ptr<const SyncState> givenState, Date now) {
  // 1. Availability.
  const CloudSyncAvailability availability = co_await transport_->availability();
  if (!availability.isAvailable()) co_return CloudSyncError(CloudSyncTransportError::unavailable(availability));

  // 2. Subscriptions, until they were installed once.
  if (!subscriptionsConfigured_) {
    auto installed = co_await transport_->ensureSubscriptions();
    if (!installed) co_return installed.error();
    subscriptionsConfigured_ = true;
  }

  // 3. The shared key.
  auto key = co_await reconcileSyncKey(now);
  if (!key) co_return key.error();
  const auto [syncKeyID, adoptedRemoteSyncKey] = key.value();
  if (adoptedRemoteSyncKey && identityReader_) {
    std::set<AIProvider> underAnotherKey;
    for (const auto& p : givenState->profiles) {
      if (p.syncFingerprint && SyncMerger::madeUnderAnotherKey(*p.syncFingerprint, syncKeyID)) {
        underAnotherKey.insert(p.provider);
      }
    }
    if (!underAnotherKey.empty()) {
      auto read = identityReader_(std::move(underAnotherKey));
      co_await std::move(read);
    }
  }
  co_return std::move(key).value();
}

Task<Result<CloudSyncCoordinator::MergedAndSaved, CloudSyncError>> CloudSyncCoordinator::mergeAndSave(
    std::shared_ptr<const SyncState> local, std::optional<StoredCloudSyncEnvelope> remote, std::string syncKeyID,
    Date now) {
  // On a conflict the pass's own record is merged again with the newer copy.
  const SyncState& localState = *local;
  SyncState merged;
  for (std::int64_t attempt = 0;; ++attempt) {
    CloudMerge merge;
    if (remote) {
      merge = mergeWithCloud(localState, remote->envelope.state, remote->changeTag, merged);
    } else {
      merged = localState;
      SyncMerger::foldDuplicateAccounts(merged);
      merge.lacking = !(role_ == CloudSyncRole::companion && isEffectivelyEmpty(merged));
    }
    // A cloud copy that could not be read whole is written again from what this device holds and
    // could read of it, so that every device reads it again.
    if (remote && remote->unreadable) merge.lacking = true;
    if (!merge.lacking) {
      if (remote) settle(std::move(remote->envelope.state), std::move(remote->changeTag), local, merged, merge);
      co_return MergedAndSaved{std::move(merged), false};
    }
    CloudSyncEnvelope envelope(CloudSyncSchema::currentEnvelopeSchemaVersion, now, deviceID_, syncKeyID, merged);
    // Arguments are prepared before the co_await: a conditional expression inside one is not safe
    // with every compiler's coroutine lowering.
    std::optional<std::string> expectedTag;
    if (remote) expectedTag = remote->changeTag;
    auto save = transport_->saveEnvelope(std::move(envelope), std::move(expectedTag));
    auto saved = co_await std::move(save);
    if (saved) {
      settle(std::move(saved).value(), local, merged, merge);
      co_return MergedAndSaved{std::move(merged), true};
    }
    const CloudSyncTransportError* conflict = saved.error().transportError();
    if (conflict == nullptr || conflict->kind != CloudSyncTransportError::Case::conflict) co_return saved.error();
    if (attempt + 1 >= maxConflictRetries_) co_return saved.error();
    remote = StoredCloudSyncEnvelope{*conflict->remoteEnvelope, conflict->remoteChangeTag, std::nullopt};
  }
}

Task<Result<Ok, CloudSyncError>> CloudSyncCoordinator::publishOutgoingAlerts(Date now) {
  if (role_ != CloudSyncRole::collector || pendingOutgoingAlerts_.empty()) co_return Ok{};
  std::vector<std::string> readIDs;
  std::vector<SyncAlertEvent> publishable;
  for (const auto& e : pendingOutgoingAlerts_) {
    readIDs.push_back(e.id);
    if (e.isActionable(now, maxAlertAgeSeconds)) publishable.push_back(e);
  }
  if (!publishable.empty()) {
    auto published = co_await transport_->publishAlertEvents(std::move(publishable));
    if (!published) co_return published.error();
  }
  // Only the events read above go: one queued while the publish was under way stays.
  std::unordered_set<std::string> read(readIDs.begin(), readIDs.end());
  std::erase_if(pendingOutgoingAlerts_, [&](const SyncAlertEvent& e) { return read.contains(e.id); });
  co_return Ok{};
}

namespace {

/// The record without its two histories (completed cycles and daily records).
SyncState withoutHistories(const SyncState& state) {
  SyncState rest;
  detail::forEachSyncMember([&](const auto& member) {
    if (!member.history) rest.*member.shared = state.*member.shared;
  });
  return rest;
}

bool sameEntry(const CompletedUsageCycle& a, const CompletedUsageCycle& b) { return a.id == b.id; }

bool sameEntry(const DailyUsageRecord& a, const DailyUsageRecord& b) {
  return a.dayKey == b.dayKey && a.accountKey == b.accountKey;
}

/// Whether `list` holds every entry of `settled` (by identity), in the same order with others
/// between them. A list at its cap keeps only its last entries: the first ones of `settled` before
/// the list's first entry may have gone.
template <class T>
bool holdsInOrder(const std::vector<T>& list, const std::vector<T>& settled, std::size_t cap) {
  if (&list == &settled) return true;
  std::size_t s = 0;
  if (list.size() >= cap && !list.empty()) {
    while (s < settled.size() && !sameEntry(settled[s], list.front())) ++s;
  }
  std::size_t at = 0;
  for (; s < settled.size(); ++s) {
    while (at < list.size() && !sameEntry(list[at], settled[s])) ++at;
    if (at == list.size()) return false;
    ++at;
  }
  return true;
}

/// How a history stands against the one a pass left.
enum class SinceSettled {
  kept,
  /// Every entry where it was, some of them changed.
  updatedInPlace,
  changed,
};

/// `updated` gets the places of the entries updated in place.
template <class T>
SinceSettled sinceSettled(const std::vector<T>& now, const std::vector<T>& before,
                          std::vector<std::size_t>* updated = nullptr) {
  if (&now == &before) return SinceSettled::kept;
  if (now.size() != before.size()) return SinceSettled::changed;
  SinceSettled since = SinceSettled::kept;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    if (!sameEntry(now[i], before[i])) return SinceSettled::changed;
    since = SinceSettled::updatedInPlace;
    if (updated != nullptr) updated->push_back(i);
  }
  return since;
}

/// The local daily records, which took in the cloud's as the last pass left them, merged with the
/// cloud's records updated in place since (at `updated`): each merged into the local record of its
/// day and account. None when one of them has no such record here: only the whole merge tells where
/// it goes.
std::optional<std::vector<DailyUsageRecord>> mergedUpdates(const std::vector<DailyUsageRecord>& local,
                                                           const std::vector<DailyUsageRecord>& cloud,
                                                           const std::vector<std::size_t>& updated,
                                                           const SyncMerger::AccountKeyMap& keyMap) {
  std::vector<DailyUsageRecord> merged = local;
  for (const std::size_t i : updated) {
    const std::vector<DailyUsageRecord> theirs = SyncMerger::rekeyDailyUsageRecords({cloud[i]}, keyMap);
    if (theirs.empty()) continue;  // of an account the merge leaves out
    const auto held = std::find_if(merged.begin(), merged.end(), [&](const DailyUsageRecord& d) {
      return d.dayKey == theirs[0].dayKey && d.accountKey == theirs[0].accountKey && d.provider == theirs[0].provider;
    });
    if (held == merged.end()) return std::nullopt;
    *held = SyncMerger::mergeDailyUsageRecords({*held}, theirs).front();
  }
  return merged;
}

/// A list shared with the record that holds it.
template <class T>
std::shared_ptr<const std::vector<T>> sharedWith(const std::shared_ptr<const SyncState>& record,
                                                 const std::vector<T>& list) {
  return std::shared_ptr<const std::vector<T>>(record, &list);
}

std::set<std::string> accountKeys(const std::vector<AccountProfile>& profiles) {
  std::set<std::string> keys;
  for (const auto& p : profiles) keys.insert(p.accountKey);
  return keys;
}

}  // namespace

CloudSyncCoordinator::CloudMerge CloudSyncCoordinator::mergeWithCloud(const SyncState& local, const SyncState& cloud,
                                                                      const std::optional<std::string>& cloudTag,
                                                                      SyncState& merged) const {
  // The cloud's copy holds what it held when the last pass left it, or more: its own copy under the
  // same change tag, or histories that still hold every entry the last pass left in them. One that
  // lost some (written again whole by a device that could not read it, or brought back from an
  // older copy of the database) is merged whole, so that what it lost is sent again.
  const bool cloudHoldsSettled =
      settled_ &&
      ((cloudTag && cloudTag == settled_->cloudTag) ||
       (holdsInOrder(cloud.completedCycles, *settled_->cloudCycles, SyncMerger::maxCompletedCycles) &&
        holdsInOrder(cloud.dailyUsageRecords, *settled_->cloudDailyRecords, SyncMerger::maxDailyUsageRecords)));
  if (cloudHoldsSettled && cloud.deletedAccounts == local.deletedAccounts &&
      cloud.completedCyclesClearedAt == local.completedCyclesClearedAt &&
      cloud.accountCyclesCleared == local.accountCyclesCleared) {
    // The histories were merged with the cloud's as the last pass left them: a history that neither
    // side changed since (but for entries updated here) is not merged again, and one that changed is
    // merged alone, while nothing else of the merge touches the histories (no account joins,
    // changes key or goes, no history is cleared).
    const SyncState cloudRest = withoutHistories(cloud);
    SyncState rest = SyncMerger::merge(withoutHistories(local), cloudRest);
    if (accountKeys(rest.profiles) == accountKeys(local.profiles) && rest.deletedAccounts == local.deletedAccounts) {
      CloudMerge out;
      out.lacking = !isContentEqual(rest, cloudRest) && !isContentEqual(SyncMerger::merge(cloudRest, rest), cloudRest);
      const SyncMerger::AccountKeyMap keyMap = SyncMerger::accountKeyMap(local.profiles, cloud.profiles).keyMap;
      // What changed here since is what the cloud lacks; what changed there since is taken in. A
      // local history unchanged since (but for entries updated here) stays as it is while the cloud's
      // is the one the last pass left: the copy stored under the same change tag holds it as it was.
      const bool cloudSettled = cloudTag && cloudTag == settled_->cloudTag;
      const SinceSettled cycles = sinceSettled(local.completedCycles, *settled_->localCycles);
      const SinceSettled dailyRecords = sinceSettled(local.dailyUsageRecords, *settled_->localDailyRecords);
      out.lacking = out.lacking || cycles != SinceSettled::kept || dailyRecords != SinceSettled::kept;
      out.cyclesLocal =
          cycles != SinceSettled::changed && (cloudSettled || cloud.completedCycles == *settled_->cloudCycles);
      std::vector<std::size_t> cloudUpdates;
      const SinceSettled cloudDailyRecords =
          cloudSettled ? SinceSettled::kept
                       : sinceSettled(cloud.dailyUsageRecords, *settled_->cloudDailyRecords, &cloudUpdates);
      out.dailyRecordsLocal = dailyRecords != SinceSettled::changed && cloudDailyRecords == SinceSettled::kept;
      // Each list copied or merged straight into its place.
      if (out.cyclesLocal) {
        rest.completedCycles = local.completedCycles;
      } else {
        rest.completedCycles = SyncMerger::mergeCompletedCycles(
            local.completedCycles, SyncMerger::rekeyCompletedCycles(cloud.completedCycles, keyMap));
      }
      // Another device's reading updates one of its records in place: while the local history is
      // as the last pass left it, that record alone is merged into it.
      std::optional<std::vector<DailyUsageRecord>> updated;
      if (!out.dailyRecordsLocal && dailyRecords == SinceSettled::kept &&
          cloudDailyRecords == SinceSettled::updatedInPlace) {
        updated = mergedUpdates(local.dailyUsageRecords, cloud.dailyUsageRecords, cloudUpdates, keyMap);
      }
      if (out.dailyRecordsLocal) {
        rest.dailyUsageRecords = local.dailyUsageRecords;
      } else if (updated) {
        rest.dailyUsageRecords = std::move(*updated);
      } else {
        rest.dailyUsageRecords = SyncMerger::mergeDailyUsageRecords(
            local.dailyUsageRecords, SyncMerger::rekeyDailyUsageRecords(cloud.dailyUsageRecords, keyMap));
      }
      merged = std::move(rest);
      return out;
    }
  }
  merged = SyncMerger::merge(local, cloud);
  // With a cloud copy, only what it lacks is a reason to write: devices that name one account
  // differently (their own account keys, aliases, order) would otherwise each write their own
  // shape back after every pass of the other.
  return CloudMerge{!isContentEqual(merged, cloud) && !isContentEqual(SyncMerger::merge(cloud, merged), cloud)};
}

void CloudSyncCoordinator::settle(SyncState cloud, std::optional<std::string> cloudTag,
                                  const std::shared_ptr<const SyncState>& local, const SyncState& merged,
                                  const CloudMerge& merge) {
  settled_ = SettledHistories{
      std::move(cloudTag), std::make_shared<const std::vector<CompletedUsageCycle>>(std::move(cloud.completedCycles)),
      std::make_shared<const std::vector<DailyUsageRecord>>(std::move(cloud.dailyUsageRecords)),
      merge.cyclesLocal ? sharedWith(local, local->completedCycles)
                        : std::make_shared<const std::vector<CompletedUsageCycle>>(merged.completedCycles),
      merge.dailyRecordsLocal ? sharedWith(local, local->dailyUsageRecords)
                              : std::make_shared<const std::vector<DailyUsageRecord>>(merged.dailyUsageRecords)};
}

void CloudSyncCoordinator::settle(std::optional<std::string> savedTag, const std::shared_ptr<const SyncState>& local,
                                  const SyncState& saved, const CloudMerge& merge) {
  // The cloud now holds this device's histories: one list serves as both.
  auto cycles = merge.cyclesLocal ? sharedWith(local, local->completedCycles)
                                  : std::make_shared<const std::vector<CompletedUsageCycle>>(saved.completedCycles);
  auto dailyRecords = merge.dailyRecordsLocal
                          ? sharedWith(local, local->dailyUsageRecords)
                          : std::make_shared<const std::vector<DailyUsageRecord>>(saved.dailyUsageRecords);
  settled_ = SettledHistories{std::move(savedTag), cycles, dailyRecords, cycles, dailyRecords};
}

std::shared_ptr<const SyncState> CloudSyncCoordinator::underSyncKey(std::shared_ptr<const SyncState> state,
                                                                    std::string_view keyID, Date now) const {
  SyncState profiles;
  profiles.profiles = state->profiles;
  profiles = SyncMerger::underSyncKey(std::move(profiles), keyID, fingerprintSource_, now);
  if (profiles.profiles == state->profiles) return state;
  auto rekeyed = std::make_shared<SyncState>(*state);
  rekeyed->profiles = std::move(profiles.profiles);
  return rekeyed;
}

Task<Result<std::pair<std::string, bool>, CloudSyncError>> CloudSyncCoordinator::reconcileSyncKey(Date now) {
  using Answer = std::pair<std::string, bool>;
  const SecretBytes localKey = AccountHasher::syncKey(keyDirectory_);
  const std::string localID = AccountHasher::keyID(localKey);

  auto fetched = co_await transport_->fetchSyncKey();
  if (!fetched) co_return fetched.error();

  std::optional<RemoteSyncKey> cloudKey = std::move(fetched).value();
  if (!cloudKey) {
    RemoteSyncKey proposal(localKey, localID, now, deviceID_);
    auto create = transport_->createSyncKeyIfAbsent(std::move(proposal));
    auto created = co_await std::move(create);
    if (!created) co_return created.error();
    cloudKey = std::move(created).value();
  } else if (!cloudKey->hasValidLength()) {
    co_return CloudSyncError(CloudSyncTransportError::invalidSyncKey());
  }
  if (cloudKey->keyData == localKey) co_return Answer{localID, false};
  // The first key stored in the cloud wins: take it over so that every device computes the same
  // sync fingerprints. Its id comes from the bytes, never from the record's field.
  auto adopted = AccountHasher::adoptSyncKey(cloudKey->keyData, keyDirectory_);
  if (!adopted) co_return CloudSyncError(adopted.error());
  co_return Answer{AccountHasher::keyID(cloudKey->keyData), true};
}

Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> CloudSyncCoordinator::fetchIncomingAlerts(
    NotificationScheduleSettings notificationSchedule, Date now) {
  // Events older than six hours are never delivered, so the fetch starts no earlier than that. A
  // cursor from a device whose clock ran ahead is held back to `now`.
  const Date oldest = now.addingTimeInterval(-maxAlertAgeSeconds);
  Date since = oldest;
  if (lastAlertFetchCursor_) {
    since = std::max(oldest, std::min(*lastAlertFetchCursor_, now).addingTimeInterval(-alertFetchOverlapSeconds));
  }

  std::vector<SyncAlertEvent> fetched;
  std::unordered_set<std::string> fetchedIDs;
  const std::optional<std::size_t> pageSize = transport_->alertFetchPageSize();
  for (;;) {
    auto page = co_await transport_->fetchAlertEvents(since);
    if (!page) co_return page.error();
    bool broughtNew = false;
    for (auto& e : page.value()) {
      if (fetchedIDs.insert(e.id).second) {
        broughtNew = true;
        fetched.push_back(std::move(e));
      }
    }
    // The next page starts at the last creation time of this one and repeats its events of that
    // instant; a page that brought nothing new (a full page of one instant) ends the paging.
    if (!pageSize || page.value().size() < *pageSize || !broughtNew) break;
    since = page.value().back().createdAt;
  }

  for (const auto& e : fetched) {
    const Date seen = std::min(e.createdAt, now);
    if (!lastAlertFetchCursor_ || seen > *lastAlertFetchCursor_) lastAlertFetchCursor_ = seen;
  }
  const std::size_t heldBefore = deliveredAlertIDs_.size();
  std::erase_if(deliveredAlertIDs_, [&](const auto& entry) { return entry.second < oldest; });
  bool changed = deliveredAlertIDs_.size() != heldBefore;
  // Outside the allowed hours nothing is delivered, and what was fetched now is passed over for good.
  const bool allowed = notificationSchedule.isAllowedTime(now, Calendar::current());

  std::vector<SyncAlertEvent> kept;
  for (auto& e : fetched) {
    if (e.sourceDeviceID == deviceID_) continue;
    if (!e.isActionable(now, maxAlertAgeSeconds)) continue;
    if (!deliveredAlertIDs_.try_emplace(e.id, e.createdAt).second) continue;
    changed = true;
    if (allowed) kept.push_back(std::move(e));
  }
  // Bounded: events of the last six hours only, and at most the newest `maxDeliveredAlertIDs`.
  while (deliveredAlertIDs_.size() > maxDeliveredAlertIDs) {
    auto oldestEntry = std::min_element(deliveredAlertIDs_.begin(), deliveredAlertIDs_.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
    deliveredAlertIDs_.erase(oldestEntry);
    changed = true;
  }
  if (changed) saveDeliveredAlertIDs();
  co_return std::move(kept);
}

bool CloudSyncCoordinator::isContentEqual(const SyncState& a, const SyncState& b) {
  return detail::sameSyncMembers(a, b, detail::SyncComparison::content);
}

bool CloudSyncCoordinator::isContentEqual(const SyncState& a, const AppPrivateState& b) {
  return detail::sameSyncMembers(a, b, detail::SyncComparison::content);
}

bool CloudSyncCoordinator::isEffectivelyEmpty(const SyncState& state) {
  bool empty = true;
  detail::forEachSyncMember([&](const auto& member) {
    // Profiles are not looked at.
    if constexpr (!std::is_same_v<typename std::remove_cvref_t<decltype(member)>::SharedType,
                                  std::vector<AccountProfile>>) {
      empty = empty && detail::holdsNothing(state.*member.shared);
    }
  });
  return empty;
}

}  // namespace brelt
