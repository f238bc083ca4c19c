#include "core/sync/CloudKitSyncTransport.h"

#include <algorithm>
#include <set>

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

// The envelope record's fields beside its four plain ones, and a piece record's one field.
const std::string kHeadField = "head";
const std::string kCyclePiecesField = "completedCyclePieces";
const std::string kDailyRecordPiecesField = "dailyRecordPieces";
const std::string kPieceEntriesField = "entries";

/// How often one fetch reads the envelope record when its pieces change under it.
constexpr int kMaxEnvelopeReads = 3;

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
  // A piece can go between reading the envelope record and reading the piece, when another machine
  // saved meanwhile: the envelope is read again.
  for (int attempt = 1;; ++attempt) {
    auto record = co_await db->fetchRecord(kZone, std::string(CloudSyncSchema::envelopeRecordName));
    if (!record) {
      forgetKnownEnvelope();
      if (isMissing(record.error())) co_return std::optional<StoredCloudSyncEnvelope>{};
      co_return transportFailure(record.error().description);
    }
    auto envelope = co_await readEnvelope(db, record.value());
    if (envelope) {
      co_return std::optional<StoredCloudSyncEnvelope>(
          StoredCloudSyncEnvelope{std::move(envelope).value(), record.value().changeTag});
    }
    if (envelope.error() || attempt >= kMaxEnvelopeReads) {
      co_return envelope.error().value_or(transportFailure("the sync envelope kept changing while it was read"));
    }
  }
}

Task<Result<CloudSyncEnvelope, std::optional<CloudSyncError>>> CloudKitSyncTransport::readEnvelope(
    std::shared_ptr<CloudDatabase> db, const CloudRecord& record) {
  if (savedEnvelope_ && knownTag_ && record.changeTag == knownTag_) {
    // Handed over rather than copied: a later read of the same envelope puts it together from its
    // head and the pieces held.
    CloudSyncEnvelope saved = std::move(*savedEnvelope_);
    savedEnvelope_.reset();
    co_return std::move(saved);
  }
  forgetKnownEnvelope();
  const auto* head = record.field<CloudBytes>(kHeadField);
  if (head == nullptr) {
    // A whole envelope in one record, as versions before pieces saved it: read as it is; the next
    // save replaces it by a head and pieces.
    auto whole = decodeEnvelope(record);
    if (!whole) co_return std::optional<CloudSyncError>(decodeFailureError(whole.error()));
    knownTag_ = record.changeTag;
    knownPieces_.clear();
    co_return std::move(whole).value();
  }
  auto decoded = headDecoder_.decode(head->data);
  if (!decoded) co_return std::optional<CloudSyncError>(decodeFailureError(decoded.error()));
  CloudSyncEnvelope envelope = std::move(decoded).value();
  const auto* cycleList = record.field<std::string>(kCyclePiecesField);
  const auto* dailyList = record.field<std::string>(kDailyRecordPiecesField);
  const auto cycleNames = CloudSyncEnvelopePieces::splitNameList(cycleList ? *cycleList : std::string());
  const auto dailyNames = CloudSyncEnvelopePieces::splitNameList(dailyList ? *dailyList : std::string());
  for (const auto* names : {&cycleNames, &dailyNames}) {
    for (std::size_t at = 0; at < names->size(); ++at) {
      const std::string& name = (*names)[at];
      if (pieceCache_.holds(name)) continue;
      auto piece = co_await db->fetchRecord(kZone, name);
      if (!piece) {
        if (piece.error().code == Code::unknownItem) co_return std::optional<CloudSyncError>{};
        co_return std::optional<CloudSyncError>(transportFailure(piece.error().description));
      }
      const auto* entries = piece.value().field<CloudBytes>(kPieceEntriesField);
      const bool read =
          entries != nullptr && (names == &cycleNames ? pieceCache_.addCycles(name, entries->data, at)
                                                      : pieceCache_.addDailyRecords(name, entries->data, at));
      if (!read) co_return std::optional<CloudSyncError>(CloudSyncError(CloudSyncTransportError::invalidPayload()));
    }
  }
  envelope.state.completedCycles = pieceCache_.cycles(cycleNames);
  envelope.state.dailyUsageRecords = pieceCache_.dailyRecords(dailyNames);
  pieceCache_.keepOnly(cycleNames, dailyNames);
  knownTag_ = record.changeTag;
  knownPieces_ = std::set<std::string>(cycleNames.begin(), cycleNames.end());
  knownPieces_.insert(dailyNames.begin(), dailyNames.end());
  co_return std::move(envelope);
}

Task<Result<std::optional<std::string>, CloudSyncError>> CloudKitSyncTransport::saveEnvelope(
    CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) {
  auto database = co_await start();
  if (!database) co_return database.error();
  std::shared_ptr<CloudDatabase> db = database.value();
  auto encoded = pieceEncoder_.encode(envelope);
  if (!encoded) co_return encoded.error();
  const CloudSyncEnvelopePieces& pieces = encoded.value();

  CloudRecord record;
  record.recordType = CloudSyncSchema::envelopeRecordType;
  record.recordName = CloudSyncSchema::envelopeRecordName;
  record.changeTag = expectedChangeTag;
  record.fields["schemaVersion"] = envelope.schemaVersion;
  record.fields["updatedAt"] = envelope.updatedAt;
  record.fields["sourceDeviceID"] = envelope.sourceDeviceID;
  record.fields["syncKeyID"] = envelope.syncKeyID;
  record.fields[kHeadField] = CloudBytes{pieces.head};
  record.fields[kCyclePiecesField] = CloudSyncEnvelopePieces::nameList(pieces.cyclePieces);
  record.fields[kDailyRecordPiecesField] = CloudSyncEnvelopePieces::nameList(pieces.dailyRecordPieces);

  // The pieces the stored envelope names are on the server already: only the others go, and those
  // it names that this one does not are deleted in the same save.
  const bool knowsServer = knownTag_ && knownTag_ == expectedChangeTag;
  std::vector<CloudRecord> records{std::move(record)};
  std::set<std::string> names;
  for (const auto* list : {&pieces.cyclePieces, &pieces.dailyRecordPieces}) {
    for (const auto& piece : *list) {
      if (!names.insert(piece.name).second || (knowsServer && knownPieces_.contains(piece.name))) continue;
      CloudRecord pieceRecord;
      pieceRecord.recordType = CloudSyncSchema::envelopePieceRecordType;
      pieceRecord.recordName = piece.name;
      pieceRecord.fields[kPieceEntriesField] = CloudBytes{piece.text};
      records.push_back(std::move(pieceRecord));
    }
  }
  std::vector<std::string> deletions;
  if (knowsServer) {
    for (const auto& name : knownPieces_) {
      if (!names.contains(name)) deletions.push_back(name);
    }
  }
  forgetKnownEnvelope();  // until the save's outcome is known

  std::optional<CloudDatabaseError> failure;
  for (;;) {
    auto save = db->saveAndDeleteRecords(kZone, records, deletions, CloudSavePolicy::ifServerRecordUnchanged);
    auto saved = co_await std::move(save);
    if (!saved) {
      failure = saved.error();
      break;
    }
    const auto* result = resultFor(saved.value(), std::string(CloudSyncSchema::envelopeRecordName));
    if (result == nullptr) co_return std::optional<std::string>{};
    if (*result) {
      knownTag_ = result->value().changeTag;
      knownPieces_ = std::move(names);
      pieceCache_.addEncoded(pieces, envelope.state);
      std::vector<std::string> cycleNames, dailyNames;
      for (const auto& piece : pieces.cyclePieces) cycleNames.push_back(piece.name);
      for (const auto& piece : pieces.dailyRecordPieces) dailyNames.push_back(piece.name);
      pieceCache_.keepOnly(cycleNames, dailyNames);
      savedEnvelope_ = std::move(envelope);
      co_return knownTag_;
    }
    // A piece that is stored already holds the same text (it is named after it): it need not go.
    const auto refusedPiece = std::find_if(records.begin() + 1, records.end(), [&](const CloudRecord& piece) {
      const auto* own = resultFor(saved.value(), piece.recordName);
      return own != nullptr && !*own && own->error().code == Code::serverRecordChanged;
    });
    if (refusedPiece == records.end()) {
      failure = result->error();
      break;
    }
    records.erase(refusedPiece);
  }
  if (failure->code == Code::serverRecordChanged) {
    auto stored = co_await fetchEnvelope();
    if (!stored) co_return stored.error();
    if (stored.value()) {
      co_return CloudSyncError(
          CloudSyncTransportError::conflict(std::move(stored.value()->envelope), stored.value()->changeTag));
    }
  }
  co_return transportFailure(failure->description);
}

void CloudKitSyncTransport::forgetKnownEnvelope() {
  knownTag_.reset();
  savedEnvelope_.reset();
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
  co_return std::move(events);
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
