#include "core/sync/CloudKitSyncTransport.h"

#include <algorithm>

#include "base/AccountHasher.h"
#include "core/sync/CloudSyncSchema.h"

namespace brelt {

namespace {

using Code = CloudDatabaseError::Code;

CloudSyncError transportFailure(std::string description) {
  return CloudSyncError(CloudSyncTransportError::transportFailure(std::move(description)));
}

/// A transport error of its own kind is passed on as it is, so that it is told in the person's language.
CloudSyncError transportFailure(const CloudSyncTransportError& error) { return CloudSyncError(error); }

bool isMissing(const CloudDatabaseError& e) { return e.code == Code::unknownItem || e.code == Code::zoneNotFound; }

const std::string kZone(CloudSyncSchema::zoneName);

/// A key record as a key; a key that is not 32 bytes is `invalidSyncKey`.
Result<RemoteSyncKey, CloudSyncTransportError> decodeKey(const CloudRecord& record, Date now) {
  const auto* data = record.field<CloudBytes>("keyData");
  if (data == nullptr || data->data.size() != RemoteSyncKey::keyLength)
    return CloudSyncTransportError::invalidSyncKey();
  SecretBytes key(data->data);
  const auto* keyID = record.field<std::string>("keyID");
  const auto* createdAt = record.field<Date>("createdAt");
  const auto* device = record.field<std::string>("createdByDeviceID");
  return RemoteSyncKey(std::move(key), keyID ? std::optional<std::string>(*keyID) : std::nullopt,
                       createdAt ? *createdAt : record.creationDate.value_or(now), device ? *device : "unknown");
}

/// The envelope of an envelope record: its payload bytes alone.
Result<CloudSyncEnvelope, CloudSyncEnvelope::DecodeFailure> decodeEnvelope(const CloudRecord& record) {
  const auto* payload = record.field<CloudBytes>("payload");
  if (payload == nullptr) return CloudSyncEnvelope::DecodeFailure(CloudSyncTransportError::invalidPayload());
  return CloudSyncEnvelope::decodedJSON(payload->data);
}

/// A transport error of the envelope decoding passes unchanged; the decoder's becomes a failure.
CloudSyncError decodeFailureError(const CloudSyncEnvelope::DecodeFailure& failure) {
  if (const auto* e = std::get_if<CloudSyncTransportError>(&failure)) return CloudSyncError(*e);
  return transportFailure(std::get<json::DecodingError>(failure).description);
}

/// The result for one record of a save, if the database reported one.
const Result<CloudRecord, CloudDatabaseError>* resultFor(const CloudDatabase::SaveResults& results,
                                                         const std::string& name) {
  for (const auto& [recordName, result] : results) {
    if (recordName == name) return &result;
  }
  return nullptr;
}

}  // namespace

CloudKitSyncTransport::CloudKitSyncTransport(std::string containerIdentifier, const BundleInfo& bundle,
                                             DatabaseFactory databaseFactory, std::function<Date()> now)
    : containerIdentifier_(std::move(containerIdentifier)),
      isProvisionedFlag_(isCloudKitProvisioned(containerIdentifier_, bundle)),
      databaseFactory_(std::move(databaseFactory)),
      now_(std::move(now)) {}

bool CloudKitSyncTransport::isCloudKitProvisioned(std::string_view containerIdentifier, const BundleInfo& bundle) {
  if (!bundle.syncEnabled()) return false;
  // This build is entitled to one container only: the application's own.
  return containerIdentifier == CloudSyncSchema::containerIdentifier;
}

Result<std::shared_ptr<CloudDatabase>, CloudSyncError> CloudKitSyncTransport::container() {
  if (!isProvisionedFlag_) {
    return CloudSyncError(CloudSyncTransportError::unavailable(CloudSyncAvailability::entitlementMissing()));
  }
  if (!cachedContainer_) {
    auto opened =
        databaseFactory_
            ? databaseFactory_()
            : Result<std::shared_ptr<CloudDatabase>, std::string>(std::string("no cloud database is configured"));
    if (!opened) return transportFailure(opened.error());
    cachedContainer_ = std::move(opened).value();
    if (remoteChangeHandler_) cachedContainer_->setRemoteChangeHandler(remoteChangeHandler_);
  }
  return cachedContainer_;
}

void CloudKitSyncTransport::setRemoteChangeHandler(std::function<void()> handler) {
  remoteChangeHandler_ = std::move(handler);
  if (cachedContainer_) cachedContainer_->setRemoteChangeHandler(remoteChangeHandler_);
}

Task<Result<std::shared_ptr<CloudDatabase>, CloudSyncError>> CloudKitSyncTransport::start() {
  auto database = container();
  if (!database) co_return database.error();
  if (!zoneCreated_) {
    std::shared_ptr<CloudDatabase> db = database.value();
    auto saved = co_await db->saveZone(kZone);
    if (!saved) co_return transportFailure(saved.error().description);
    zoneCreated_ = true;
  }
  co_return database.value();
}

Task<CloudSyncAvailability> CloudKitSyncTransport::availability() {
  if (!isProvisionedFlag_) co_return CloudSyncAvailability::entitlementMissing();
  auto database = container();
  if (!database) {
    const auto* e = database.error().transportError();
    if (e != nullptr && e->kind == CloudSyncTransportError::Case::unavailable) co_return e->availability;
    // The database's own words (the container fails only by a transport failure here).
    co_return CloudSyncAvailability::error(e != nullptr ? e->message
                                                        : database.error().errorDescription(ResolvedAppLanguage::en));
  }
  std::shared_ptr<CloudDatabase> db = database.value();
  auto status = co_await db->accountStatus();
  if (!status) co_return CloudSyncAvailability::error(status.error().description);
  switch (status.value()) {
    case CloudAccountStatus::available:
      co_return CloudSyncAvailability::available();
    case CloudAccountStatus::restricted:
      co_return CloudSyncAvailability::restricted();
    case CloudAccountStatus::noAccount:
      co_return CloudSyncAvailability::noAccount();
    case CloudAccountStatus::couldNotDetermine:
    case CloudAccountStatus::temporarilyUnavailable:
      co_return CloudSyncAvailability::temporarilyUnavailable();
  }
  co_return CloudSyncAvailability::temporarilyUnavailable();
}

Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> CloudKitSyncTransport::fetchSyncKey() {
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();
  auto record = co_await db->fetchRecord(kZone, std::string(CloudSyncSchema::syncKeyRecordName));
  if (!record) {
    if (isMissing(record.error())) co_return std::optional<RemoteSyncKey>{};
    co_return transportFailure(record.error().description);
  }
  auto key = decodeKey(record.value(), now_());
  if (!key) co_return transportFailure(key.error());
  co_return std::optional<RemoteSyncKey>(std::move(key).value());
}

Task<Result<RemoteSyncKey, CloudSyncError>> CloudKitSyncTransport::createSyncKeyIfAbsent(RemoteSyncKey key) {
  if (!key.hasValidLength()) co_return CloudSyncError(CloudSyncTransportError::invalidSyncKey());
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();

  CloudRecord record;
  record.recordType = CloudSyncSchema::syncKeyRecordType;
  record.recordName = CloudSyncSchema::syncKeyRecordName;
  record.fields["keyData"] = CloudBytes{std::string(key.keyData.view())};
  record.fields["keyID"] = key.keyID;
  record.fields["createdAt"] = key.createdAt;
  record.fields["createdByDeviceID"] = key.createdByDeviceID;
  std::vector<CloudRecord> records{std::move(record)};
  auto saved = co_await db->saveRecords(kZone, std::move(records), CloudSavePolicy::ifServerRecordUnchanged);

  // The error of the request, or of this record's result.
  std::optional<CloudDatabaseError> failure;
  if (!saved) {
    failure = saved.error();
  } else if (const auto* result = resultFor(saved.value(), std::string(CloudSyncSchema::syncKeyRecordName))) {
    if (*result) {
      auto stored = decodeKey(result->value(), now_());
      if (!stored) co_return CloudSyncError(stored.error());
      co_return std::move(stored).value();
    }
    failure = result->error();
  } else {
    co_return key;
  }

  if (failure->code == Code::serverRecordChanged) {
    // The key already in the database wins over ours.
    if (failure->serverRecord) {
      auto stored = decodeKey(*failure->serverRecord, now_());
      if (!stored) co_return CloudSyncError(stored.error());
      co_return std::move(stored).value();
    }
    auto fetched = co_await fetchSyncKey();
    if (!fetched) co_return fetched.error();
    if (!fetched.value()) co_return transportFailure(failure->description);
    co_return std::move(*fetched.value());
  }
  co_return transportFailure(failure->description);
}

Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> CloudKitSyncTransport::fetchEnvelope() {
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();
  auto record = co_await db->fetchRecord(kZone, std::string(CloudSyncSchema::envelopeRecordName));
  if (!record) {
    if (isMissing(record.error())) co_return std::optional<StoredCloudSyncEnvelope>{};
    co_return transportFailure(record.error().description);
  }
  auto envelope = decodeEnvelope(record.value());
  if (!envelope) co_return decodeFailureError(envelope.error());
  co_return std::optional<StoredCloudSyncEnvelope>(
      StoredCloudSyncEnvelope{std::move(envelope).value(), record.value().changeTag});
}

Task<Result<std::optional<std::string>, CloudSyncError>> CloudKitSyncTransport::saveEnvelope(
    CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) {
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();
  auto payload = envelope.encodedJSON();
  if (!payload) co_return payload.error();

  CloudRecord record;
  record.recordType = CloudSyncSchema::envelopeRecordType;
  record.recordName = CloudSyncSchema::envelopeRecordName;
  if (expectedChangeTag) {
    auto stored = co_await db->fetchRecord(kZone, std::string(CloudSyncSchema::envelopeRecordName));
    if (stored) {
      if (stored.value().changeTag != expectedChangeTag) {
        auto remote = decodeEnvelope(stored.value());
        if (!remote) co_return decodeFailureError(remote.error());
        co_return CloudSyncError(
            CloudSyncTransportError::conflict(std::move(remote).value(), stored.value().changeTag));
      }
      record = std::move(stored).value();
    } else if (stored.error().code != Code::unknownItem) {
      co_return transportFailure(stored.error().description);
    }
  }
  record.fields["schemaVersion"] = envelope.schemaVersion;
  record.fields["updatedAt"] = envelope.updatedAt;
  record.fields["sourceDeviceID"] = envelope.sourceDeviceID;
  record.fields["syncKeyID"] = envelope.syncKeyID;
  record.fields["payload"] = CloudBytes{std::move(payload).value()};
  std::vector<CloudRecord> records{std::move(record)};
  auto saved = co_await db->saveRecords(kZone, std::move(records), CloudSavePolicy::ifServerRecordUnchanged);

  std::optional<CloudDatabaseError> failure;
  if (!saved) {
    failure = saved.error();
  } else if (const auto* result = resultFor(saved.value(), std::string(CloudSyncSchema::envelopeRecordName))) {
    if (*result) co_return result->value().changeTag;
    failure = result->error();
  } else {
    co_return std::optional<std::string>{};
  }
  if (failure->code == Code::serverRecordChanged && failure->serverRecord) {
    auto remote = decodeEnvelope(*failure->serverRecord);
    if (remote) {
      co_return CloudSyncError(
          CloudSyncTransportError::conflict(std::move(remote).value(), failure->serverRecord->changeTag));
    }
  }
  co_return transportFailure(failure->description);
}

Task<Result<Ok, CloudSyncError>> CloudKitSyncTransport::publishAlertEvents(std::vector<SyncAlertEvent> events) {
  if (events.empty()) co_return Ok{};
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();

  std::vector<CloudRecord> records;
  records.reserve(events.size());
  for (const auto& event : events) {
    auto payload = json::encode(event);
    if (!payload) co_return CloudSyncError(payload.error());
    CloudRecord record;
    record.recordType = CloudSyncSchema::alertEventRecordType;
    record.recordName = "alert-" + event.id;
    record.fields["kind"] = std::string(rawValue(event.kind));
    record.fields["provider"] = std::string(rawValue(event.provider));
    record.fields["createdAt"] = event.createdAt;
    record.fields["sourceDeviceID"] = event.sourceDeviceID;
    record.fields["payload"] = CloudBytes{std::move(payload).value()};
    records.push_back(std::move(record));
  }
  auto saved = co_await db->saveRecords(kZone, std::move(records), CloudSavePolicy::changedKeys);
  if (!saved) co_return transportFailure(saved.error().description);
  co_return Ok{};
}

Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> CloudKitSyncTransport::fetchAlertEvents(Date since) {
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();
  auto found = co_await db->queryRecords(kZone, std::string(CloudSyncSchema::alertEventRecordType), "createdAt", since,
                                         alertFetchLimit);
  if (!found) {
    if (isMissing(found.error())) co_return std::vector<SyncAlertEvent>{};
    co_return transportFailure(found.error().description);
  }
  std::vector<SyncAlertEvent> events;
  for (const auto& result : found.value()) {
    if (!result) continue;
    const auto* payload = result.value().field<CloudBytes>("payload");
    if (payload == nullptr) continue;
    auto event = json::decode<SyncAlertEvent>(payload->data);
    if (event) events.push_back(std::move(event).value());  // an unreadable event is skipped
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const SyncAlertEvent& a, const SyncAlertEvent& b) { return a.createdAt < b.createdAt; });
  co_return events;
}

Task<Result<Ok, CloudSyncError>> CloudKitSyncTransport::ensureSubscriptions() {
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();
  std::vector<CloudSubscription> subscriptions{
      CloudSubscription{
          std::string(CloudSyncSchema::databaseSubscriptionID), CloudSubscription::Kind::database, {}, {}},
      CloudSubscription{std::string(CloudSyncSchema::alertQuerySubscriptionID), CloudSubscription::Kind::recordCreation,
                        std::string(CloudSyncSchema::alertEventRecordType), kZone},
  };
  auto saved = co_await db->saveSubscriptions(std::move(subscriptions));
  if (!saved) co_return transportFailure(saved.error().description);
  co_return Ok{};
}

}  // namespace brelt
