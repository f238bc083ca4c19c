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
  };

  Case kind = Case::transportFailure;
  CloudSyncAvailability availability{};  // unavailable
  /// conflict: the stored envelope (never null there); shared so the error stays cheap to copy.
  std::shared_ptr<const CloudSyncEnvelope> remoteEnvelope;
  std::optional<std::string> remoteChangeTag;  // conflict
  std::size_t limit = 0;                       // payloadTooLarge
  std::int64_t schemaVersion = 0;              // unsupportedSchemaVersion
  std::string message;                         // transportFailure

  static CloudSyncTransportError unavailable(CloudSyncAvailability availability);
  static CloudSyncTransportError conflict(CloudSyncEnvelope remoteEnvelope, std::optional<std::string> remoteChangeTag);
  static CloudSyncTransportError payloadTooLarge(std::size_t limit);
  static CloudSyncTransportError unsupportedSchemaVersion(std::int64_t version);
  static CloudSyncTransportError transportFailure(std::string message);
  static CloudSyncTransportError invalidPayload();
  static CloudSyncTransportError invalidSyncKey();

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const CloudSyncTransportError& a, const CloudSyncTransportError& b);
};

}  // namespace brelt
