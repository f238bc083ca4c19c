#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/Date.h"
#include "base/Json.h"
#include "base/Result.h"
#include "core/store/SyncState.h"
#include "core/sync/CloudSyncError.h"

namespace brelt {

/// The record in the cloud that carries the merged sync state of all devices. JSON keys are the
/// field names, all five required.
struct CloudSyncEnvelope {
  std::int64_t schemaVersion = 1;
  Date updatedAt{};
  std::string sourceDeviceID;
  std::string syncKeyID;
  SyncState state;

  CloudSyncEnvelope() = default;
  CloudSyncEnvelope(std::int64_t schemaVersion, Date updatedAt, std::string sourceDeviceID, std::string syncKeyID,
                    SyncState state);

  /// The JSON bytes (sorted keys, whole-second UTC dates). Longer than
  /// `CloudSyncSchema::maxPayloadBytes`: `payloadTooLarge`; an encoder failure comes as it is.
  [[nodiscard]] Result<std::string, CloudSyncError> encodedJSON() const;

  /// Why stored bytes could not be read as an envelope: the transport's own error
  /// (`payloadTooLarge` before any parsing, `unsupportedSchemaVersion`) or the decoder's.
  using DecodeFailure = std::variant<CloudSyncTransportError, json::DecodingError>;
  [[nodiscard]] static Result<CloudSyncEnvelope, DecodeFailure> decodedJSON(std::string_view bytes);

  static CloudSyncEnvelope decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;

  friend bool operator==(const CloudSyncEnvelope&, const CloudSyncEnvelope&) = default;
};

}  // namespace brelt
