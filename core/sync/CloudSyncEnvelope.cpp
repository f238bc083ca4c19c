/*
 * Turns a sync envelope into JSON text and back, under the same byte limit both ways. `encodeJson`
 * and `decodeJson` name the same five keys, so a member added to one has to be added to the other.
 * `decodedJSON` checks the length, then parses, then checks the schema version, and hands out an
 * envelope only when the three have passed.
 */
#include "core/sync/CloudSyncEnvelope.h"

#include "core/sync/CloudSyncError.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/CloudSyncTransportError.h"

namespace brelt {

CloudSyncEnvelope::CloudSyncEnvelope(std::int64_t schemaVersion_, Date updatedAt_, std::string sourceDeviceID_,
                                     std::string syncKeyID_, SyncState state_)
    : schemaVersion(schemaVersion_),
      updatedAt(updatedAt_),
      sourceDeviceID(std::move(sourceDeviceID_)),
      syncKeyID(std::move(syncKeyID_)),
      state(std::move(state_)) {}

Result<std::string, CloudSyncError> CloudSyncEnvelope::encodedJSON() const {
  auto bytes = json::encode(*this);
  if (!bytes) return CloudSyncError(bytes.error());
  // The length is known only once the text exists, so this check follows the encoding; a text of
  // exactly the limit still passes.
  if (bytes->size() > CloudSyncSchema::maxPayloadBytes) {
    return CloudSyncError(CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes));
  }
  return std::move(bytes).value();
}

Result<CloudSyncEnvelope, CloudSyncEnvelope::DecodeFailure> CloudSyncEnvelope::decodedJSON(std::string_view bytes) {
  if (bytes.size() > CloudSyncSchema::maxPayloadBytes) {
    return DecodeFailure(CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes));
  }
  auto decoded = json::decode<CloudSyncEnvelope>(bytes);
  if (!decoded) return DecodeFailure(decoded.error());
  // Both bounds are inclusive: were the readable range 1 to 3, versions 1 and 3 would pass and 0
  // and 4 be refused, with the version found carried in the error.
  if (decoded->schemaVersion < CloudSyncSchema::earliestReadableEnvelopeSchemaVersion ||
      decoded->schemaVersion > CloudSyncSchema::currentEnvelopeSchemaVersion) {
    return DecodeFailure(CloudSyncTransportError::unsupportedSchemaVersion(decoded->schemaVersion));
  }
  return std::move(decoded).value();
}

CloudSyncEnvelope CloudSyncEnvelope::decodeJson(const json::ObjectReader& r) {
  return CloudSyncEnvelope(r.required<std::int64_t>("schemaVersion"), r.required<Date>("updatedAt"),
                           r.required<std::string>("sourceDeviceID"), r.required<std::string>("syncKeyID"),
                           r.required<SyncState>("state"));
}

void CloudSyncEnvelope::encodeJson(json::ObjectWriter& w) const {
  w.required("schemaVersion", schemaVersion);
  w.required("updatedAt", updatedAt);
  w.required("sourceDeviceID", sourceDeviceID);
  w.required("syncKeyID", syncKeyID);
  w.required("state", state);
}

}  // namespace brelt
