#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "core/sync/CloudSyncAvailability.h"

namespace brelt {

struct CloudSyncEnvelope;

/// The one error type that transports raise. Equality compares the case and its payloads.
struct CloudSyncTransportError final : LocalizedAppError {
  enum class Case {
    unavailable,
    conflict,
    payloadTooLarge,
    unsupportedSchemaVersion,
    transportFailure,
    invalidPayload,
    invalidSyncKey,
    /// A piece of the stored envelope is not in the database (`message`: its name).
    missingPiece,
    /// A piece of the stored envelope does not hold the text it is named after, is longer than
    /// the envelope may be, or does not decode (`message`: its name).
    damagedPiece,
    /// The stored envelope was written by an earlier version of this program on another device.
    earlierVersionWriter,
  };

  Case kind = Case::transportFailure;
  CloudSyncAvailability availability{};  // unavailable
  /// conflict: the stored envelope (never null there); shared so the error stays cheap to copy.
  std::shared_ptr<const CloudSyncEnvelope> remoteEnvelope;
  std::optional<std::string> remoteChangeTag;  // conflict
  std::size_t limit = 0;                       // payloadTooLarge
  std::int64_t schemaVersion = 0;              // unsupportedSchemaVersion
  std::string message;                         // transportFailure; the piece's name

  static CloudSyncTransportError unavailable(CloudSyncAvailability availability);
  static CloudSyncTransportError conflict(CloudSyncEnvelope remoteEnvelope, std::optional<std::string> remoteChangeTag);
  static CloudSyncTransportError payloadTooLarge(std::size_t limit);
  static CloudSyncTransportError unsupportedSchemaVersion(std::int64_t version);
  static CloudSyncTransportError transportFailure(std::string message);
  static CloudSyncTransportError invalidPayload();
  static CloudSyncTransportError invalidSyncKey();
  static CloudSyncTransportError missingPiece(std::string name);
  static CloudSyncTransportError damagedPiece(std::string name);
  static CloudSyncTransportError earlierVersionWriter();

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const CloudSyncTransportError& a, const CloudSyncTransportError& b);
};

}  // namespace brelt
