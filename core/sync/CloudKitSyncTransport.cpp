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

/// The payload written beside a head of the current version: an envelope with nothing in it but
/// that version, so that a version that reads only the payload finds a version it does not support.
const std::string& earlierVersionMarker() {
  static const std::string marker =
      json::encode(CloudSyncEnvelope(CloudSyncSchema::currentEnvelopeSchemaVersion, Date(0), "", "", SyncState{}))
          .value();
  return marker;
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
    if (envelope) co_return std::optional<StoredCloudSyncEnvelope>(std::move(envelope).value());
    if (envelope.error() || attempt >= kMaxEnvelopeReads) {
      co_return envelope.error().value_or(transportFailure("the sync envelope kept changing while it was read"));
    }
  }
}

namespace {

/// Whether an envelope whose head (or whole payload) fails so may be written over from what a
/// device holds: not one of a later version, which only a later version may read or replace.
bool mayBeWrittenOver(const CloudSyncEnvelope::DecodeFailure& failure) {
  const auto* e = std::get_if<CloudSyncTransportError>(&failure);
  return e == nullptr || e->kind != CloudSyncTransportError::Case::unsupportedSchemaVersion ||
         e->schemaVersion < CloudSyncSchema::earliestReadableEnvelopeSchemaVersion;
}

/// A head (or whole payload) that cannot be read: noted in `stored` when the envelope may be written
/// over from what this device holds; the error otherwise.
std::optional<CloudSyncError> noteUnreadableHead(const CloudSyncEnvelope::DecodeFailure& failure,
                                                 StoredCloudSyncEnvelope& stored) {
  CloudSyncError error = decodeFailureError(failure);
  if (!mayBeWrittenOver(failure)) return error;
  stored.unreadable = *error.transportError();
  return std::nullopt;
}

const std::string& fieldText(const std::string* field) {
  static const std::string none;
  return field != nullptr ? *field : none;
}

}  // namespace

Task<Result<StoredCloudSyncEnvelope, std::optional<CloudSyncError>>> CloudKitSyncTransport::readEnvelope(
    std::shared_ptr<CloudDatabase> db, const CloudRecord& record) {
  using Failure = std::optional<CloudSyncError>;
  StoredCloudSyncEnvelope stored;
  stored.changeTag = record.changeTag;
  const auto* head = record.field<CloudBytes>(kHeadField);
  const std::string& cycleList = fieldText(record.field<std::string>(kCyclePiecesField));
  const std::string& dailyList = fieldText(record.field<std::string>(kDailyRecordPiecesField));
  if (savedEnvelope_ && knownTag_ && record.changeTag == knownTag_ && head != nullptr &&
      head->data == savedHead_.head && cycleList == savedHead_.cyclePieces &&
      dailyList == savedHead_.dailyRecordPieces) {
    // Handed over rather than copied: a later read of the same envelope puts it together from its
    // head and the pieces held.
    stored.envelope = std::move(*savedEnvelope_);
    savedEnvelope_.reset();
    co_return std::move(stored);
  }
  forgetKnownEnvelope();
  // A record that says it is of a later version is left alone, whatever its head holds.
  if (const auto* version = record.field<std::int64_t>("schemaVersion");
      version != nullptr && *version > CloudSyncSchema::currentEnvelopeSchemaVersion) {
    co_return Failure(CloudSyncError(CloudSyncTransportError::unsupportedSchemaVersion(*version)));
  }
  if (head == nullptr) {
    // A whole envelope in one record, as versions before pieces saved it: read as it is; the next
    // save replaces it by a head and pieces.
    auto whole = decodeEnvelope(record);
    if (!whole) {
      if (auto failure = noteUnreadableHead(whole.error(), stored)) co_return Failure(std::move(*failure));
    } else {
      stored.envelope = std::move(whole).value();
    }
    knownTag_ = record.changeTag;
    knownPieces_.clear();
    co_return std::move(stored);
  }
  auto decoded = headDecoder_.decode(head->data);
  if (!decoded) {
    if (auto failure = noteUnreadableHead(decoded.error(), stored)) co_return Failure(std::move(*failure));
    knownTag_ = record.changeTag;
    knownPieces_.clear();
    co_return std::move(stored);
  }
  stored.envelope = std::move(decoded).value();
  const auto cycleNames = CloudSyncEnvelopePieces::splitNameList(cycleList);
  const auto dailyNames = CloudSyncEnvelopePieces::splitNameList(dailyList);
  // The pieces taken in, in order; the envelope as a whole stays within the size limit.
  std::vector<std::string> readCycles;
  std::vector<std::string> readDailyRecords;
  std::map<std::string, std::string> damaged;
  std::size_t bytes = head->data.size();
  bool recordStands = false;
  for (const auto* names : {&cycleNames, &dailyNames}) {
    const bool cycles = names == &cycleNames;
    for (std::size_t at = 0; at < names->size(); ++at) {
      const std::string& name = (*names)[at];
      std::optional<std::size_t> length = pieceCache_.heldBytes(name);
      if (!length) {
        // Read only within what is left of the envelope's limit.
        auto fetch = db->fetchRecordWithin(kZone, name, CloudSyncSchema::maxPayloadBytes - bytes);
        auto piece = co_await std::move(fetch);
        if (!piece && piece.error().code == Code::tooLarge) {
          if (!stored.unreadable) {
            stored.unreadable = CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes);
          }
          if (piece.error().serverRecord && piece.error().serverRecord->changeTag) {
            damaged[name] = *piece.error().serverRecord->changeTag;
          }
          continue;
        }
        if (!piece) {
          if (piece.error().code != Code::unknownItem) co_return Failure(transportFailure(piece.error().description));
          // Gone since the record was read (another machine saved meanwhile: read again), or
          // missing from the envelope the record still is.
          if (!recordStands) {
            auto again = co_await db->fetchRecord(kZone, std::string(CloudSyncSchema::envelopeRecordName));
            if (!again && !isMissing(again.error())) {
              co_return Failure(transportFailure(again.error().description));
            }
            if (!again || again.value().changeTag != record.changeTag) co_return Failure();
            recordStands = true;
          }
          if (!stored.unreadable) stored.unreadable = CloudSyncTransportError::missingPiece(name);
          continue;
        }
        // Checked against its name and the limit before anything of it is decoded.
        const auto* entries = piece.value().field<CloudBytes>(kPieceEntriesField);
        const bool fits = entries != nullptr && bytes + entries->data.size() <= CloudSyncSchema::maxPayloadBytes;
        const bool taken = fits && CloudSyncEnvelopePieces::nameFor(entries->data) == name &&
                           (cycles ? pieceCache_.addCycles(name, entries->data, at)
                                   : pieceCache_.addDailyRecords(name, entries->data, at));
        if (!taken) {
          if (!stored.unreadable) {
            stored.unreadable = entries != nullptr && !fits
                                    ? CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes)
                                    : CloudSyncTransportError::damagedPiece(name);
          }
          if (piece.value().changeTag) damaged[name] = *piece.value().changeTag;
          continue;
        }
        length = entries->data.size();
      } else if (bytes + *length > CloudSyncSchema::maxPayloadBytes) {
        if (!stored.unreadable) {
          stored.unreadable = CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes);
        }
        continue;
      }
      bytes += *length;
      (cycles ? readCycles : readDailyRecords).push_back(name);
    }
  }
  stored.envelope.state.completedCycles = pieceCache_.cycles(readCycles);
  stored.envelope.state.dailyUsageRecords = pieceCache_.dailyRecords(readDailyRecords);
  pieceCache_.keepOnly(readCycles, readDailyRecords);
  knownTag_ = record.changeTag;
  knownPieces_ = std::set<std::string>(readCycles.begin(), readCycles.end());
  knownPieces_.insert(readDailyRecords.begin(), readDailyRecords.end());
  damagedPieceTags_ = std::move(damaged);
  co_return std::move(stored);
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
  SavedHead savedHead{pieces.head, CloudSyncEnvelopePieces::nameList(pieces.cyclePieces),
                      CloudSyncEnvelopePieces::nameList(pieces.dailyRecordPieces)};
  record.fields[kCyclePiecesField] = savedHead.cyclePieces;
  record.fields[kDailyRecordPiecesField] = savedHead.dailyRecordPieces;
  // Versions before pieces read the payload alone, and versions before this one the head alone:
  // both find a version they do not support, and say so, rather than reading what they cannot.
  if (envelope.schemaVersion == CloudSyncSchema::currentEnvelopeSchemaVersion) {
    record.fields["payload"] = CloudBytes{earlierVersionMarker()};
  }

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
      // A piece stored damaged under this name is written over.
      if (const auto damaged = damagedPieceTags_.find(piece.name); knowsServer && damaged != damagedPieceTags_.end()) {
        pieceRecord.changeTag = damaged->second;
      }
      pieceRecord.fields[kPieceEntriesField] = CloudBytes{piece.text};
      records.push_back(std::move(pieceRecord));
    }
  }
  std::vector<std::string> deletions;
  if (knowsServer) {
    for (const auto& name : knownPieces_) {
      if (!names.contains(name)) deletions.push_back(name);
    }
    for (const auto& [name, tag] : damagedPieceTags_) {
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
      savedHead_ = std::move(savedHead);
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
  damagedPieceTags_.clear();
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
